// Opening archives, exporting entries and saving the list of names, driven
// through the window's actions with scripted dialogs.
#include "ArchiveFixture.h"
#include "UiTest.h"

#include "ui/SafePath.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QSignalSpy>
#include <filesystem>
#include <system_error>

using namespace tarvelo;
using test::EntrySpec;
using ui::MessageSpec;
using ui::ScriptedDialogs;
using ui::TForm1;

namespace {

// "Привет.edt" in Windows-1251.
const std::string kCyrillicName = "\xcf\xf0\xe8\xe2\xe5\xf2.edt";

// Four entries in spite of the name, so the tests expect a count of 4. The contents all differ,
// which lets a test tell from the bytes on disk which row was exported. Row 1 carries a folder and
// row 3 bytes outside ASCII.
const std::vector<EntrySpec> kThree = {
    {"a.sti", "A-data"},
    {"maps\\b.edt", "B-data, a bit longer"},
    {"c.sti", "C"},
    {kCyrillicName, "D-data"},
};

// The answer has to be queued before the action runs, because Execute opens the dialog and takes
// the scripted reply before it returns. After this call the window already shows the result of the
// opening.
void OpenThroughDialog(test::ShownWindow& w, const QString& path) {
    w.dialogs.answerFile(path);
    w.form->OpenSLFFile->Execute();
}

// Sets the current row without touching the selection, then selects rows.
void Select(TForm1& f, std::initializer_list<int> rows, int current) {
    // NoUpdate moves the current row without selecting it. With a plain setCurrentRow the two
    // could not differ, and tests such as Select(f, {1}, 2) rely on row 2 being current while only
    // row 1 is selected.
    f.FileList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
    f.FileList->clearSelection();
    for (int r : rows) f.FileList->SetSelected(r, true);
}

// Collects the text as displayed, that is, decoded. The bytes as stored in the archive come from
// FileListName instead, and the two differ for the Cyrillic entry.
QStringList Texts(const ui::ListBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->Text(i);
    return texts;
}

QStringList MessageTexts(const ScriptedDialogs& d) {
    QStringList texts;
    for (const MessageSpec& m : d.messages()) texts << m.text;
    return texts;
}

// Keeps the order in which the dialogs were shown, so back() is the latest one and the size is the
// number of times the window asked. Calling back() needs at least one save dialog since the last
// clear().
std::vector<ui::FileDialogSpec> SaveDialogs(const ScriptedDialogs& d) {
    std::vector<ui::FileDialogSpec> shown;
    for (const auto& c : d.calls())
        if (c.kind == ScriptedDialogs::Kind::SaveFile) shown.push_back(c.dialog);
    return shown;
}

// The enabled state of every control of the archive-ready and move groups.
std::vector<bool> GroupStates(const TForm1& f) {
    // Seven widgets and then four menu items give eleven states. The widgets are of different
    // classes, so the casts give the braced list one common pointer type; without them its element
    // type could not be deduced.
    std::vector<bool> states;
    for (const QWidget* w : {static_cast<const QWidget*>(f.ExportBn), static_cast<const QWidget*>(f.DeleteBn),
                             static_cast<const QWidget*>(f.GenPath), static_cast<const QWidget*>(f.AddBn),
                             static_cast<const QWidget*>(f.AddPath), static_cast<const QWidget*>(f.MoveUp),
                             static_cast<const QWidget*>(f.MoveDown)})
        states.push_back(w->isEnabled());
    for (const ui::MenuItem* it : {f.MI_Extract, f.MI_Add, f.MI_Del, f.ContentSave}) states.push_back(it->isEnabled());
    return states;
}

// True only if all eleven controls are on. It is not the opposite of AnyOfTheGroupsEnabled: with
// some controls on and some off, this is false and the other is true.
bool ArchiveReadyAndMoveGroupsEnabled(const TForm1& f) {
    const std::vector<bool> states = GroupStates(f);
    return std::all_of(states.begin(), states.end(), [](bool on) { return on; });
}

// Tests use it negated, to show that each control is off. Negating the all-enabled check would
// already pass with a single control off.
bool AnyOfTheGroupsEnabled(const TForm1& f) {
    const std::vector<bool> states = GroupStates(f);
    return std::any_of(states.begin(), states.end(), [](bool on) { return on; });
}

void ClickRow(TForm1& f, int row, Qt::KeyboardModifiers mods = {}) {
    // An item view gets its mouse events on the viewport, so the click goes there and not to the
    // list widget. With ControlModifier the click adds the row to the selection; without modifiers
    // it replaces the selection.
    QTest::mouseClick(f.FileList->viewport(), Qt::LeftButton, mods,
                      f.FileList->RowRect(row).center());
}

// Records the progress bar's value each time it paints.
class PaintLog : public QObject {
public:
    // The filter sees the bar's events before the bar does, so a value is logged as the bar is
    // about to paint it. The log keeps a plain pointer and doesn't own the bar, which must outlive
    // any use of the log.
    explicit PaintLog(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
    std::vector<int> values;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Paint) values.push_back(bar_->value());
        // False passes the event on to the bar. Returning true would swallow the paint events, and
        // the bar would no longer be drawn.
        return false;
    }

private:
    QProgressBar* bar_;
};

}  // namespace

// Qt Test runs each private slot as one test, except that a slot ending in _data fills the table
// for the slot of the same name. The slots share no members: each builds its own sandbox and,
// where needed, its own window, so none depends on another having run.
class BrowseTest : public QObject {
    Q_OBJECT

private slots:
    void unsafeNamesAreFound_data();
    void unsafeNamesAreFound();

    void openFromTheDialogShowsTheArchive();
    void wrongExtensionChangesNothing();
    void unreadableArchiveBeforeAndAfterAGoodOne();
    void emptyArchiveEnablesTheGroupsAndExportNeedsARow();
    void manyEntriesOpenWithAMovingProgressBar();
    void selectionDecidesWhetherGenPathIsUsable();
    void aJournalInTheWayIsNamed();

    void severalSelectedRowsGoSideBySide();
    void oneSelectedRowGoesToTheConfirmedName();
    void doubleClickExportsWhateverTheButtonsSay();
    void genPathCreatesTheEntryFolderBeforeTheDialog();
    void genPathWithoutExtractRootWorksInTheWorkingFolder();
    void extractionProblemsAreReported();
    void unsafeNamesAreNotExported();
    void unsafeNamesGetNoFolders();
    void genPathMakesNoFolderThroughALink();
    void severalRowsWriteNothingThroughALink();

    void saveContentsWritesRawNamesWithCrLf();
};

// ------------------------------------------------------------- the rule

void BrowseTest::unsafeNamesAreFound_data() {
    // The faults travel as int because both the table columns and the comparison use that type.
    // Column names must match the QFETCH names in unsafeNamesAreFound.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("entryFault");
    QTest::addColumn<int>("folderFault");
    using F = ui::NameFault;
    // The tag names the row in the test output. The two faults are separate because a name can be
    // fine as a folder path and still name no file, as the last three rows show.
    auto row = [](const char* tag, const QString& name, F entry, F folder) {
        QTest::newRow(tag) << name << int(entry) << int(folder);
    };
    row("plain", QStringLiteral("a.sti"), F::None, F::None);
    row("folders", QStringLiteral("maps\\sub/b.edt"), F::None, F::None);
    // Only a part that is exactly two dots climbs. Here the parts are "a..b", "..." and ".x", so a
    // plain search for ".." in the whole name would give the wrong answer.
    row("dots inside", QStringLiteral("a..b\\...\\.x"), F::None, F::None);
    row("dot folder", QStringLiteral(".\\a.sti"), F::None, F::None);
    row("cyrillic", QStringLiteral("Привет\\b.edt"), F::None, F::None);
    // The drive rule looks at a single letter before the colon: "ab:c.sti" passes, while "d:x.sti"
    // below is a drive even without a separator after the colon.
    row("colon later", QStringLiteral("ab:c.sti"), F::None, F::None);
    row("parent first", QStringLiteral("..\\x.sti"), F::ParentFolder, F::ParentFolder);
    row("parent inside", QStringLiteral("a\\..\\..\\x.sti"), F::ParentFolder, F::ParentFolder);
    // This path would resolve to x.sti, inside the starting folder, and is refused all the same.
    // Any ".." part counts, whatever the net result of the path.
    row("parent slash", QStringLiteral("a/../x.sti"), F::ParentFolder, F::ParentFolder);
    row("parent last", QStringLiteral("a\\.."), F::ParentFolder, F::ParentFolder);
    // The parent-folder fault wins over the lack of a file name: ".." gives ParentFolder for an
    // entry, not NoFileName.
    row("parent alone", QStringLiteral(".."), F::ParentFolder, F::ParentFolder);
    row("backslash root", QStringLiteral("\\x.sti"), F::Absolute, F::Absolute);
    row("slash root", QStringLiteral("/etc/x"), F::Absolute, F::Absolute);
    row("drive", QStringLiteral("C:\\x.sti"), F::DriveLetter, F::DriveLetter);
    row("drive relative", QStringLiteral("d:x.sti"), F::DriveLetter, F::DriveLetter);
    // From here on the entry and folder results differ. A trailing separator, an empty name or a
    // last part of "." leaves nothing to write to, but describes a folder without fault.
    row("folder only", QStringLiteral("maps\\"), F::NoFileName, F::None);
    row("empty", QString(), F::NoFileName, F::None);
    row("dot file", QStringLiteral("maps\\."), F::NoFileName, F::None);
}

void BrowseTest::unsafeNamesAreFound() {
    QFETCH(QString, name);
    QFETCH(int, entryFault);
    QFETCH(int, folderFault);
    QCOMPARE(int(ui::CheckEntryName(name)), entryFault);
    QCOMPARE(int(ui::CheckFolderName(name)), folderFault);
}

// -------------------------------------------------------------- opening

void BrowseTest::openFromTheDialogShowsTheArchive() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("games/data/MAPS.SLF"));
    test::MakeArchive(archive, kThree);
    const QString folder = QFileInfo(archive).absolutePath();

    test::ShownWindow w;
    TForm1& f = *w.form;
    // The spy is attached before the opening, so the zero count checked below covers the filling
    // of the list and the selection of its first row: neither may be reported as a change of
    // selection.
    QSignalSpy clicks(f.FileList, &ui::ListBox::SelectionChanged);
    OpenThroughDialog(w, archive);

    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(archive));
    QCOMPARE(f.Document->path(), archive);
    // QCOMPARE needs the same type on both sides, hence the explicit 16-bit value.
    QCOMPARE(f.Document->count(), std::uint16_t(4));
    QCOMPARE(f.Document->libraryPath(), std::string("maps\\"));
    // The confirmed dialog made the archive's folder the working folder.
    QCOMPARE(f.Session.ExtractRoot, folder + QStringLiteral("/maps/"));
    QCOMPARE(Texts(f.FileList),
             (QStringList{"a.sti", "maps\\b.edt", "c.sti", QStringLiteral("Привет.edt")}));
    // The row shows decoded text, but the raw archive bytes stay available next to it. Saving the
    // list of names needs them unchanged.
    QCOMPARE(f.FileListName(3), QByteArray::fromStdString(kCyrillicName));
    // Opening makes the first row both current and selected, so an export can follow at once
    // without a click.
    QCOMPARE(f.FileList->currentRow(), 0);
    QCOMPARE(f.FileListSelectedRows(), std::vector<int>{0});
    QCOMPARE(clicks.count(), 0);
    QVERIFY(ArchiveReadyAndMoveGroupsEnabled(f));
    // The maximum stays at the number of entries while the value returns to 0 once the list is
    // filled.
    QCOMPARE(f.ProgressBar->maximum(), 4);
    QCOMPARE(f.ProgressBar->value(), 0);
}

void BrowseTest::wrongExtensionChangesNothing() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    // Opening leaves row 0 selected and current. A different selection is set here so that a
    // reload of the archive, or a reset of the list, would show up in the checks inside the loop.
    Select(f, {1, 2}, 2);

    const MessageSpec expected = ui::ErrorMessage(QStringLiteral("Неверное расширение. Выберите дрyгой файл."),
                                                  QStringLiteral("Ошибка"));
    QVERIFY(expected.text.contains(QChar(u'y')));  // the Latin letter in the fourth word
    // Three ways to miss the extension: another one, ".slf" followed by a further one, and a file
    // called "slf" with no dot at all.
    for (const QString& other : {box.path(QStringLiteral("a/maps.dat")), box.path(QStringLiteral("a/maps.slf.bak")),
                                 box.path(QStringLiteral("a/slf"))}) {
        // Without the clear, the messages of earlier rounds would add up and the comparison with
        // exactly one message would fail in the second round.
        w.dialogs.clear();
        w.dialogs.answerFile(other);
        w.dialogs.answer(ui::MessageButton::Ok);
        f.OpenSLFFile->Execute();
        QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{expected});
        QVERIFY(w.dialogs.unexpected().isEmpty());
        QCOMPARE(f.Document->path(), archive);
        QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(archive));
        QCOMPARE(f.FileList->count(), 4);
        QCOMPARE(f.FileListSelectedRows(), (std::vector<int>{1, 2}));
        QCOMPARE(f.FileList->currentRow(), 2);
    }
}

void BrowseTest::unreadableArchiveBeforeAndAfterAGoodOne() {
    test::Sandbox box;
    const QString good = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(good, kThree);
    const QString missing = box.path(QStringLiteral("b/missing.slf"));

    test::ShownWindow w;
    TForm1& f = *w.form;
    // An archive that can't be read still becomes the document's path and the window's title, and
    // no message appears. The empty list and the disabled groups are what show that nothing was
    // loaded.
    OpenThroughDialog(w, missing);
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(missing));
    QCOMPARE(f.Document->path(), missing);
    QCOMPARE(f.Document->count(), std::uint16_t(0));
    // No library path has been read yet, so the root is just the folder of the chosen path.
    QCOMPARE(f.Session.ExtractRoot, box.root() + QStringLiteral("/b/"));
    QCOMPARE(f.FileList->count(), 0);
    QVERIFY(!AnyOfTheGroupsEnabled(f));

    OpenThroughDialog(w, good);
    // The order matters: opening the absent archive after a good one shows which parts of the
    // state are replaced and which are kept.
    OpenThroughDialog(w, missing);
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(missing));
    QCOMPARE(f.Document->path(), missing);
    QCOMPARE(f.FileList->count(), 0);
    // What the good archive left stays.
    QCOMPARE(f.Document->count(), std::uint16_t(4));
    QCOMPARE(f.Document->libraryPath(), std::string("maps\\"));
    // The root mixes two openings. The folder "b" comes from the path just chosen, and "maps" from
    // the library path the good archive left behind, which gives b/maps/.
    QCOMPARE(f.Session.ExtractRoot, box.root() + QStringLiteral("/b/maps/"));
    QVERIFY(ArchiveReadyAndMoveGroupsEnabled(f));
}

void BrowseTest::emptyArchiveEnablesTheGroupsAndExportNeedsARow() {
    test::Sandbox box;
    const QString three = box.path(QStringLiteral("a/three.slf"));
    test::MakeArchive(three, kThree);
    const QString empty = box.path(QStringLiteral("a/empty.slf"));
    test::MakeArchive(empty, {});

    test::ShownWindow w;
    TForm1& f = *w.form;
    // The archive with entries is opened first so that the checks show its rows, count and library
    // path being replaced, not merely absent from the start.
    OpenThroughDialog(w, three);
    OpenThroughDialog(w, empty);
    QCOMPARE(f.FileList->count(), 0);
    QCOMPARE(f.Document->count(), std::uint16_t(0));
    QCOMPARE(f.Document->libraryPath(), std::string("empty\\"));
    QVERIFY(f.FileListSelectedRows().empty());
    // With no rows the current row is -1, and this is the index the error text below carries.
    QCOMPARE(f.FileListCurrentRow(), -1);
    QVERIFY(ArchiveReadyAndMoveGroupsEnabled(f));
    // No busy indicator for an empty listing.
    QVERIFY(f.ProgressBar->maximum() > f.ProgressBar->minimum());
    QCOMPARE(f.ProgressBar->value(), 0);

    // Export from the button and by double-click: the error box, no dialog.
    w.dialogs.clear();
    // One reply for each of the two attempts below, the button and the double-click.
    w.dialogs.answer(ui::MessageButton::Ok);
    w.dialogs.answer(ui::MessageButton::Ok);
    QTest::mouseClick(f.ExportBn, Qt::LeftButton);
    // There is no row whose rectangle could be clicked, so a fixed point in the empty list area is
    // used.
    QTest::mouseDClick(f.FileList->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    const std::vector<MessageSpec> shown = w.dialogs.messages();
    QCOMPARE(shown.size(), std::size_t(2));
    for (const MessageSpec& m : shown) {
        QCOMPARE(m.text, QStringLiteral("List index out of bounds (-1)"));
        QCOMPARE(m.title, QStringLiteral("Tarvelo"));
        QCOMPARE(m.icon, ui::MessageIcon::Error);
    }
    // The index fails before the window gets as far as asking for a name.
    QVERIFY(SaveDialogs(w.dialogs).empty());
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void BrowseTest::manyEntriesOpenWithAMovingProgressBar() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("many.slf"));
    // 65535 is the largest count that fits the document's 16-bit counter, so this also covers its
    // upper edge.
    test::WriteEmptyEntries(archive, 65535);

    test::ShownWindow w;
    TForm1& f = *w.form;
    // The log must be in place before the opening, as the bar fills and returns to 0 within that
    // one call.
    PaintLog paints(f.ProgressBar);
    QElapsedTimer timer;
    timer.start();
    OpenThroughDialog(w, archive);
    // The time is only printed. No limit is checked, so a slow machine doesn't fail the test.
    qInfo("65535 entries opened in %lld ms", static_cast<long long>(timer.elapsed()));

    QCOMPARE(f.FileList->count(), 65535);
    QCOMPARE(f.Document->count(), std::uint16_t(65535));
    // Rows count from 0, so the last of 65535 entries is row 65534, and its name carries the same
    // number.
    QCOMPARE(f.FileListText(65534), QStringLiteral("f65534.sti"));
    QCOMPARE(f.FileListName(40000), QByteArray("f40000.sti"));
    QCOMPARE(f.ProgressBar->maximum(), 65535);
    QCOMPARE(f.ProgressBar->value(), 0);
    // The bar was painted while it filled, not only before and after.
    int between = 0;
    for (int v : paints.values)
        if (v > 0 && v < 65535) ++between;
    // The number of paints depends on the machine, so the test asks for at least 10 values
    // strictly between the ends and not for an exact count. On failure the number found is
    // printed.
    QVERIFY2(between >= 10, qPrintable(QString::number(between)));
    // The full bar must have been painted as well, before the value went back to 0.
    QVERIFY(std::find(paints.values.begin(), paints.values.end(), 65535) != paints.values.end());
}

void BrowseTest::selectionDecidesWhetherGenPathIsUsable() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);

    ClickRow(f, 1);
    QVERIFY(f.GenPath->isEnabled());
    f.GenPath->setChecked(true);
    // The Control click makes it two rows, {1, 2}. GenPath applies to a single entry, so the box
    // is then both disabled and unchecked.
    ClickRow(f, 2, Qt::ControlModifier);
    QCOMPARE(f.FileListSelectedRows(), (std::vector<int>{1, 2}));
    QVERIFY(!f.GenPath->isEnabled());
    QVERIFY(!f.GenPath->isChecked());
    // A plain click brings the selection back to one row. The box becomes usable again, but its
    // earlier tick isn't restored.
    ClickRow(f, 0);
    QVERIFY(f.GenPath->isEnabled());
    QVERIFY(!f.GenPath->isChecked());
}

// ------------------------------------------------------------ exporting

// A file under the name of the archive's journal either stops the opening
// (a damaged journal: the list stays empty) or is read past (one that someone
// other than the archive's owner could have put there); either way the
// window says which file it is and what to do.
void BrowseTest::aJournalInTheWayIsNamed() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    const QString journal = archive + QStringLiteral(".tarvelo-journal");

    // The start of a journal, its fields all zero: not whole.
    QByteArray damaged("TRVLMOVE\x01\0\0\0", 12);
    damaged.append(2000, '\0');
    test::WriteAll(journal, damaged);
    // Only the owner may write to the file. If others could, it would fall under the second case
    // below, the foreign journal, and not be treated as a damaged one.
    QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    {
        test::ShownWindow w;
        TForm1& f = *w.form;
        w.dialogs.answerFile(archive);
        w.dialogs.answer(ui::MessageButton::Ok);
        f.OpenSLFFile->Execute();
        // The numbered places are filled by number, not by position: %1 is the archive and %2 the
        // journal, although the text mentions the journal first.
        const MessageSpec refusal = ui::ErrorMessage(
            QStringLiteral("Журнал прерванного перемещения %2 повреждён, поэтому перемещение нельзя отменить: два "
                           "файла архива %1, которые менялись местами, могут быть повреждены. Переместите журнал в "
                           "другое место, чтобы работать с архивом как есть. Архив не изменён.")
                .arg(archive, journal),
            QStringLiteral("Ошибка"));
        std::vector<MessageSpec> shown = w.dialogs.messages();
        for (MessageSpec& m : shown) m.text = test::Slashed(m.text);
        QCOMPARE(shown, std::vector<MessageSpec>{refusal});
        QCOMPARE(f.FileList->count(), 0);
        QVERIFY(!AnyOfTheGroupsEnabled(f));
    }

#ifndef _WIN32
    // (On Windows QFile::link makes a shortcut file, not a link.)
    QFile::remove(journal);
    // The relative target is resolved from the link's own folder, so the journal's name leads to
    // the archive next to it.
    QVERIFY(QFile::link(QStringLiteral("maps.slf"), journal));
    {
        test::ShownWindow w;
        TForm1& f = *w.form;
        w.dialogs.answerFile(archive);
        w.dialogs.answer(ui::MessageButton::Ok);
        f.OpenSLFFile->Execute();
        MessageSpec warning = ui::ErrorMessage(
            QStringLiteral("Рядом с архивом %1 под именем его журнала лежит файл %2, но записал его не владелец архива "
                           "(или его могут изменять другие). Этот файл не применён, архив показан как есть. "
                           "Переместите файл в другое место, чтобы изменять архив.")
                .arg(archive, journal),
            QStringLiteral("Чужой журнал"));
        // ErrorMessage fills in the title, text and button, and only the icon differs for a
        // warning.
        warning.icon = ui::MessageIcon::Warning;
        QCOMPARE(MessageTexts(w.dialogs), QStringList{warning.text});
        QCOMPARE(w.dialogs.messages(), std::vector<MessageSpec>{warning});
        QCOMPARE(f.FileList->count(), 4);
        QVERIFY(ArchiveReadyAndMoveGroupsEnabled(f));
    }
    // Opening passes over the link and leaves it in place; it is neither deleted nor replaced by a
    // regular file.
    QVERIFY(QFileInfo(journal).isSymLink());
#endif
}

void BrowseTest::severalSelectedRowsGoSideBySide() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    // The last part "x" is only there to be cut off again: absolutePath gives the folder "out"
    // itself.
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);

    Select(f, {0, 1}, 0);
    // With several rows selected only the folder of the confirmed name counts. "x.bin" is never
    // created, and each entry is written there under its own last name part.
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    f.ExportFiles->Execute();
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QStringLiteral("a.sti"));
    QCOMPARE(test::ReadAll(out + QStringLiteral("/a.sti")), QByteArray("A-data"));
    // The entry is called maps\b.edt, but only "b.edt" is used on disk. That is what side by side
    // means here: no "maps" folder appears in the output.
    QCOMPARE(test::ReadAll(out + QStringLiteral("/b.edt")), QByteArray("B-data, a bit longer"));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/x.bin")));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/maps")));
    // The two records run in parallel and in the same order: ExtractedPaths holds the places on
    // disk and ExtractedList the names as they are in the archive.
    QCOMPARE(f.Session.ExtractedPaths, (QStringList{out + "/a.sti", out + "/b.edt"}));
    QCOMPARE(Texts(f.ExtractedList), (QStringList{"a.sti", "maps\\b.edt"}));
    // Confirming the save dialog also makes its folder the working folder of the process.
    QCOMPARE(QDir::currentPath(), out);

    // Again, with a name in the archive's code page: it reaches the disk
    // decoded, and an entry exported twice is listed twice.
    Select(f, {1, 3}, 3);
    // The target b.edt is already on disk from the first export, so row 1 is written a second time
    // here.
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    f.ExportFiles->Execute();
    const QString cyrillic = out + QStringLiteral("/Привет.edt");
    QCOMPARE(test::ReadAll(cyrillic), QByteArray("D-data"));
    QCOMPARE(f.Session.ExtractedPaths,
             (QStringList{out + "/a.sti", out + "/b.edt", out + "/b.edt", cyrillic}));
    QCOMPARE(Texts(f.ExtractedList),
             (QStringList{"a.sti", "maps\\b.edt", "maps\\b.edt", QStringLiteral("Привет.edt")}));
}

void BrowseTest::oneSelectedRowGoesToTheConfirmedName() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);

    // The current row names the suggestion; the selected row is exported.
    Select(f, {1}, 2);
    // One selected row is the other case: the entry goes to exactly the confirmed path, whatever
    // its own name is.
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    f.ExportFiles->Execute();
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QStringLiteral("c.sti"));
    // The target is ExtractRoot plus the current entry's name: a/maps/ and "c.sti". It follows the
    // current row, as the suggestion does, and not the row that is written.
    QCOMPARE(f.Session.ExportTarget, QFileInfo(archive).absolutePath() + QStringLiteral("/maps/c.sti"));
    // The contents are those of row 1, which proves that the selected row was exported and not the
    // current one.
    QCOMPARE(test::ReadAll(out + QStringLiteral("/x.bin")), QByteArray("B-data, a bit longer"));
    QCOMPARE(box.tree().filter(QStringLiteral("out/")), QStringList{"out/x.bin"});
    QCOMPARE(f.Session.ExtractedPaths, QStringList{out + "/x.bin"});
    QCOMPARE(Texts(f.ExtractedList), QStringList{"maps\\b.edt"});

    // Nothing selected: nothing exported, nothing listed.
    Select(f, {}, 0);
    // Row 0 is still current, so there is a name to suggest. The confirmed path is not created
    // because the writing goes by the selection, which is empty.
    w.dialogs.answerFile(out + QStringLiteral("/y.bin"));
    f.ExportFiles->Execute();
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/y.bin")));
    QCOMPARE(f.ExtractedList->count(), 1);
    QCOMPARE(f.Session.ExtractedPaths.size(), 1);
}

void BrowseTest::doubleClickExportsWhateverTheButtonsSay() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    // Both ways to start an export by hand are switched off, so only the list's own double-click
    // can lead to the save dialog.
    f.ExportBn->setEnabled(false);
    f.MI_Extract->setEnabled(false);

    w.dialogs.answerFile(out + QStringLiteral("/y.bin"));
    QTest::mouseDClick(f.FileList->viewport(), Qt::LeftButton, {},
                       f.FileList->RowRect(2).center());
    // A double-click consists of two presses, and it must still ask only once.
    QCOMPARE(SaveDialogs(w.dialogs).size(), std::size_t(1));
    QCOMPARE(test::ReadAll(out + QStringLiteral("/y.bin")), QByteArray("C"));
    QCOMPARE(Texts(f.ExtractedList), QStringList{"c.sti"});
}

void BrowseTest::genPathCreatesTheEntryFolderBeforeTheDialog() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("data/maps.slf"));
    // The first name mixes both separators. Both divide folders, so it leads to sub/deeper below
    // ExtractRoot.
    test::MakeArchive(archive, {{"sub\\deeper/c.sti", "C"}, {"a.sti", "A"}});
    const QString data = QFileInfo(archive).absolutePath();
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    QCOMPARE(f.Session.ExtractRoot, data + QStringLiteral("/maps/"));

    f.GenPath->setChecked(true);
    w.dialogs.answerFile(std::nullopt);  // cancelled: the folders stay
    f.ExportFiles->Execute();
    const QString folder = data + QStringLiteral("/maps/sub/deeper");
    QVERIFY(QFileInfo(folder).isDir());
    // With GenPath the target is the folder alone. Without it, as checked further down, it is
    // ExtractRoot plus the whole entry name.
    QCOMPARE(f.Session.ExportTarget, folder);
    QCOMPARE(SaveDialogs(w.dialogs).back().initialDir, folder);
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QStringLiteral("c.sti"));

    // Without GenPath the initial folder stays as the last GenPath set it.
    f.GenPath->setChecked(false);
    Select(f, {1}, 1);
    w.dialogs.answerFile(std::nullopt);
    f.ExportFiles->Execute();
    QCOMPARE(SaveDialogs(w.dialogs).back().initialDir, folder);
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QStringLiteral("a.sti"));
    QCOMPARE(f.Session.ExportTarget, data + QStringLiteral("/maps/a.sti"));
    QVERIFY(w.dialogs.messages().empty());
}

// Before any open (a created archive), ExtractRoot is empty: the entry's
// own folders are made in the working folder, and a name without folders
// has no folder to make.
void BrowseTest::genPathWithoutExtractRootWorksInTheWorkingFolder() {
    test::Sandbox box;
    test::ShownWindow w;
    TForm1& f = *w.form;
    // The rows go straight into the list and no archive is opened, so the session has no
    // ExtractRoot. Both exports below end before any entry would have to be read.
    f.FileListAdd(std::string_view("sub\\c.sti"));
    f.FileListAdd(std::string_view("c.sti"));
    // Opening an archive normally enables these controls; here it has to be done by hand.
    f.EnableArchiveReadyGroup();
    Select(f, {0}, 0);
    f.GenPath->setChecked(true);

    w.dialogs.answerFile(std::nullopt);
    f.ExportFiles->Execute();
    QVERIFY(QFileInfo(box.root() + QStringLiteral("/sub")).isDir());
    // With an empty root the target stays relative, just "sub", while the dialog receives the
    // absolute path of that folder in the working folder.
    QCOMPARE(f.Session.ExportTarget, QStringLiteral("sub"));
    QCOMPARE(SaveDialogs(w.dialogs).back().initialDir, box.root() + QStringLiteral("/sub"));
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QStringLiteral("c.sti"));

    Select(f, {1}, 1);
    // Set again so that the result doesn't depend on what the change of selection did to the box.
    f.GenPath->setChecked(true);
    w.dialogs.clear();
    QString error;
    // The failure leaves Execute as an exception instead of a message box. It is caught here so
    // that its text can be compared; uncaught, it would end the test program.
    try {
        f.ExportFiles->Execute();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, QStringLiteral("Cannot create folder"));
    // The exception comes before the save dialog, so nothing at all was shown since the clear.
    QVERIFY(w.dialogs.calls().empty());
}

void BrowseTest::extractionProblemsAreReported() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();
    // A folder with this name makes it impossible to create a file at the same path.
    QDir().mkpath(out + QStringLiteral("/taken"));
    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    const MessageSpec noFile = ui::ErrorMessage(QStringLiteral("Невозможно создать файл"), QStringLiteral("Ошибка"));
    const MessageSpec noMemory =
        ui::ErrorMessage(QStringLiteral("Невозможно выделить память"), QStringLiteral("Ошибка"));

    // A folder where the file should go; then no memory for the entry. Both
    // rows are listed all the same.
    Select(f, {0}, 0);
    w.dialogs.answerFile(out + QStringLiteral("/taken"));
    w.dialogs.answer(ui::MessageButton::Ok);
    f.ExportFiles->Execute();
    // The entry holds 6 bytes, more than the limit of 2 allows, so the request for its memory
    // fails.
    engine::SetAllocationLimitForTesting(2);
    w.dialogs.answerFile(out + QStringLiteral("/mem.bin"));
    w.dialogs.answer(ui::MessageButton::Ok);
    f.ExportFiles->Execute();
    // The limit is lifted before the checks on purpose. A failing QCOMPARE returns from the
    // function at once, and the low limit would then stay in force for the tests that follow.
    engine::SetAllocationLimitForTesting(SIZE_MAX);
    QCOMPARE(w.dialogs.messages(), (std::vector<MessageSpec>{noFile, noMemory}));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/mem.bin")));
    // Both paths are recorded although neither export produced a file: the record shows what was
    // attempted.
    QCOMPARE(f.Session.ExtractedPaths, (QStringList{out + "/taken", out + "/mem.bin"}));
    QCOMPARE(f.ExtractedList->count(), 2);

    // The archive now holds fewer records than the list shows.
    test::MakeArchive(archive, {{"z.sti", "Z"}});
    w.dialogs.clear();
    Select(f, {0, 3}, 0);
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    w.dialogs.answer(ui::MessageButton::Ok);
    f.ExportFiles->Execute();
    // Row 3 would be the archive's only record now, which is not the entry
    // the person chose: it is not written under that entry's name, and the
    // export stops there.
    QCOMPARE(MessageTexts(w.dialogs),
             (QStringList{QStringLiteral("Невозможно извлечь «a.sti» из архива %1: архив повреждён или изменён после "
                                         "открытия.")
                              .arg(archive),
                          QStringLiteral("Архив %1 изменился после открытия: в строке 3 теперь «z.sti», а не "
                                         "«Привет.edt». Откройте его заново. Архив не изменён.")
                              .arg(archive)}));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/Привет.edt")));
    // The count goes from 2 to 3. Row 0 is listed although it could not be extracted, while row 3,
    // where the export stopped, is not.
    QCOMPARE(f.ExtractedList->count(), 3);

    // The archive is gone: one message saying which, nothing written or listed.
    QFile::remove(archive);
    w.dialogs.clear();
    Select(f, {1, 2}, 1);
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    w.dialogs.answer(ui::MessageButton::Ok);
    f.ExportFiles->Execute();
    // Two rows were selected, but the archive is opened once for the whole export, so there is one
    // message and not one for each row.
    QCOMPARE(w.dialogs.messages(),
             std::vector<MessageSpec>{ui::ErrorMessage(
                 QStringLiteral("Невозможно открыть архив %1. Файлы не извлечены.").arg(archive),
                 QStringLiteral("Ошибка"))});
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/b.edt")));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/c.sti")));
    // Here the failure comes before the first row, so unlike the cases above nothing is added.
    QCOMPARE(f.ExtractedList->count(), 3);
    QCOMPARE(f.Session.ExtractedPaths.size(), 3);
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void BrowseTest::unsafeNamesAreNotExported() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("top/arch/lib.slf"));
    // Seven names are refused and two accepted. The accepted ones stand between and after refused
    // ones, which shows that a refusal skips only its own row and the export goes on.
    const std::vector<EntrySpec> entries = {
        {"..\\..\\evil.sti", "E"}, {"\\abs.sti", "E"}, {"/abs2.sti", "E"}, {"C:\\drive.sti", "E"},
        {"ok.sti", "OK"},          {"a/../..", "E"},   {"dir\\", "E"},     {"sub\\..\\..\\up.sti", "E"},
        {"maps\\fine.edt", "F"},
    };
    test::MakeArchive(archive, entries);
    const QString out = QFileInfo(box.path(QStringLiteral("top/arch/out/x"))).absolutePath();
    const QStringList before = box.tree();

    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    f.FileList->selectAll();
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    // One reply for each refused name.
    for (int i = 0; i < 7; ++i) w.dialogs.answer(ui::MessageButton::Ok);
    f.ExportFiles->Execute();

    QStringList refused;
    for (const MessageSpec& m : w.dialogs.messages()) {
        QCOMPARE(m.title, QStringLiteral("Ошибка"));
        QCOMPARE(m.icon, ui::MessageIcon::Error);
        QVERIFY2(m.text.startsWith(QStringLiteral("Небезопасное имя в архиве: «")), qPrintable(m.text));
        // Cuts out the name between the quotation marks: first everything after the first opening
        // mark, then everything up to the first closing one.
        refused << m.text.section(u'«', 1).section(u'»', 0, 0);
    }
    QCOMPARE(refused, (QStringList{"..\\..\\evil.sti", "\\abs.sti", "/abs2.sti", "C:\\drive.sti", "a/../..", "dir\\",
                                   "sub\\..\\..\\up.sti"}));
    // Comparing the whole tree also finds files written outside the output folder. The new names
    // are sorted in, because the comparison goes by position.
    QStringList expected = before;
    expected << "top/arch/out/fine.edt" << "top/arch/out/ok.sti";
    expected.sort();
    QCOMPARE(box.tree(), expected);
    QCOMPARE(Texts(f.ExtractedList), (QStringList{"ok.sti", "maps\\fine.edt"}));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void BrowseTest::unsafeNamesGetNoFolders() {
    test::Sandbox box;
    // ExtractRoot is .../top/arch/lib/: these names would make folders in
    // .../escape, .../top/arch/made and (through the library path ".")
    // .../top/sub.
    const QString archive = box.path(QStringLiteral("top/arch/lib.slf"));
    test::MakeArchive(archive, {{"..\\..\\..\\escape\\x.sti", "E"}, {"sub\\..\\..\\made\\y.sti", "E"}});
    const QString dotted = box.path(QStringLiteral("top/arch/dotted.slf"));
    // The name itself passes the folder rule. Only the joined path climbs: the library path "."
    // directly followed by ".\sub" reads "..\sub". The check therefore has to cover the joined
    // text and not just the entry's name.
    test::MakeArchive(dotted, {{".\\sub\\x.sti", "E"}});
    test::SetLibraryPath(dotted, ".");
    const QString climbing = box.path(QStringLiteral("top/arch/climbing.slf"));
    test::MakeArchive(climbing, {{"x.sti", "X"}});
    test::SetLibraryPath(climbing, "..\\..\\");
    const QStringList before = box.tree();
    const QString arch = QFileInfo(archive).absolutePath();

    test::ShownWindow w;
    TForm1& f = *w.form;
    struct Case {
        QString archive;
        int row;
        QString name;
    };
    const Case cases[] = {
        {archive, 0, QStringLiteral("..\\..\\..\\escape\\x.sti")},
        {archive, 1, QStringLiteral("sub\\..\\..\\made\\y.sti")},
        {dotted, 0, QStringLiteral(".\\sub\\x.sti")},
    };
    for (const Case& c : cases) {
        OpenThroughDialog(w, c.archive);
        Select(f, {c.row}, c.row);
        f.GenPath->setChecked(true);
        // Clearing after the opening drops its dialog, so the counts below concern the export
        // alone.
        w.dialogs.clear();
        w.dialogs.answer(ui::MessageButton::Ok);
        // A refused folder doesn't stop the export: the message box comes first, and then the save
        // dialog, which is cancelled here.
        w.dialogs.answerFile(std::nullopt);
        f.ExportFiles->Execute();
        QCOMPARE(MessageTexts(w.dialogs).size(), 1);
        QVERIFY2(MessageTexts(w.dialogs).front().contains(u'«' + c.name + u'»'), qPrintable(c.name));
        // The dialog gets no starting folder. The refused one must not be passed on, and no
        // earlier export in this window has set another.
        QVERIFY(SaveDialogs(w.dialogs).back().initialDir.isEmpty());
        QVERIFY(w.dialogs.unexpected().isEmpty());
    }
    QCOMPARE(box.tree(), before);

    // A library path that climbs out is not used for ExtractRoot.
    OpenThroughDialog(w, climbing);
    // The document keeps the library path as it was read. Only the session refuses to build on it
    // and falls back to the archive's folder.
    QCOMPARE(f.Document->libraryPath(), std::string("..\\..\\"));
    QCOMPARE(f.Session.ExtractRoot, arch + u'/');
    // "x.sti" has no folders of its own, so GenPath comes down to ExtractRoot itself. It exists
    // already, and the export goes on without a message.
    f.GenPath->setChecked(true);
    w.dialogs.clear();
    w.dialogs.answerFile(std::nullopt);
    f.ExportFiles->Execute();
    QVERIFY(w.dialogs.messages().empty());
    QCOMPARE(SaveDialogs(w.dialogs).back().initialDir, arch);
}

// A folder of the entry's path that is a link to another folder: nothing is
// made through it, the box says which folder it is, and the dialog still
// comes, at no folder of the link's.
void BrowseTest::genPathMakesNoFolderThroughALink() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("data/maps.slf"));
    test::MakeArchive(archive, {{"sub\\deeper\\c.sti", "C"}});
    const QString data = QFileInfo(archive).absolutePath();
    const QString elsewhere = box.path(QStringLiteral("elsewhere/x"));
    // "maps" is a real folder and only "sub" below it becomes a link, so the link lies in the
    // middle of the path data/maps/sub/deeper.
    QDir().mkpath(data + QStringLiteral("/maps"));
    std::error_code ec;
    // The error code overload reports failure without throwing, so the test can be skipped where
    // links aren't allowed.
    std::filesystem::create_directory_symlink(test::Disk(QFileInfo(elsewhere).absolutePath()),
                                              test::Disk(data + QStringLiteral("/maps/sub")), ec);
    if (ec) QSKIP("no folder links can be made here (Windows without the right to make them)");
    // Taken after the link was made, so the comparison at the end shows only what the export did.
    // Following the link would add a "deeper" folder to the tree.
    const QStringList before = box.tree();

    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    f.GenPath->setChecked(true);
    w.dialogs.clear();
    w.dialogs.answer(ui::MessageButton::Ok);
    w.dialogs.answerFile(std::nullopt);
    f.ExportFiles->Execute();

    // The message names the link itself, not the deeper folder that was wanted, and gives the
    // archive's folder as the limit, not ExtractRoot.
    QCOMPARE(w.dialogs.messages(),
             std::vector<MessageSpec>{ui::ErrorMessage(
                 QStringLiteral("Папка %1 — ссылка, которая может вести за пределы %2. Папки через неё не созданы.")
                     .arg(QDir::toNativeSeparators(data + QStringLiteral("/maps/sub")),
                          QDir::toNativeSeparators(data)),
                 QStringLiteral("Ошибка"))});
    QCOMPARE(box.tree(), before);
    QCOMPARE(SaveDialogs(w.dialogs).size(), std::size_t(1));
    QVERIFY(SaveDialogs(w.dialogs).back().initialDir.isEmpty());
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QStringLiteral("c.sti"));
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

void BrowseTest::severalRowsWriteNothingThroughALink() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/maps.slf"));
    test::MakeArchive(archive, kThree);
    const QString out = QFileInfo(box.path(QStringLiteral("out/x"))).absolutePath();
    const QString precious = box.path(QStringLiteral("home/precious.txt"));
    test::WriteAll(precious, "keep me");
    QDir().mkpath(out);
    std::error_code ec;
    // The link has the name row 1 will get in the output folder. Opening that path for writing in
    // the ordinary way would overwrite the file in "home".
    std::filesystem::create_symlink(test::Disk(precious), test::Disk(out + QStringLiteral("/b.edt")), ec);
    if (ec) QSKIP("no links can be made here (Windows without the right to make them)");

    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    Select(f, {0, 1}, 0);
    w.dialogs.clear();
    w.dialogs.answerFile(out + QStringLiteral("/x.bin"));
    w.dialogs.answer(ui::MessageButton::Ok);
    f.ExportFiles->Execute();

    // Three results belong together: the file behind the link keeps its contents, the link isn't
    // replaced by a regular file, and row 0 is still exported.
    QCOMPARE(test::ReadAll(precious), QByteArray("keep me"));
    QVERIFY(QFileInfo(out + QStringLiteral("/b.edt")).isSymLink());
    QCOMPARE(test::ReadAll(out + QStringLiteral("/a.sti")), QByteArray("A-data"));
    QCOMPARE(w.dialogs.messages(),
             std::vector<MessageSpec>{ui::ErrorMessage(
                 QStringLiteral("Файл %1 — ссылка, которая может вести за пределы %2. Файл через неё не записан.")
                     .arg(out + QStringLiteral("/b.edt"), out),
                 QStringLiteral("Ошибка"))});
}

// ------------------------------------------------------------- contents

void BrowseTest::saveContentsWritesRawNamesWithCrLf() {
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("a/MAPS.SLF"));
    test::MakeArchive(archive, kThree);
    const QString empty = box.path(QStringLiteral("a/empty.slf"));
    test::MakeArchive(empty, {});
    const QString listing = box.path(QStringLiteral("lists/maps.txt"));
    // The old file is longer than the 38 bytes of the new list. If it weren't cut short on saving,
    // the rest of the "x" bytes would follow the names.
    test::WriteAll(listing, QByteArray(500, 'x'));

    test::ShownWindow w;
    TForm1& f = *w.form;
    OpenThroughDialog(w, archive);
    w.dialogs.answerFile(listing);
    f.SaveContent->Execute();
    // The suggestion is the archive's full path with the extension changed to "txt"; the capitals
    // of "MAPS" are kept.
    QCOMPARE(SaveDialogs(w.dialogs).back().fileName, QFileInfo(archive).absolutePath() + QStringLiteral("/MAPS.txt"));
    QCOMPARE(test::ReadAll(listing),
             QByteArray("a.sti\r\nmaps\\b.edt\r\nc.sti\r\n") + QByteArray::fromStdString(kCyrillicName) + "\r\n");

    OpenThroughDialog(w, empty);
    w.dialogs.answerFile(listing);
    f.SaveContent->Execute();
    // An empty result can't be told apart from no result by its bytes alone, so the existence of
    // the file is checked too. An archive without entries still gives a file, of zero length.
    QVERIFY(QFileInfo::exists(listing));
    QCOMPARE(test::ReadAll(listing), QByteArray());

    // Never over the open archive itself.
    const QByteArray emptyArchive = test::ReadAll(empty);
    w.dialogs.clear();
    // empty.slf is the archive opened last, so this choice would overwrite the one in use. It is
    // refused with a message, and the bytes read beforehand must still match.
    w.dialogs.answerFile(empty);
    w.dialogs.answer(ui::MessageButton::Ok);
    f.SaveContent->Execute();
    QCOMPARE(MessageTexts(w.dialogs),
             QStringList{QStringLiteral("Нельзя записать содержание поверх открытого архива %1.")
                             .arg(QFileInfo(empty).absoluteFilePath())});
    QCOMPARE(w.dialogs.messages().back().title, QStringLiteral("Ошибка"));
    QCOMPARE(test::ReadAll(empty), emptyArchive);

    // A file that cannot be created: the error box, through Ctrl+P.
    const QString nowhere = box.root() + QStringLiteral("/no/such/folder/list.txt");
    w.dialogs.clear();
    w.dialogs.answerFile(nowhere);
    w.dialogs.answer(ui::MessageButton::Ok);
    QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(MessageTexts(w.dialogs), QStringList{QStringLiteral("Cannot create file %1.").arg(nowhere)});
    QVERIFY(w.dialogs.unexpected().isEmpty());
}

// The window opens its first command-line argument as an archive; the
// arguments given to this test program (names of test functions, options)
// are for Qt Test only.
int main(int argc, char** argv) {
    test::SetUpTestProgram();
    // Qt's application classes take the count by reference and use it for as long as they live, so
    // it is a separate variable declared before the application. With a value of 1 only the
    // program's name is visible to the window.
    int appArgc = 1;
    app::Application app(appArgc, argv);
    BrowseTest test;
    // Gets the real arguments, so single tests can be chosen by name. The return value is the
    // number of failed tests, which makes 0 the exit code for success.
    return QTest::qExec(&test, argc, argv);
}

#include "browse_test.moc"
