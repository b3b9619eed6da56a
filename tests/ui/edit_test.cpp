// Creating archives, adding, deleting and moving entries through the
// window, with scripted dialogs. Every archive an edit leaves is compared
// byte for byte with the archive the test's own builder lays out.
#include "ArchiveFixture.h"
#include "UiTest.h"

#include "testkit.h"
#include "platform/file.h"

#include <QSignalSpy>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>

using namespace tarvelo;
using testkit::Bytes;
using testkit::Item;
using ui::MessageButton;
using ui::MessageSpec;
using ui::ScriptedDialogs;
using ui::TForm1;

namespace {

const Bytes kHeader = testkit::CreatedHeader("MAPS.SLF", "maps\\");
// "Карта.edt" in Windows-1251.
const std::string kCyrillicName = "\xCA\xE0\xF0\xF2\xE0.edt";

const Item A{"a.sti", testkit::Pattern(5, 1)};
const Item B{"tiles\\b.sti", testkit::Pattern(7, 2)};
const Item C{kCyrillicName, testkit::Pattern(3, 3)};

Bytes Expected(const std::vector<Item>& items, const Bytes& header = kHeader) {
    return testkit::Build(items, {.header = header}).bytes;
}

void Write(const QString& path, const std::vector<Item>& items, const Bytes& header = kHeader) {
    testkit::WriteAll(test::Disk(path), Expected(items, header));
}

Bytes Read(const QString& path) {
    return QFileInfo::exists(path) ? testkit::ReadAll(test::Disk(path)) : Bytes();
}

QByteArray Raw(const std::string& bytes) { return QByteArray::fromStdString(bytes); }

// What an event handler does with an error that escapes a command: the
// application's error box.
void Run(const std::function<void()>& command) {
    try {
        command();
    } catch (...) {
        app::Application::Instance()->HandleException(std::current_exception());
    }
}

// The file dialog's answer, then the answers to the boxes that follow it.
void Open(test::ShownWindow& w, const QString& path, std::initializer_list<MessageButton> then = {}) {
    w.dialogs.answerFile(path);
    for (MessageButton b : then) w.dialogs.answer(b);
    Run([&] { w.form->OpenSLFFile->Execute(); });
}

// Opens without a dialog, as a person would from a box that leaves the
// window usable.
void OpenMeanwhile(TForm1& f, const QString& path) {
    f.OpenSLFFile->Dialog().fileName = path;
    f.OpenSLFFileAccept();
}

void Add(test::ShownWindow& w, const QString& source, std::initializer_list<MessageButton> then = {}) {
    w.dialogs.answerFile(source);
    for (MessageButton b : then) w.dialogs.answer(b);
    Run([&] { w.form->AddFile->Execute(); });
}

// "Правка → Заменить файл…" with the file dialog's answer; meanwhile runs
// while the dialog is up.
void Replace(test::ShownWindow& w, const QString& source, std::initializer_list<MessageButton> then = {},
             std::function<void()> meanwhile = {}) {
    w.dialogs.answerFile(source, std::move(meanwhile));
    for (MessageButton b : then) w.dialogs.answer(b);
    Run([&] { w.form->ReplaceFile->Execute(); });
}

// Where the window believes each row's data lies, beside where it does lie.
void ComparePlaces(const TForm1& f, const QString& archive) {
    const engine::ListResult listed = engine::ListArchive(test::Disk(archive));
    QCOMPARE(static_cast<std::size_t>(f.FileList->count()), listed.places.size());
    for (int row = 0; row < f.FileList->count(); ++row) {
        QVERIFY2(f.FileList->Place(row) == listed.places[static_cast<std::size_t>(row)], QByteArray::number(row));
    }
}

// Sets the current row without touching the selection, then selects rows.
void Select(TForm1& f, std::initializer_list<int> rows, int current) {
    const QSignalBlocker block(f.FileList);
    f.FileList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
    f.FileList->clearSelection();
    for (int r : rows) f.FileList->SetSelected(r, true);
}

std::vector<QByteArray> ListNames(const TForm1& f) {
    std::vector<QByteArray> names;
    for (int row = 0; row < f.FileList->count(); ++row) names.push_back(f.FileListName(row));
    return names;
}

std::vector<QByteArray> NamesOf(const std::vector<Item>& items) {
    std::vector<QByteArray> names;
    for (const Item& item : items) names.push_back(Raw(item.name));
    return names;
}

bool MoveGroupEnabled(const TForm1& f) {
    if (f.MoveUp->isEnabled() != f.MoveDown->isEnabled()) qFatal("the move buttons differ");
    return f.MoveUp->isEnabled();
}

bool ArchiveReadyGroupEnabled(const TForm1& f) {
    return f.ExportBn->isEnabled() && f.DeleteBn->isEnabled() && f.GenPath->isEnabled() && f.AddBn->isEnabled() &&
           f.AddPath->isEnabled() && f.MI_Extract->isEnabled() && f.MI_Add->isEnabled() && f.MI_Del->isEnabled() &&
           f.MI_Replace->isEnabled() && f.ContentSave->isEnabled();
}

MessageSpec AppBox(const QString& text) {
    MessageSpec box;
    box.text = text;
    box.title = QStringLiteral("Tarvelo");
    box.icon = ui::MessageIcon::Error;
    box.owner = ui::MessageOwner::Application;
    box.modality = ui::Modality::ApplicationModal;
    return box;
}

MessageSpec DeleteQuestion(const QString& name) {
    MessageSpec q;
    q.text = QStringLiteral("Ты действительно хочешь удалить файл  ") + name;
    q.title = QStringLiteral("Удаление");
    q.icon = ui::MessageIcon::Question;
    q.buttons = ui::MessageButtons::YesNo;
    q.defaultButton = MessageButton::Yes;
    q.owner = ui::MessageOwner::Application;
    q.modality = ui::Modality::ApplicationModal;
    return q;
}

MessageSpec Oops(const QString& text) { return ui::ErrorMessage(text, QStringLiteral("Ошибочка вышла!")); }

MessageSpec WindowChanged(const QString& archive) {
    return ui::ErrorMessage(QStringLiteral("Пока команда ждала ответа, в окне открыли другой архив или изменили "
                                           "архив %1. Команда остановлена, больше ничего не записано.")
                                .arg(archive),
                            QStringLiteral("Ошибка"));
}

// The archive a/maps.slf holding items, in a sandbox, opened in a shown
// window. Tests take it apart: auto& [box, archive, w, f] = opened.
struct OpenedArchive {
    test::Sandbox box;
    QString archive;
    test::ShownWindow w;
    TForm1& f;
    explicit OpenedArchive(const std::vector<Item>& items)
        : archive(box.path(QStringLiteral("a/maps.slf"))), f(*w.form) {
        Write(archive, items);
        Open(w, archive);
    }
};

// The state an edit must leave alone when it fails.
struct WindowState {
    QString archivePath;
    std::uint16_t entryCount;
    std::vector<QByteArray> names;
    QString caption;
    int currentRow;
    std::vector<int> selected;
    bool operator==(const WindowState&) const = default;
};

WindowState StateOf(const TForm1& f) {
    return {f.Document->path(), f.Document->count(), ListNames(f), f.windowTitle(), f.FileListCurrentRow(),
            f.FileListSelectedRows()};
}

}  // namespace

class EditTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { engine::SetAllocationLimitForTesting(SIZE_MAX); }

    void newArchiveReplacesTheShownOne();
    void newOverAnExistingFileAsksFirst();
    void newThatCannotBeCreatedChangesNothing();

    void addPutsTheFileAfterTheCurrentRow_data();
    void addPutsTheFileAfterTheCurrentRow();
    void addIntoANewArchiveThenASecondFile();
    void addRefusesNamesTheArchiveCannotHold_data();
    void addRefusesNamesTheArchiveCannotHold();
    void addOfWhatIsNoFileChangesNothing();

    void deleteAsksThroughTheApplicationThenRemoves();
    void deleteWithTwoRowsSelectedIsRefused();
    void deleteTheLastEntryAndFromAnEmptyList();

    void moveExchangesRowsAndFollowsTheEntry();
    void moveAtTheEdgesLeavesTheFileAlone();
    void deleteAfterMovingTheOnlySelectedRow();

    void editsMadeButNotConfirmedAreShown_data();
    void editsMadeButNotConfirmedAreShown();
    void engineRefusalsAreWordedInRussian_data();
    void engineRefusalsAreWordedInRussian();
    void damagedArchiveSaysSo();

    void exportStopsWhenTheWindowChangesUnderItsBox_data();
    void exportStopsWhenTheWindowChangesUnderItsBox();
    void editsStopWhenTheWindowChangesUnderTheirBox();
    void exportToAFullDiskNamesTheFileNotTheArchive();
    void editsActOnlyOnTheRowsShown_data();
    void editsActOnlyOnTheRowsShown();

    void replacePutsTheFileInTheCurrentRow();
    void replaceStartsAtTheFileTheEntryWasExportedTo();
    void replaceStopsWhenTheArchiveChangesWhileItsDialogIsUp();
    void replaceOfWhatIsNoFileChangesNothing();

    void randomSessionKeepsListAndArchiveInStep();
};

// ------------------------------------------------------------- creating

void EditTest::newArchiveReplacesTheShownOne() {
    test::Sandbox box;
    const QString old = box.path(QStringLiteral("a/maps.slf"));
    Write(old, {A, B, C});
    const QString made = box.path(QStringLiteral("b/New.slf"));

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, old);
    QVERIFY(MoveGroupEnabled(f));
    const QString extractRoot = f.Session.ExtractRoot;

    w.dialogs.clear();
    w.dialogs.answerFile(made);
    Run([&] { f.N6->trigger(); });
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(w.dialogs.calls().front().dialog.fileName, QStringLiteral("NewSLF"));
    QCOMPARE(Read(made), Expected({}, testkit::CreatedHeader("NEW.SLF", "new\\")));
    QCOMPARE(f.Document->path(), made);
    QCOMPARE(f.Document->count(), std::uint16_t(0));
    QCOMPARE(f.FileList->count(), 0);
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(made));
    QVERIFY(ArchiveReadyGroupEnabled(f));
    // What the opened archive left stays: the move group, the library path.
    QVERIFY(MoveGroupEnabled(f));
    QCOMPARE(f.Document->libraryPath(), std::string("maps\\"));
    QCOMPARE(f.Session.ExtractRoot, extractRoot);

    // The move buttons over the empty list do nothing.
    QTest::mouseClick(f.MoveUp, Qt::LeftButton);
    QTest::mouseClick(f.MoveDown, Qt::LeftButton);
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(Read(made).size(), std::size_t(532));
    QCOMPARE(Read(old), Expected({A, B, C}));
}

void EditTest::newOverAnExistingFileAsksFirst() {
    test::Sandbox box;
    const QString shown = box.path(QStringLiteral("a/maps.slf"));
    Write(shown, {A, B});
    const QString existing = box.path(QStringLiteral("b/old.slf"));
    Write(existing, {C});

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, shown);
    const WindowState before = StateOf(f);
    const MessageSpec question = ui::Question(QStringLiteral("Файл с таким именем уже существует. Заменить?"),
                                              QStringLiteral("Файл существует"), ui::MessageIcon::Warning);
    QCOMPARE(question.defaultButton, MessageButton::Yes);
    QCOMPARE(question.owner, ui::MessageOwner::None);
    QCOMPARE(question.modality, ui::Modality::Modeless);

    w.dialogs.clear();
    w.dialogs.answerFile(existing);
    w.dialogs.answer(MessageButton::No);
    Run([&] { f.SLFNew->Execute(); });
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{question});
    QVERIFY(StateOf(f) == before);
    QCOMPARE(Read(existing), Expected({C}));

    w.dialogs.clear();
    w.dialogs.answerFile(existing);
    w.dialogs.answer(MessageButton::Yes);
    Run([&] { f.SLFNew->Execute(); });
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{question});
    QCOMPARE(Read(existing), Expected({}, testkit::CreatedHeader("OLD.SLF", "old\\")));
    QCOMPARE(f.Document->path(), existing);
    QCOMPARE(f.FileList->count(), 0);
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

// The window changes only after the archive was made: a creation that fails
// leaves it showing, and its path naming, the archive it showed.
void EditTest::newThatCannotBeCreatedChangesNothing() {
    test::Sandbox box;
    const QString shown = box.path(QStringLiteral("a/maps.slf"));
    Write(shown, {A, B});
    const QString nowhere = box.root() + QStringLiteral("/no/such/folder/x.slf");
    const QString folder = box.path(QStringLiteral("a/folder.slf/x"));

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, shown);
    const WindowState before = StateOf(f);
    for (const QString& target : {nowhere, QFileInfo(folder).absolutePath()}) {
        w.dialogs.clear();
        w.dialogs.answerFile(target);
        w.dialogs.answer(MessageButton::Ok);
        Run([&] { f.SLFNew->Execute(); });
        QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{AppBox(QStringLiteral("Cannot create file %1.").arg(target))});
        QVERIFY(StateOf(f) == before);
    }
    // The shown archive is still the one edits go to.
    const QString source = box.path(QStringLiteral("src/n.bin"));
    test::WriteAll(source, QByteArray("new"));
    Select(f, {0}, 1);
    Add(w, source);
    QCOMPARE(Read(shown), Expected({A, B, {"n.bin", testkit::ToBytes("new")}}));
}

// --------------------------------------------------------------- adding

void EditTest::addPutsTheFileAfterTheCurrentRow_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("addPath");
    QTest::addColumn<QString>("addedPath");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("row");
    QTest::newRow("after row 0 of three") << 0 << false << QString() << "n.bin" << QByteArray("n.bin") << 1;
    QTest::newRow("after row 1") << 1 << false << QString() << "n.bin" << QByteArray("n.bin") << 2;
    QTest::newRow("after the last row") << 2 << false << QString() << "n.bin" << QByteArray("n.bin") << 3;
    QTest::newRow("with a path typed") << 0 << true << "tiles\\" << "n.sti" << QByteArray("tiles\\n.sti") << 1;
    QTest::newRow("with AddPath ticked and empty") << 1 << true << QString() << "n.sti" << QByteArray("n.sti") << 2;
    QTest::newRow("with text but AddPath not ticked") << 0 << false << "tiles\\" << "n.sti" << QByteArray("n.sti") << 1;
    QTest::newRow("a name already in the archive") << 2 << false << QString() << "a.sti" << QByteArray("a.sti") << 3;
    // '/' is the game's '\\': the entry lands in the folder the person meant.
    QTest::newRow("with a path typed with /") << 0 << true << "tiles/" << "n.sti" << QByteArray("tiles\\n.sti") << 1;
    QTest::newRow("in the archive's code page") << 0 << true << QStringLiteral("Папка\\") << QStringLiteral("Карта.edt")
                                                << QByteArray("\xCF\xE0\xEF\xEA\xE0\\\xCA\xE0\xF0\xF2\xE0.edt") << 1;
}

void EditTest::addPutsTheFileAfterTheCurrentRow() {
    QFETCH(int, current);
    QFETCH(bool, addPath);
    QFETCH(QString, addedPath);
    QFETCH(QString, file);
    QFETCH(QByteArray, name);
    QFETCH(int, row);
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/") + file);
    const Bytes data = testkit::Pattern(11, 9);
    testkit::WriteAll(test::Disk(source), data);
    f.AddPath->setChecked(addPath);
    f.AddedPath->setText(addedPath);
    QCOMPARE(f.AddedPath->isEnabled(), addPath);
    Select(f, {0, 2}, current);
    w.dialogs.clear();
    Add(w, source);

    QVERIFY(w.dialogs.messages().empty());
    std::vector<Item> expected = {A, B, C};
    expected.insert(expected.begin() + row, Item{name.toStdString(), data});
    QCOMPARE(Read(archive), Expected(expected));
    QCOMPARE(ListNames(f), NamesOf(expected));
    QCOMPARE(f.Document->count(), std::uint16_t(4));
    QCOMPARE(f.FileListCurrentRow(), current);
    // The new row is not selected; the selected entries stay selected.
    std::vector<int> selected = {0, 2 < row ? 2 : 3};
    QCOMPARE(f.FileListSelectedRows(), selected);
    QCOMPARE(f.AddedPath->text(), addedPath);
}

void EditTest::addIntoANewArchiveThenASecondFile() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/new.slf"));
    const QString one = box.path(QStringLiteral("src/one.bin"));
    const QString two = box.path(QStringLiteral("src/two.bin"));
    test::WriteAll(one, QByteArray("first"));
    test::WriteAll(two, QByteArray("second!"));

    test::ShownWindow w;
    TForm1& f = *w.form;
    w.dialogs.answerFile(archive);
    Run([&] { f.SLFNew->Execute(); });
    QVERIFY(!MoveGroupEnabled(f));
    QTest::mouseClick(f.AddPath, Qt::LeftButton);  // ticked
    QVERIFY(f.AddedPath->isEnabled());
    QTest::mouseClick(f.AddPath, Qt::LeftButton);  // and unticked again
    QVERIFY(!f.AddedPath->isEnabled());

    Add(w, one);
    QCOMPARE(ListNames(f), std::vector<QByteArray>{"one.bin"});
    QCOMPARE(f.Document->count(), std::uint16_t(1));
    QCOMPARE(f.FileList->currentRow(), 0);
    QVERIFY(!MoveGroupEnabled(f));

    Add(w, two);
    QCOMPARE(ListNames(f), (std::vector<QByteArray>{"one.bin", "two.bin"}));
    QCOMPARE(f.Document->count(), std::uint16_t(2));
    QVERIFY(MoveGroupEnabled(f));
    QCOMPARE(Read(archive), Expected({{"one.bin", testkit::ToBytes("first")}, {"two.bin", testkit::ToBytes("second!")}},
                                     testkit::CreatedHeader("NEW.SLF", "new\\")));
    QVERIFY(w.dialogs.messages().empty());
}

void EditTest::addRefusesNamesTheArchiveCannotHold_data() {
    QTest::addColumn<QString>("addedPath");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");  // empty: the name is added
    const QString longPath = QString(240, u'p') + u'\\';
    const QString tooLong = QStringLiteral("Имя «%1» занимает 256 байт, а имя в архиве SLF может занимать не больше "
                                           "255 байт: длиннее оно было бы прочитано из архива как другое имя. "
                                           "Файл не добавлен.");
    const QString notInCodePage = QStringLiteral("Имя «%1» нельзя записать в архив: в кодовой странице архива "
                                                 "(WINDOWS-1251) нет символов «%2». Файл не добавлен.");
    QTest::newRow("255 bytes") << longPath << "abcdefghijklmn" << QString();
    QTest::newRow("256 bytes") << longPath << "abcdefghijklmno" << tooLong.arg(longPath + "abcdefghijklmno");
    // One byte per Cyrillic letter in the archive, two on the disk.
    QTest::newRow("255 bytes of Cyrillic") << QString(250, u'ж') << QStringLiteral("я.sti") << QString();
    QTest::newRow("256 bytes of Cyrillic") << QString(251, u'ж') << QStringLiteral("я.sti")
                                           << tooLong.arg(QString(251, u'ж') + QStringLiteral("я.sti"));
    QTest::newRow("letters outside the code page in the file name")
        << QString() << QStringLiteral("über_日本_ü.sti")
        << notInCodePage.arg(QStringLiteral("über_日本_ü.sti"), QStringLiteral("ü日本"));
    QTest::newRow("letters outside the code page in the typed path")
        << QStringLiteral("naïve\\") << "a.sti" << notInCodePage.arg(QStringLiteral("naïve\\a.sti"), QStringLiteral("ï"));
    // Names Tarvelo's own extraction refuses: traps for whoever extracts.
    const QString unsafe = QStringLiteral("Имя «%1» нельзя записать в архив: %2 — такой файл нельзя было бы "
                                          "безопасно извлечь из архива. Файл не добавлен.");
    QTest::newRow("a path out of the folder")
        << "..\\..\\" << "a.sti" << unsafe.arg("..\\..\\a.sti", QStringLiteral("переход в родительскую папку «..»"));
    QTest::newRow("a path out of the folder typed with /")
        << "maps/../../" << "a.sti" << unsafe.arg("maps\\..\\..\\a.sti", QStringLiteral("переход в родительскую папку «..»"));
    QTest::newRow("a path from the root") << "\\" << "a.sti" << unsafe.arg("\\a.sti", QStringLiteral("путь от корня диска"));
    QTest::newRow("a drive letter") << "C:" << "a.sti" << unsafe.arg("C:a.sti", QStringLiteral("указан диск"));
}

// A name the archive cannot hold as typed would be cut, or stored as other
// characters, and read back as another name: it is refused, nothing written.
void EditTest::addRefusesNamesTheArchiveCannotHold() {
    QFETCH(QString, addedPath);
    QFETCH(QString, file);
    QFETCH(QString, message);
    OpenedArchive opened({A, B});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/") + file);
    test::WriteAll(source, QByteArray("data"));
    f.AddPath->setChecked(!addedPath.isEmpty());
    f.AddedPath->setText(addedPath);
    w.dialogs.clear();
    const WindowState before = StateOf(f);
    if (message.isEmpty()) {
        Add(w, source);
    } else {
        Add(w, source, {MessageButton::Ok});
    }

    QVERIFY(w.dialogs.unexpected().isEmpty());
    if (message.isEmpty()) {
        QVERIFY(w.dialogs.messages().empty());
        QCOMPARE(f.FileListName(1).size(), 255);
        QCOMPARE(f.FileListText(1), addedPath + file);
        return;
    }
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{ui::ErrorMessage(message, QStringLiteral("Ошибка"))});
    QCOMPARE(Read(archive), Expected({A, B}));
    QVERIFY(StateOf(f) == before);
}

void EditTest::addOfWhatIsNoFileChangesNothing() {
    OpenedArchive opened({A, B});
    auto& [box, archive, w, f] = opened;
    const QString folder = QFileInfo(box.path(QStringLiteral("src/folder/x"))).absolutePath();
    const QString vanished = box.path(QStringLiteral("src/vanished.bin"));
    const WindowState before = StateOf(f);
    // The archive itself is held by the open of the source.
    for (const QString& source : {archive, folder, vanished}) {
        w.dialogs.clear();
        w.dialogs.answer(MessageButton::Ok);
        Run([&] {
            f.AddFile->Dialog().fileName = source;
            f.AddFileAccept();
        });
        QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{AppBox(QStringLiteral("Cannot open file %1.").arg(source))});
        QVERIFY(StateOf(f) == before);
        QCOMPARE(Read(archive), Expected({A, B}));
    }
    QCOMPARE(box.tree(), (QStringList{"a", "a/maps.slf", "src", "src/folder"}));
}

// ------------------------------------------------------------- deleting

void EditTest::deleteAsksThroughTheApplicationThenRemoves() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const std::size_t size = Read(archive).size();

    // No: nothing changes.
    Select(f, {1}, 1);
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::No);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{DeleteQuestion(QStringLiteral("tiles\\b.sti"))});
    QCOMPARE(Read(archive), Expected({A, B, C}));
    QCOMPARE(f.Document->count(), std::uint16_t(3));

    // Yes: the entry of the current row goes, with the progress bar moving
    // through the old archive's bytes and back to empty.
    QSignalSpy values(f.ProgressBar, &QProgressBar::valueChanged);
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Yes);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{DeleteQuestion(QStringLiteral("tiles\\b.sti"))});
    QCOMPARE(Read(archive), Expected({A, C}));
    QCOMPARE(ListNames(f), NamesOf({A, C}));
    QCOMPARE(f.Document->count(), std::uint16_t(2));
    QVERIFY(MoveGroupEnabled(f));
    QCOMPARE(f.ProgressBar->maximum(), int(size));
    QCOMPARE(f.ProgressBar->value(), 0);
    QVERIFY(values.count() >= 3);
    QCOMPARE(values.at(values.count() - 2).at(0).toInt(), int(size));
    // The row below takes the deleted row's place, selected as it was.
    QCOMPARE(f.FileListCurrentRow(), 1);
    QCOMPARE(f.FileListSelectedRows(), std::vector<int>{1});

    // The menu item does the same; an unselected current row is the one
    // deleted, and the selection stays where it was.
    Select(f, {1}, 0);
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Yes);
    Run([&] { f.MI_Del->trigger(); });
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{DeleteQuestion(QStringLiteral("a.sti"))});
    QCOMPARE(Read(archive), Expected({C}));
    QCOMPARE(ListNames(f), NamesOf({C}));
    QCOMPARE(f.FileListSelectedRows(), std::vector<int>{0});
    QVERIFY(!MoveGroupEnabled(f));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void EditTest::deleteWithTwoRowsSelectedIsRefused() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    Select(f, {1, 2}, 2);
    const WindowState before = StateOf(f);
    const MessageSpec question = DeleteQuestion(QStringLiteral("Карта.edt"));
    const MessageSpec refusal = ui::ErrorMessage(
        QStringLiteral("Извините, но пока нельзя удалять несколькофайлов одновременно."), QStringLiteral("Ошибочка вышла"));

    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Yes);
    w.dialogs.answer(MessageButton::Ok);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), (std::vector<MessageSpec>{question, refusal}));
    QVERIFY(StateOf(f) == before);

    w.dialogs.clear();
    w.dialogs.answer(MessageButton::No);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{question});
    QVERIFY(StateOf(f) == before);
    QCOMPARE(Read(archive), Expected({A, B, C}));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void EditTest::deleteTheLastEntryAndFromAnEmptyList() {
    OpenedArchive opened({B});
    auto& [box, archive, w, f] = opened;
    QVERIFY(MoveGroupEnabled(f));

    w.dialogs.answer(MessageButton::Yes);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(Read(archive), Expected({}));
    QCOMPARE(f.FileList->count(), 0);
    QCOMPARE(f.Document->count(), std::uint16_t(0));
    QVERIFY(!MoveGroupEnabled(f));

    // No row to name: the list-index error, and nothing else.
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Ok);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{AppBox(QStringLiteral("List index out of bounds (-1)"))});
    QCOMPARE(Read(archive), Expected({}));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

// --------------------------------------------------------------- moving

void EditTest::moveExchangesRowsAndFollowsTheEntry() {
    const Item D{"d.txt", testkit::Pattern(9, 4)};
    OpenedArchive opened({A, B, C, D});
    auto& [box, archive, w, f] = opened;

    // Row 1 down twice: the entry goes with the current row; the two rows
    // exchanged each time lose their selection, the others keep theirs.
    Select(f, {0, 1, 2, 3}, 1);
    QTest::mouseClick(f.MoveDown, Qt::LeftButton);
    QCOMPARE(Read(archive), Expected({A, C, B, D}));
    QCOMPARE(ListNames(f), NamesOf({A, C, B, D}));
    QCOMPARE(f.FileListCurrentRow(), 2);
    QCOMPARE(f.FileListSelectedRows(), (std::vector<int>{0, 3}));
    QTest::mouseClick(f.MoveDown, Qt::LeftButton);
    QCOMPARE(Read(archive), Expected({A, C, D, B}));
    QCOMPARE(ListNames(f), NamesOf({A, C, D, B}));
    QCOMPARE(f.FileListCurrentRow(), 3);
    QCOMPARE(f.FileListSelectedRows(), (std::vector<int>{0}));
    QCOMPARE(f.FileListText(3), QStringLiteral("tiles\\b.sti"));

    // Up three times brings it to the top; the display text follows too.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(f.MoveUp, Qt::LeftButton);
    QCOMPARE(Read(archive), Expected({B, A, C, D}));
    QCOMPARE(ListNames(f), NamesOf({B, A, C, D}));
    QCOMPARE(f.FileListText(2), QStringLiteral("Карта.edt"));
    QCOMPARE(f.FileListCurrentRow(), 0);
    QVERIFY(w.dialogs.messages().empty());

    // Moving row 1 of three up, then again: the entry is now row 0.
    w.dialogs.answer(MessageButton::Ok);
    Select(f, {}, 1);
    QTest::mouseClick(f.MoveUp, Qt::LeftButton);
    QTest::mouseClick(f.MoveUp, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{Oops(QStringLiteral("А некуда выше то!"))});
    QCOMPARE(Read(archive), Expected({A, B, C, D}));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void EditTest::moveAtTheEdgesLeavesTheFileAlone() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QDateTime modified = QFileInfo(archive).lastModified();

    struct Case {
        ui::SpeedButton* button;
        int row;
        QString message;
    };
    for (const Case& c : {Case{f.MoveUp, 0, QStringLiteral("А некуда выше то!")},
                          Case{f.MoveDown, 2, QStringLiteral("Куда уж ниже то?!")}}) {
        Select(f, {c.row}, c.row);
        const WindowState before = StateOf(f);
        w.dialogs.clear();
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(c.button, Qt::LeftButton);
        QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{Oops(c.message)});
        QVERIFY(StateOf(f) == before);
    }
    QCOMPARE(Read(archive), Expected({A, B, C}));
    QCOMPARE(QFileInfo(archive).lastModified(), modified);
}

void EditTest::deleteAfterMovingTheOnlySelectedRow() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;

    Select(f, {2}, 2);
    QTest::mouseClick(f.MoveUp, Qt::LeftButton);
    QVERIFY(f.FileListSelectedRows().empty());
    w.dialogs.answer(MessageButton::Yes);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{DeleteQuestion(QStringLiteral("Карта.edt"))});
    QCOMPARE(Read(archive), Expected({A, B}));
    QCOMPARE(ListNames(f), NamesOf({A, B}));
}

// ---------------------------------------------------- engine refusals

void EditTest::editsMadeButNotConfirmedAreShown_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("delete") << "delete";
    QTest::newRow("move") << "move";
    QTest::newRow("replace") << "replace";
}

// The folder cannot be flushed after the step that put the change in place
// (the rename of a rebuilt archive, the removal of a move's journal): the
// archive holds the change, so the window shows it, then says that it is not
// known to be on disk.
void EditTest::editsMadeButNotConfirmedAreShown() {
#ifdef _WIN32
    QSKIP("on Windows the step itself is written through (MOVEFILE_WRITE_THROUGH): no flush comes after it");
#endif
    QFETCH(QString, command);
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/n.bin"));
    const Bytes data = testkit::Pattern(11, 9);
    testkit::WriteAll(test::Disk(source), data);
    Select(f, {1}, 1);
    bool placed = false;
    platform::SetSystemCallHook([&](std::string_view call) {
        if (call == "rename" || call == "renameat2" || call == "unlink") placed = true;
        return placed && call == "fsync" ? EIO : 0;
    });
    w.dialogs.clear();
    std::vector<Item> expected;
    if (command == u"add") {
        Add(w, source, {MessageButton::Ok});
        expected = {A, B, Item{"n.bin", data}, C};
    } else if (command == u"delete") {
        w.dialogs.answer(MessageButton::Yes);
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
        expected = {A, C};
    } else if (command == u"replace") {
        Replace(w, source, {MessageButton::Ok});
        expected = {A, Item{B.name, data}, C};
    } else {
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.MoveDown, Qt::LeftButton);
        expected = {A, C, B};
    }
    platform::SetSystemCallHook(nullptr);

    QVERIFY(placed);
    QCOMPARE(Read(archive), Expected(expected));
    QCOMPARE(ListNames(f), NamesOf(expected));
    QCOMPARE(f.Document->count(), static_cast<std::uint16_t>(expected.size()));
    QVERIFY(!w.dialogs.messages().empty());
    QCOMPARE(w.dialogs.messages().back(),
             AppBox(QStringLiteral("Архив %1 изменён, но система не подтвердила, что изменение записано на диск.")
                        .arg(archive)));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void EditTest::engineRefusalsAreWordedInRussian_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");  // %1: the archive
    const QString changed = QStringLiteral("Архив %1 изменился после открытия: число файлов в нём теперь 4, а не 3. "
                                           "Откройте его заново. Архив не изменён.");
    const QString outside = QStringLiteral("Архив %1 повреждён: данные файла «Карта.edt» лежат вне области данных. "
                                           "Архив не изменён.");
    const QString replaced = QStringLiteral("Пока архив %1 изменялся, другая программа положила на его место свой "
                                            "файл. Изменение не сделано; файл, который теперь лежит под этим именем, "
                                            "— файл другой программы, и он не тронут.");
    for (const char* command : {"add", "delete", "move"}) {
        QTest::addRow("%s, changed since it was opened", command) << command << "fourth entry" << changed;
        QTest::addRow("%s, data outside the data area", command) << command << "outside" << outside;
#ifndef _WIN32  // where an archive held by an edit cannot be renamed over
        QTest::addRow("%s, replaced during the edit", command) << command << "replaced" << replaced;
#endif
    }
    QTest::newRow("add, full") << "add" << "full"
                               << QStringLiteral("В архиве %1 уже 65535 файлов — больше в архив SLF не поместится. "
                                                 "Файл не добавлен.");
}

// The archive changed behind the window's back: the engine refuses, the
// window says why in its own words, and neither the list nor the count moves.
void EditTest::engineRefusalsAreWordedInRussian() {
    QFETCH(QString, command);
    QFETCH(QString, change);
    QFETCH(QString, message);
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/n.bin"));
    test::WriteAll(source, QByteArray("new"));
    if (change == u"fourth entry") {
        Write(archive, {A, B, C, A});
    } else if (change == u"outside") {
        testkit::PatchRecord(test::Disk(archive), 3, 2, 256, 100);
    } else if (change == u"replaced") {
        // Another program renames its own archive into place as the edit
        // gives its new file (or its journal) a name.
        const QString theirs = box.path(QStringLiteral("theirs.slf"));
        Write(theirs, {C});
        platform::SetSystemCallHook([theirs, archive](std::string_view call) {
            if ((call == "linkat" || call == "link" || call == "renameat2") && QFileInfo::exists(theirs)) {
                std::filesystem::rename(test::Disk(theirs), test::Disk(archive));
            }
            return 0;
        });
    } else {
        test::WriteEmptyEntries(archive, 0xFFFF);
        Open(w, archive);
    }
    const Bytes onDisk = change == u"replaced" ? Expected({C}) : Read(archive);
    Select(f, {1}, 1);
    const WindowState before = StateOf(f);

    w.dialogs.clear();
    if (command == u"add") Add(w, source, {MessageButton::Ok});
    if (command == u"delete") {
        w.dialogs.answer(MessageButton::Yes);
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    }
    if (command == u"move") {
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.MoveDown, Qt::LeftButton);
    }
    platform::SetSystemCallHook(nullptr);

    QCOMPARE(w.dialogs.messages().back(), AppBox(message.arg(archive)));
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QVERIFY(StateOf(f) == before);
    QVERIFY(Read(archive) == onDisk);
    QCOMPARE(f.ProgressBar->value(), 0);
}

void EditTest::damagedArchiveSaysSo() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/short.slf"));
    // The header promises 10 entries; the file holds the records of 2 and
    // the table runs into the header.
    Bytes bytes = Expected({A, B});
    testkit::PutU32(bytes, 512, 10);
    testkit::PutU32(bytes, 516, 10);
    testkit::WriteAll(test::Disk(archive), bytes);

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, archive, {MessageButton::Ok});
    MessageSpec warning = ui::ErrorMessage(
        QStringLiteral("Архив %1 повреждён: в его заголовке указано больше файлов, чем удалось прочитать. Показаны "
                       "имена, которые удалось прочитать; изменить такой архив нельзя.")
            .arg(archive),
        QStringLiteral("Архив повреждён"));
    warning.icon = ui::MessageIcon::Warning;
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{warning});
    QCOMPARE(f.Document->count(), std::uint16_t(10));
    QCOMPARE(f.FileList->count(), 10);
    QCOMPARE(f.FileListName(9), QByteArray("tiles\\b.sti"));
    QCOMPARE(f.FileListName(8), QByteArray("a.sti"));

    // Edits are refused by the engine, in the window's words.
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Yes);
    w.dialogs.answer(MessageButton::Ok);
    Select(f, {9}, 9);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages().back(),
             AppBox(QStringLiteral("Архив %1 повреждён: таблица его файлов (записей: 10) не помещается в файле. Архив "
                                   "не изменён.")
                        .arg(archive)));
    QVERIFY(Read(archive) == bytes);
    QCOMPARE(f.FileList->count(), 10);

    // A sound archive opens without a word.
    const QString sound = box.path(QStringLiteral("a/sound.slf"));
    Write(sound, {A, B});
    w.dialogs.clear();
    Open(w, sound);
    QVERIFY(w.dialogs.messages().empty());
}

// ---------------------------------------------- a window that moves on

void EditTest::exportStopsWhenTheWindowChangesUnderItsBox_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("another archive opened") << "open";
    QTest::newRow("an entry added") << "add";
    QTest::newRow("an entry deleted") << "delete";
    QTest::newRow("an entry moved") << "move";
    QTest::newRow("a new archive made") << "new";
    QTest::newRow("the same archive opened again") << "reopen";
}

// Several rows are exported; the first refusal box stays up while the
// person does something else in the window. When the box closes the export
// stops: it never writes one archive's bytes under another's names.
void EditTest::exportStopsWhenTheWindowChangesUnderItsBox() {
    QFETCH(QString, meanwhile);
    test::Sandbox box;
    const QString first = box.path(QStringLiteral("a/first.slf"));
    Write(first, {{"..\\evil.sti", testkit::Pattern(3, 7)}, A, B});
    const QString second = box.path(QStringLiteral("b/second.slf"));
    Write(second, {{"x.sti", testkit::Pattern(4, 5)}, {"y.sti", testkit::Pattern(6, 6)}, C});
    const QString source = box.path(QStringLiteral("src/n.bin"));
    test::WriteAll(source, QByteArray("new"));
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, first);
    f.FileList->selectAll();
    w.dialogs.clear();
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    w.dialogs.answer(MessageButton::Ok, [&] {
        Select(f, {1}, 1);
        if (meanwhile == u"open") OpenMeanwhile(f, second);
        if (meanwhile == u"reopen") OpenMeanwhile(f, first);
        if (meanwhile == u"add") {
            f.AddFile->Dialog().fileName = source;
            f.AddFileAccept();
        }
        if (meanwhile == u"delete") f.DeleteBnClick();
        if (meanwhile == u"move") f.MoveDownClick();
        if (meanwhile == u"new") {
            f.SLFNew->Dialog().fileName = box.path(QStringLiteral("b/new.slf"));
            f.SLFNewAccept();
        }
    });
    // The delete made meanwhile takes the answer queued after the box's own.
    if (meanwhile == u"delete") w.dialogs.answer(MessageButton::Yes);
    w.dialogs.answer(MessageButton::Ok);
    Run([&] { f.ExportFiles->Execute(); });

    const std::vector<MessageSpec> shown = w.dialogs.messages();
    QCOMPARE(shown.back(), WindowChanged(first));
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QCOMPARE(box.tree().filter(QStringLiteral("out/")), QStringList());
    QCOMPARE(f.ExtractedList->count(), 0);
}

// The commands that go on after a box without owner check the same way.
void EditTest::editsStopWhenTheWindowChangesUnderTheirBox() {
    test::Sandbox box;
    const QString first = box.path(QStringLiteral("a/first.slf"));
    Write(first, {A, B, C});
    const QString second = box.path(QStringLiteral("b/second.slf"));
    Write(second, {B, C});
    const QString existing = box.path(QStringLiteral("c/existing.slf"));
    Write(existing, {C});

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, first);

    // New over an existing file: another archive is opened while the
    // question is up; Yes then replaces nothing.
    w.dialogs.clear();
    w.dialogs.answerFile(existing);
    w.dialogs.answer(MessageButton::Yes, [&] { OpenMeanwhile(f, second); });
    w.dialogs.answer(MessageButton::Ok);
    Run([&] { f.SLFNew->Execute(); });
    QCOMPARE(w.dialogs.messages().back(), WindowChanged(first));
    QCOMPARE(Read(existing), Expected({C}));
    QCOMPARE(f.Document->path(), second);
    QCOMPARE(ListNames(f), NamesOf({B, C}));

    // Delete: the question belongs to the whole application, so nothing can
    // happen meanwhile; should anything, the shown archive is not touched.
    Select(f, {0}, 0);
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Yes, [&] { OpenMeanwhile(f, first); });
    w.dialogs.answer(MessageButton::Ok);
    QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.messages().back(), WindowChanged(second));
    QCOMPARE(Read(first), Expected({A, B, C}));
    QCOMPARE(Read(second), Expected({B, C}));
    QCOMPARE(ListNames(f), NamesOf({A, B, C}));

    // Preparing an export with GenPath: another archive is opened while the
    // box about an unsafe name is up; no save dialog follows for the old name.
    const QString unsafe = box.path(QStringLiteral("d/unsafe.slf"));
    Write(unsafe, {{"..\\evil.sti", testkit::Pattern(3, 7)}});
    Open(w, unsafe);
    f.GenPath->setChecked(true);
    w.dialogs.clear();
    w.dialogs.answer(MessageButton::Ok, [&] { OpenMeanwhile(f, first); });
    w.dialogs.answer(MessageButton::Ok);
    Run([&] { f.ExportFiles->Execute(); });
    QCOMPARE(w.dialogs.messages().back(), WindowChanged(unsafe));
    QCOMPARE(w.dialogs.calls().size(), std::size_t(2));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

// An entry's file that cannot take its bytes (a full disk) is the file's
// fault, not the archive's: the box names the file, and the next row is
// still written.
void EditTest::exportToAFullDiskNamesTheFileNotTheArchive() {
    if (!testkit::kCanLimitFileSize) QSKIP("no full disk to be had here");
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    Write(archive, {{"big.sti", testkit::Pattern(5000, 4)}, A});
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, archive);
    f.FileList->selectAll();
    w.dialogs.clear();
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    w.dialogs.answer(MessageButton::Ok);
    {
        testkit::FileSizeLimit limit(1000);
        Run([&] { f.ExportFiles->Execute(); });
    }

    const QString big = out + QStringLiteral("/big.sti");
    QCOMPARE(w.dialogs.messages(),
             std::vector<MessageSpec>{ui::ErrorMessage(QStringLiteral("Невозможно записать файл %1").arg(big),
                                                       QStringLiteral("Ошибка"))});
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QVERIFY(!QFileInfo::exists(big));
    QVERIFY(Read(out + QStringLiteral("/a.sti")) == A.data);
}

// ------------------------------------------------------------ replacing

// The current row's entry gets the chosen file's bytes; the list keeps its
// names, rows and selection, and learns where every row's data now lies
// without reading the archive again.
void EditTest::replacePutsTheFileInTheCurrentRow() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/new.sti"));
    const Bytes data = testkit::Pattern(40, 9);
    testkit::WriteAll(test::Disk(source), data);
    Select(f, {0, 2}, 1);
    const WindowState before = StateOf(f);
    w.dialogs.clear();
    Replace(w, source);

    QVERIFY(w.dialogs.messages().empty());
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QCOMPARE(Read(archive), Expected({A, Item{B.name, data}, C}));
    QVERIFY(StateOf(f) == before);
    ComparePlaces(f, archive);
    QCOMPARE(f.ProgressBar->value(), f.ProgressBar->maximum());

    // The next edit works from the places the window learnt.
    Select(f, {2}, 2);
    Replace(w, source);
    QCOMPARE(Read(archive), Expected({A, Item{B.name, data}, Item{C.name, data}}));
    QVERIFY(w.dialogs.messages().empty());

    // An empty archive has no row to replace: no dialog.
    const QString empty = box.path(QStringLiteral("e/empty.slf"));
    Write(empty, {});
    Open(w, empty);
    w.dialogs.clear();
    Run([&] { f.ReplaceFile->Execute(); });
    QVERIFY(w.dialogs.calls().empty());
}

// An entry exported in this run: the dialog starts at the file it went to,
// so that the file, changed in its editor, goes back in two clicks. Another
// row starts with no file.
void EditTest::replaceStartsAtTheFileTheEntryWasExportedTo() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString out = box.path(QStringLiteral("out/b.sti"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    Select(f, {1}, 1);
    w.dialogs.clear();
    w.dialogs.answerFile(out);
    Run([&] { f.ExportFiles->Execute(); });
    QCOMPARE(Read(out), B.data);
    const Bytes edited = testkit::Pattern(12, 8);
    testkit::WriteAll(test::Disk(out), edited);

    w.dialogs.clear();
    Replace(w, out);
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    QCOMPARE(w.dialogs.calls().front().dialog.fileName, out);
    QCOMPARE(Read(archive), Expected({A, Item{B.name, edited}, C}));

    Select(f, {0}, 0);
    w.dialogs.clear();
    w.dialogs.answerFile(std::nullopt);
    Run([&] { f.ReplaceFile->Execute(); });
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    QCOMPARE(w.dialogs.calls().front().dialog.fileName, QString());
    QCOMPARE(Read(archive), Expected({A, Item{B.name, edited}, C}));
}

// The file dialog leaves the window usable and other programs go on: an
// archive another program changed, or another archive opened in the window,
// while the dialog is up stops the command with nothing written.
void EditTest::replaceStopsWhenTheArchiveChangesWhileItsDialogIsUp() {
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/n.bin"));
    test::WriteAll(source, QByteArray("new"));
    Select(f, {1}, 1);
    const WindowState before = StateOf(f);

    // Another program puts other bytes in the row's entry: same name, same
    // row, its data elsewhere.
    const Bytes changed = Expected({A, Item{B.name, testkit::Pattern(9, 5)}, C});
    w.dialogs.clear();
    Replace(w, source, {MessageButton::Ok}, [&] { testkit::WriteAll(test::Disk(archive), changed); });
    QCOMPARE(w.dialogs.messages().size(), std::size_t(1));
    QVERIFY(w.dialogs.messages().back().text.startsWith(QStringLiteral("Архив %1 изменился после открытия").arg(archive)));
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QCOMPARE(Read(archive), changed);
    QVERIFY(StateOf(f) == before);

    // Another archive opened in the window meanwhile: neither is touched.
    const QString second = box.path(QStringLiteral("b/second.slf"));
    Write(second, {B, C});
    Write(archive, {A, B, C});
    Open(w, archive);
    Select(f, {1}, 1);
    w.dialogs.clear();
    Replace(w, source, {MessageButton::Ok}, [&] { OpenMeanwhile(f, second); });
    QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{WindowChanged(archive)});
    QCOMPARE(Read(archive), Expected({A, B, C}));
    QCOMPARE(Read(second), Expected({B, C}));
    QCOMPARE(ListNames(f), NamesOf({B, C}));
    QVERIFY(!QFileInfo::exists(box.path(QStringLiteral("a/try.slf"))));
}

void EditTest::replaceOfWhatIsNoFileChangesNothing() {
    OpenedArchive opened({A, B});
    auto& [box, archive, w, f] = opened;
    const QString folder = QFileInfo(box.path(QStringLiteral("src/folder/x"))).absolutePath();
    const QString vanished = box.path(QStringLiteral("src/vanished.bin"));
    const WindowState before = StateOf(f);
    // The archive itself is held by the open of the source.
    for (const QString& source : {archive, folder, vanished}) {
        w.dialogs.clear();
        Replace(w, source, {MessageButton::Ok});
        QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{AppBox(QStringLiteral("Cannot open file %1.").arg(source))});
        QVERIFY(StateOf(f) == before);
        QCOMPARE(Read(archive), Expected({A, B}));
    }
    QCOMPARE(box.tree(), (QStringList{"a", "a/maps.slf", "src", "src/folder"}));
}

// ------------------------------------------------------ random session

// A few hundred adds, deletes and moves through the window's handlers, at
// random rows and selections, against a model of the archive. After each
// step the list shows the model's names and the file is the archive the
// builder lays out for the model, byte for byte.
void EditTest::editsActOnlyOnTheRowsShown_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("row");       // the row whose record the refusal names
    QTest::addColumn<QString>("now");   // what it holds now
    QTest::addColumn<QString>("shown"); // what the window showed there
    const QString a = QStringLiteral("a.sti"), b = QStringLiteral("tiles\\b.sti");
    QTest::newRow("delete, reordered while the question is up") << "delete" << 1 << a << b;
    QTest::newRow("add after the current row") << "add" << 1 << a << b;
    QTest::newRow("move down") << "move down" << 1 << a << b;
    QTest::newRow("move up") << "move up" << 0 << b << a;
    QTest::newRow("export") << "export" << 1 << a << b;
    QTest::newRow("replace, reordered while its file dialog is up") << "replace" << 1 << a << b;
}

// Another program reorders the archive without changing its count (as
// tarvelo-cli move 0 --down does): every command that acts on a row the
// person chose refuses, and neither the archive nor the window changes.
void EditTest::editsActOnlyOnTheRowsShown() {
    QFETCH(QString, command);
    QFETCH(int, row);
    QFETCH(QString, now);
    QFETCH(QString, shown);
    OpenedArchive opened({A, B, C});
    auto& [box, archive, w, f] = opened;
    const QString source = box.path(QStringLiteral("src/n.bin"));
    test::WriteAll(source, QByteArray("new"));
    const QString out = box.path(QStringLiteral("out/b.sti"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    Select(f, {1}, 1);
    const WindowState before = StateOf(f);
    const auto reorder = [&] { engine::SwapWithNext(test::Disk(archive), 0, 3); };

    w.dialogs.clear();
    if (command == u"delete") {
        w.dialogs.answer(MessageButton::Yes, reorder);
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
    } else if (command == u"replace") {
        Replace(w, source, {MessageButton::Ok}, reorder);
    } else {
        reorder();
    }
    if (command == u"add") Add(w, source, {MessageButton::Ok});
    if (command == u"move down") {
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.MoveDown, Qt::LeftButton);
    }
    if (command == u"move up") {
        w.dialogs.answer(MessageButton::Ok);
        QTest::mouseClick(f.MoveUp, Qt::LeftButton);
    }
    if (command == u"export") {
        w.dialogs.answerFile(out);
        w.dialogs.answer(MessageButton::Ok);
        Run([&] { f.ExportFiles->Execute(); });
    }

    const QString refusal = QStringLiteral("Архив %1 изменился после открытия: в строке %2 теперь «%3», а не «%4». "
                                           "Откройте его заново. Архив не изменён.")
                                .arg(archive, QString::number(row), now, shown);
    QCOMPARE(w.dialogs.messages().back(), command == u"export" ? ui::ErrorMessage(refusal, QStringLiteral("Ошибка"))
                                                               : AppBox(refusal));
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QVERIFY(StateOf(f) == before);
    QCOMPARE(Read(archive), Expected({B, A, C}));
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(f.ExtractedList->count(), 0);
}

void EditTest::randomSessionKeepsListAndArchiveInStep() {
    const char* given = std::getenv("TARVELO_SEED");
    const std::uint32_t seed = given ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10))
                                     : static_cast<std::uint32_t>(std::random_device{}());
    qInfo("random session seed %u (TARVELO_SEED=%u repeats it)", seed, seed);
    // Not std::mt19937: Qt for Windows has its own copy of that engine's code, and
    // GCC, which assumes its copy spares some registers, may be handed this one.
    std::minstd_rand random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };

    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/random.slf"));
    std::vector<Item> model;
    int made = 0;
    auto newItem = [&](const std::string& name) {
        const auto seedByte = static_cast<std::uint8_t>(made++);
        return Item{name, testkit::Pattern(static_cast<std::size_t>(below(4) == 0 ? 0 : below(40)), seedByte)};
    };
    for (int k = below(6); k > 0; --k) model.push_back(newItem("start" + std::to_string(k) + ".sti"));
    Write(archive, model);

    test::ShownWindow w;
    TForm1& f = *w.form;
    Open(w, archive);
    bool moveEnabled = true;  // opening enables the move group whatever the count
    for (int step = 0; step < 300; ++step) {
        const int n = static_cast<int>(model.size());
        const int current = n == 0 ? -1 : below(n);
        std::vector<int> selected;
        if (n > 0) {
            for (int pick = below(3); pick > 0; --pick) {
                const int row = below(n);
                if (std::find(selected.begin(), selected.end(), row) == selected.end()) selected.push_back(row);
            }
        }
        {
            const QSignalBlocker block(f.FileList);
            f.FileList->clearSelection();
            if (current >= 0) f.FileList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
            for (int row : selected) f.FileList->SetSelected(row, true);
        }
        w.dialogs.clear();
        const int what = n == 0 ? 0 : below(4);
        QString did;
        if (what == 0) {
            const std::string file = "f" + std::to_string(made) + (below(2) ? ".sti" : ".edt");
            const bool withPath = below(2) == 1;
            const std::string prefix = withPath ? "dir" + std::to_string(below(3)) + "\\" : "";
            Item item = newItem(prefix + file);
            const QString source = box.path(QStringLiteral("src/") + QString::fromStdString(file));
            testkit::WriteAll(test::Disk(source), item.data);
            f.AddPath->setChecked(withPath);
            f.AddedPath->setText(QString::fromStdString(prefix));
            Add(w, source);
            model.insert(model.begin() + (current + 1), item);
            if (model.size() > 1) moveEnabled = true;
            did = QStringLiteral("add after %1").arg(current);
        } else if (what == 1) {
            w.dialogs.answer(MessageButton::Yes);
            if (selected.size() >= 2) w.dialogs.answer(MessageButton::Ok);
            QTest::mouseClick(f.DeleteBn, Qt::LeftButton);
            if (selected.size() < 2) {
                model.erase(model.begin() + current);
                if (model.size() <= 1) moveEnabled = false;
            }
            did = QStringLiteral("delete %1 with %2 selected").arg(current).arg(selected.size());
        } else {
            const bool up = what == 2;
            const int other = up ? current - 1 : current + 1;
            const bool edge = other < 0 || other >= n;
            // A disabled button takes no click.
            if (moveEnabled && edge) w.dialogs.answer(MessageButton::Ok);
            QTest::mouseClick(up ? f.MoveUp : f.MoveDown, Qt::LeftButton);
            if (moveEnabled && !edge) {
                std::swap(model[static_cast<std::size_t>(current)], model[static_cast<std::size_t>(other)]);
                QCOMPARE(f.FileListCurrentRow(), other);
            }
            did = QStringLiteral("move %1 %2").arg(current).arg(up ? "up" : "down");
        }
        const QByteArray context = QStringLiteral("step %1: %2").arg(step).arg(did).toUtf8();
        QVERIFY2(w.dialogs.unexpected().isEmpty(), context.constData());
        QVERIFY2(ListNames(f) == NamesOf(model), context.constData());
        QVERIFY2(f.Document->count() == model.size(), context.constData());
        QVERIFY2(MoveGroupEnabled(f) == moveEnabled, context.constData());
        QVERIFY2(Read(archive) == Expected(model), context.constData());
    }

    // Every entry extracts to its own bytes.
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();
    for (std::size_t k = 0; k < model.size(); ++k) {
        const QString file = out + QStringLiteral("/%1.bin").arg(k);
        const auto outcome =
            engine::ExtractEntry(test::Disk(archive), static_cast<int>(k), static_cast<std::uint16_t>(model.size()),
                                 test::Disk(file));
        QCOMPARE(outcome, engine::ExtractOutcome::Written);
        QVERIFY(Read(file) == model[k].data);
    }
}

TARVELO_UI_TEST_MAIN(EditTest)
#include "edit_test.moc"
