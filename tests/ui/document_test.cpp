// The document of the open archive, without a window: what it holds after
// each open, creation and edit beside a fresh listing of the file, its
// generation, and the signals it sends.
#include "TestProgram.h"
#include "testkit.h"

#include "platform/file.h"
#include "settings/DiskPath.h"
#include "ui/ArchiveDocument.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

using namespace tarvelo;
using testkit::Item;
using ui::ArchiveDocument;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

QString Latin1(QByteArrayView bytes) { return QString::fromLatin1(bytes); }

QString QPath(const fs::path& path) { return settings::DisplayPath(path); }

const Item A{"a.sti", testkit::Pattern(5, 1)};
const Item B{"tiles\\b.sti", testkit::Pattern(7, 2)};
const Item C{"c.edt", testkit::Pattern(3, 3)};

// Data laid out in another order than the table (c.edt, a.sti, b.sti), so
// that no row's place can be guessed from its row.
testkit::BuildOptions Scrambled() { return {.order = {2, 0, 1}}; }

Names NamesOf(const ArchiveDocument& doc) {
    Names names;
    for (int row = 0; row < doc.rows().Count(); ++row)
        names.push_back(doc.rows().Bytes(row).toByteArray().toStdString());
    return names;
}

// Where the document and a fresh listing of its file first differ; empty
// when its count, names and places are the file's.
QString DifferenceFromFile(const ArchiveDocument& doc) {
    const engine::ListResult listed = engine::ListArchive(settings::DiskPath(doc.path()));
    if (!listed.opened) return QStringLiteral("the archive cannot be listed");
    if (doc.count() != listed.entryCount)
        return QStringLiteral("count %1, the file %2").arg(doc.count()).arg(listed.entryCount);
    if (NamesOf(doc) != listed.names) return QStringLiteral("the names differ");
    for (int row = 0; row < doc.rows().Count(); ++row) {
        const std::optional<engine::RecordPlace> place = doc.rows().Place(row);
        if (!place || *place != listed.places[static_cast<std::size_t>(row)])
            return QStringLiteral("the place of row %1 differs").arg(row);
    }
    return {};
}

// Every signal of a document, each with what the document held when it
// came: a slot sees the change whole.
class SignalLog : public QObject {
public:
    explicit SignalLog(const ArchiveDocument& doc) : doc_(doc) {
        connect(&doc, &ArchiveDocument::opened, this,
                [this](bool listed) { Note(QStringLiteral("opened %1").arg(listed)); });
        connect(&doc, &ArchiveDocument::created, this, [this] { Note(QStringLiteral("created")); });
        connect(&doc, &ArchiveDocument::rowInserted, this,
                [this](int row) { Note(QStringLiteral("rowInserted %1").arg(row)); });
        connect(&doc, &ArchiveDocument::rowRemoved, this,
                [this](int row) { Note(QStringLiteral("rowRemoved %1").arg(row)); });
        connect(&doc, &ArchiveDocument::rowsMoved, this,
                [this](int row) { Note(QStringLiteral("rowsMoved %1").arg(row)); });
        connect(&doc, &ArchiveDocument::placesChanged, this,
                [this](int first, int last) { placed.emplace_back(first, last); });
    }
    QStringList seen;                         // every signal but placesChanged, with the state
    std::vector<std::pair<int, int>> placed;  // the ranges placesChanged gave

private:
    void Note(const QString& what) {
        seen << what + QStringLiteral(": count %1, rows %2, generation %3")
                           .arg(doc_.count())
                           .arg(doc_.rows().Count())
                           .arg(doc_.generation());
    }
    const ArchiveDocument& doc_;
};

// Where each name's data lies (the names are unique).
std::map<std::string, engine::RecordPlace> PlacesByName(const ArchiveDocument& doc) {
    std::map<std::string, engine::RecordPlace> places;
    for (int row = 0; row < doc.rows().Count(); ++row)
        places[doc.rows().Bytes(row).toByteArray().toStdString()] =
            doc.rows().Place(row).value_or(engine::RecordPlace{});
    return places;
}

struct State {
    QString path;
    std::uint16_t count;
    std::string libraryPath;
    std::uint64_t generation;
    std::vector<std::string> names;
    std::map<std::string, engine::RecordPlace> places;
    bool operator==(const State&) const = default;
};
State StateOf(const ArchiveDocument& doc) {
    return {doc.path(), doc.count(), doc.libraryPath(), doc.generation(), NamesOf(doc), PlacesByName(doc)};
}

}  // namespace

class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    void openTakesWhatTheListingGives();
    void createShowsAnEmptyArchiveOnceItExists();
    void editsKeepTheRowsAsTheFileHoldsThem_data();
    void editsKeepTheRowsAsTheFileHoldsThem();
    void failedEditsChangeNothing();
    void editMadeButNotConfirmedIsShownBeforeItsError();
};

// A sound archive, a damaged one, then a path that cannot be listed, which
// is named but keeps the count and library path of the archive before.
void DocumentTest::openTakesWhatTheListingGives() {
    testkit::TempDir dir;
    testkit::BuildAt(dir / "sound.slf", {A, B, C}, Scrambled());
    const QString sound = QPath(dir / "sound.slf");
    testkit::Bytes bytes = testkit::Build({A, B}).bytes;
    // The header promises 10 entries; the table of 10 runs into the header.
    testkit::PutU32(bytes, 512, 10);
    testkit::PutU32(bytes, 516, 10);
    testkit::WriteAll(dir / "damaged.slf", bytes);
    const QString damaged = QPath(dir / "damaged.slf");
    const QString missing = QPath(dir / "missing.slf");

    ArchiveDocument doc(&Latin1);
    SignalLog log(doc);
    QVERIFY(doc.path().isEmpty());
    QCOMPARE(doc.generation(), std::uint64_t(0));

    testkit::ProgressLog progress;
    engine::ListResult listed = doc.open(sound, &progress);
    QVERIFY(listed.opened);
    QVERIFY(!listed.damaged);
    QVERIFY(listed.names.empty());  // they are the rows now
    QCOMPARE(doc.path(), sound);
    QCOMPARE(doc.libraryPath(), std::string("test\\"));
    QCOMPARE(NamesOf(doc), (Names{A.name, B.name, C.name}));
    QCOMPARE(DifferenceFromFile(doc), QString());
    QCOMPARE(doc.rows().Text(1), QStringLiteral("tiles\\b.sti"));
    QCOMPARE(progress.calls.front(), std::make_pair(testkit::ProgressLog::kMax, std::int64_t(3)));

    listed = doc.open(damaged);
    QVERIFY(listed.opened);
    QVERIFY(listed.damaged);
    QCOMPARE(doc.count(), std::uint16_t(10));
    QCOMPARE(doc.rows().Count(), 10);
    QCOMPARE(NamesOf(doc).back(), B.name);

    listed = doc.open(missing);
    QVERIFY(!listed.opened);
    QVERIFY(!listed.failure.empty());
    QCOMPARE(doc.path(), missing);
    QCOMPARE(doc.rows().Count(), 0);
    QCOMPARE(doc.count(), std::uint16_t(10));
    QCOMPARE(doc.libraryPath(), std::string("test\\"));

    QCOMPARE(log.seen, (QStringList{
                           QStringLiteral("opened 1: count 3, rows 3, generation 1"),
                           QStringLiteral("opened 1: count 10, rows 10, generation 2"),
                           QStringLiteral("opened 0: count 10, rows 0, generation 3"),
                       }));
}

// A creation that fails leaves the document as it was; one that succeeds
// shows the new, empty archive and keeps the library path.
void DocumentTest::createShowsAnEmptyArchiveOnceItExists() {
    testkit::TempDir dir;
    testkit::BuildAt(dir / "maps.slf", {A, B, C});
    ArchiveDocument doc(&Latin1);
    doc.open(QPath(dir / "maps.slf"));
    SignalLog log(doc);
    const State before = StateOf(doc);

    QVERIFY_THROWS_EXCEPTION(platform::FileError, doc.create(QPath(dir / "no" / "such" / "x.slf")));
    QVERIFY(StateOf(doc) == before);
    QVERIFY(log.seen.isEmpty());

    const QString made = QPath(dir / "New.slf");
    doc.create(made);
    QCOMPARE(doc.path(), made);
    QCOMPARE(doc.rows().Count(), 0);
    QCOMPARE(doc.libraryPath(), std::string("test\\"));
    QCOMPARE(DifferenceFromFile(doc), QString());
    QCOMPARE(log.seen, QStringList{QStringLiteral("created: count 0, rows 0, generation 2")});

    // The new archive takes entries as any other.
    const QString source = QPath(dir / "n.bin");
    testkit::WriteAll(dir / "n.bin", testkit::Pattern(4, 7));
    QCOMPARE(doc.insertAfter(-1, source, "n.bin"), 0);
    QCOMPARE(DifferenceFromFile(doc), QString());
}

using Edit = std::function<void(ArchiveDocument&, const QString& source)>;
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Names)

void DocumentTest::editsKeepTheRowsAsTheFileHoldsThem_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Names>("names");
    QTest::addColumn<QString>("signal");  // with the state it came with
    auto insert = [](int after, int at) {
        return Edit([after, at](ArchiveDocument& doc, const QString& source) {
            QCOMPARE(doc.insertAfter(after, source, "n.bin"), at);
        });
    };
    QTest::newRow("insert after row 0") << insert(0, 1) << Names{A.name, "n.bin", B.name, C.name}
                                        << QStringLiteral("rowInserted 1: count 4, rows 4, generation 2");
    QTest::newRow("insert at the top") << insert(-1, 0) << Names{"n.bin", A.name, B.name, C.name}
                                       << QStringLiteral("rowInserted 0: count 4, rows 4, generation 2");
    QTest::newRow("insert after the last row") << insert(2, 3) << Names{A.name, B.name, C.name, "n.bin"}
                                               << QStringLiteral("rowInserted 3: count 4, rows 4, generation 2");
    QTest::newRow("remove row 0") << Edit([](ArchiveDocument& doc, const QString&) { doc.remove(0); })
                                  << Names{B.name, C.name}
                                  << QStringLiteral("rowRemoved 0: count 2, rows 2, generation 2");
    QTest::newRow("remove the last row") << Edit([](ArchiveDocument& doc, const QString&) { doc.remove(2); })
                                         << Names{A.name, B.name}
                                         << QStringLiteral("rowRemoved 2: count 2, rows 2, generation 2");
    QTest::newRow("move row 0 down") << Edit([](ArchiveDocument& doc, const QString&) { doc.moveDown(0); })
                                     << Names{B.name, A.name, C.name}
                                     << QStringLiteral("rowsMoved 0: count 3, rows 3, generation 2");
    QTest::newRow("replace row 1") << Edit([](ArchiveDocument& doc, const QString& source) { doc.replace(1, source); })
                                   << Names{A.name, B.name, C.name} << QString();
}

// After each edit the rows, their places and the count are what a fresh
// listing of the file gives, without the document reading it; the
// generation advanced once; the edit's signal came once the document held
// it whole; and placesChanged named every row whose data moved.
void DocumentTest::editsKeepTheRowsAsTheFileHoldsThem() {
    QFETCH(Edit, edit);
    QFETCH(Names, names);
    QFETCH(QString, signal);
    testkit::TempDir dir;
    testkit::BuildAt(dir / "maps.slf", {A, B, C}, Scrambled());
    testkit::WriteAll(dir / "n.bin", testkit::Pattern(11, 9));
    ArchiveDocument doc(&Latin1);
    doc.open(QPath(dir / "maps.slf"));
    const std::map<std::string, engine::RecordPlace> before = PlacesByName(doc);
    SignalLog log(doc);

    edit(doc, QPath(dir / "n.bin"));
    QCOMPARE(NamesOf(doc), names);
    QCOMPARE(DifferenceFromFile(doc), QString());
    QCOMPARE(doc.generation(), std::uint64_t(2));
    QCOMPARE(log.seen, signal.isEmpty() ? QStringList() : QStringList{signal});

    int moved = 0;
    for (int row = 0; row < doc.rows().Count(); ++row) {
        const auto was = before.find(names[static_cast<std::size_t>(row)]);
        if (was != before.end() && was->second == doc.rows().Place(row)) continue;
        ++moved;
        const bool named = std::any_of(log.placed.begin(), log.placed.end(),
                                       [row](const auto& range) { return range.first <= row && row <= range.second; });
        QVERIFY2(named, qPrintable(QStringLiteral("row %1").arg(row)));
    }
    QVERIFY(moved > 0);
}

// An edit the engine refuses or cannot make throws the engine's own error
// and leaves the document, its generation included, as it was.
void DocumentTest::failedEditsChangeNothing() {
    testkit::TempDir dir;
    const fs::path archive = dir / "maps.slf";
    testkit::BuildAt(archive, {A, B, C});
    testkit::WriteAll(dir / "n.bin", testkit::Pattern(4, 7));
    const QString source = QPath(dir / "n.bin");
    const QString nothing = QPath(dir / "nothing.bin");
    ArchiveDocument doc(&Latin1);
    doc.open(QPath(archive));
    SignalLog log(doc);
    const State before = StateOf(doc);

    auto refused = [&](const std::function<void()>& edit) -> std::optional<engine::ArchiveError::Kind> {
        try {
            edit();
        } catch (const engine::ArchiveError& e) {
            return e.kind();
        }
        return std::nullopt;
    };
    // A source that is not there: the file layer's error.
    QVERIFY_THROWS_EXCEPTION(platform::FileError, doc.insertAfter(0, nothing, "n.bin"));
    QVERIFY_THROWS_EXCEPTION(platform::FileError, doc.replace(0, nothing));
    // Another program reordered the archive: the rows the document shows
    // are no longer the file's, and every edit that acts on one refuses.
    testkit::BuildAt(archive, {B, A, C});
    const auto rowChanged = std::optional(engine::ArchiveError::Kind::RowChanged);
    QCOMPARE(refused([&] { doc.insertAfter(0, source, "n.bin"); }), rowChanged);
    QCOMPARE(refused([&] { doc.remove(0); }), rowChanged);
    QCOMPARE(refused([&] { doc.moveDown(0); }), rowChanged);
    QCOMPARE(refused([&] { doc.replace(1, source); }), rowChanged);
    // It added an entry: the count the document holds is refused.
    testkit::BuildAt(archive, {A, B, C, C});
    QCOMPARE(refused([&] { doc.remove(2); }), std::optional(engine::ArchiveError::Kind::CountChanged));
    // A row the document does not show is no edit at all.
    QVERIFY_THROWS_EXCEPTION(ui::ListIndexError, doc.remove(3));

    QVERIFY(StateOf(doc) == before);
    QVERIFY(log.seen.isEmpty());
    QVERIFY(log.placed.empty());
}

// The system could not confirm the change on disk: the archive holds it,
// so the document shows and signals it, then lets the error go on.
void DocumentTest::editMadeButNotConfirmedIsShownBeforeItsError() {
#ifdef _WIN32
    QSKIP("on Windows the step itself is written through (MOVEFILE_WRITE_THROUGH): no flush comes after it");
#endif
    testkit::TempDir dir;
    testkit::BuildAt(dir / "maps.slf", {A, B, C});
    ArchiveDocument doc(&Latin1);
    doc.open(QPath(dir / "maps.slf"));
    SignalLog log(doc);
    bool placed = false;
    platform::SetSystemCallHook([&](std::string_view call) {
        if (call == "rename" || call == "renameat2") placed = true;
        return placed && call == "fsync" ? EIO : 0;
    });
    bool unconfirmed = false;
    try {
        doc.remove(1);
    } catch (const platform::DurabilityError&) {
        unconfirmed = true;
    }
    platform::SetSystemCallHook(nullptr);

    QVERIFY(placed);
    QVERIFY(unconfirmed);
    QCOMPARE(NamesOf(doc), (Names{A.name, C.name}));
    QCOMPARE(DifferenceFromFile(doc), QString());
    QCOMPARE(log.seen, QStringList{QStringLiteral("rowRemoved 1: count 2, rows 2, generation 2")});
}

int main(int argc, char** argv) {
    test::SetUpTestProgram();
    QCoreApplication app(argc, argv);
    DocumentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "document_test.moc"
