// The list of extracted files: the full path of the selected row, and STI
// images and EDT texts opened in their editors by a double-click or Enter.
#include "ArchiveFixture.h"
#include "RecordingShell.h"
#include "UiTest.h"

#include <QApplication>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>

using namespace tarvelo;
using test::RecordingShell;
using ui::TForm1;

namespace {

using Calls = std::vector<RecordingShell::Call>;

// A row as an export leaves it: the entry's name and the path written.
void AddExtracted(TForm1& f, const QString& name, const QString& path) {
    f.ExtractedList->Add(name.toLatin1());  // the names here are ASCII
    // Row n of the list belongs to path n here, so both must grow together and in the same order.
    f.Session.ExtractedPaths << path;
}

// Mouse events go to the viewport, the widget that receives them in a scrolling list, and the
// row's rectangle is used in its coordinates.
void ClickRow(TForm1& f, int row, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(f.ExtractedList->viewport(), Qt::LeftButton, mods,
                      f.ExtractedList->RowRect(row).center());
}

void DoubleClickRow(TForm1& f, int row) {
    QTest::mouseDClick(f.ExtractedList->viewport(), Qt::LeftButton, {},
                       f.ExtractedList->RowRect(row).center());
}

// Chooses no row: the caller decides what is selected, which lets one test press Enter with
// nothing selected.
void PressEnter(TForm1& f) {
    f.ExtractedList->setFocus();
    QTest::keyClick(f.ExtractedList, Qt::Key_Return);
}

// A program that writes how many arguments it got and each of them on a
// line of its own into output.
QString ArgumentRecorder(const QString& folder, const QString& output) {
    // The blank in the program's own name is deliberate: a start that splits the program path at
    // blanks fails too.
    const QString path = folder + QStringLiteral("/record args");
    // The script writes to a .tmp file and renames it at the end, so a test waiting for the output
    // never reads it half written. The output path stands in single quotes in the script and so
    // must not contain one itself.
    test::WriteAll(path, QStringLiteral("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '%1.tmp'\n"
                                        "mv '%1.tmp' '%1'\n")
                             .arg(output)
                             .toUtf8());
    // Without the owner's execute permission the system would refuse to start the script.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

// Each test builds its own window, so rows and editor settings don't carry over. Where a test
// declares a RecordingShell, the starts are read from its calls; the last two tests have none and
// deal with the system itself.
class ExtractedTest : public QObject {
    Q_OBJECT

private slots:
    void extensionOfThePathWrittenPicksTheEditor_data();
    void extensionOfThePathWrittenPicksTheEditor();
    void selectingARowShowsItsPath();
    void editorRunsWhateverItsMenuItemShowsAndKeepsTheParameter();
    void enterOpensTheRowAndStillReachesTheList();
    void noRowSelectedShowsTheListIndexError();
    void emptyProgramPathFailsInTheErrorBox();
    void exportedPathWithBlanksReachesTheEditorAsOneArgument();
};

// The editor follows from what stands after the last dot in the file name of the written path, in
// upper or lower case. The name in the list has no say, as the rows where name and path differ
// show.
void ExtractedTest::extensionOfThePathWrittenPicksTheEditor_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("editor");  // "sti", "edt" or empty for none
    QTest::newRow("sti") << "a.sti" << "/out/a.sti" << "sti";
    QTest::newRow("upper case") << "B.STI" << "/out/B.STI" << "sti";
    QTest::newRow("edt in a folder of the archive") << "maps\\b.edt" << "/out/b.Edt" << "edt";
    QTest::newRow("written under another name") << "a.sti" << "/out/x.bin" << "";
    QTest::newRow("entry named otherwise") << "a.bin" << "/out/a.sti" << "sti";
    QTest::newRow("txt") << "a.txt" << "/out/a.txt" << "";
    QTest::newRow("no extension") << "sti" << "/out/sti" << "";
    // The part after the last dot is "bak", so the earlier ".sti" does not count.
    QTest::newRow("only the last dot counts") << "a.sti.bak" << "/out/a.sti.bak" << "";
    // The only dot belongs to the folder; searching the whole path for the last dot would find
    // "sti/a" here.
    QTest::newRow("a dot in the folder") << "a" << "/out.sti/a" << "";
}

void ExtractedTest::extensionOfThePathWrittenPicksTheEditor() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, editor);
    test::ShownWindow w;
    TForm1& f = *w.form;
    RecordingShell shell;
    f.RunSTI->SetFileName(QStringLiteral("/opt/sti-editor"));
    f.RunEDT->SetFileName(QStringLiteral("/opt/edt-editor"));
    // Puts another STI file in row 0, so that opening the wrong row shows up as a call with
    // /out/other.sti.
    AddExtracted(f, QStringLiteral("other.sti"), QStringLiteral("/out/other.sti"));
    AddExtracted(f, name, path);

    DoubleClickRow(f, 1);
    Calls expected;
    // For "edt" and /out/b.Edt this expects one call of /opt/edt-editor with that path, its case
    // kept. An empty editor leaves the list empty, so any start at all fails the test.
    if (!editor.isEmpty()) expected.push_back({"/opt/" + editor.toUtf8() + "-editor", path.toUtf8()});
    QCOMPARE(shell.calls, expected);
    QVERIFY(w.dialogs.calls().empty());
}

void ExtractedTest::selectingARowShowsItsPath() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    AddExtracted(f, QStringLiteral("a.sti"), QStringLiteral("/out/a.sti"));
    AddExtracted(f, QStringLiteral("maps\\b.edt"), QStringLiteral("/out/b.edt"));
    // Adding rows alone shows no path; it takes a selection.
    QVERIFY(f.DisplayFullPath->text().isEmpty());

    ClickRow(f, 1);
    QCOMPARE(f.DisplayFullPath->text(), QStringLiteral("/out/b.edt"));
    // Moves from row 1 to row 0, so the path has to follow the keyboard as well as the mouse.
    QTest::keyClick(f.ExtractedList, Qt::Key_Up);
    QCOMPARE(f.DisplayFullPath->text(), QStringLiteral("/out/a.sti"));
    // Taking the row out of the selection keeps the path last shown.
    ClickRow(f, 0, Qt::ControlModifier);
    // With nothing selected the row is -1, the same number the list index error reports below.
    QCOMPARE(f.ExtractedListCurrentRow(), -1);
    QCOMPARE(f.DisplayFullPath->text(), QStringLiteral("/out/a.sti"));
}

void ExtractedTest::editorRunsWhateverItsMenuItemShowsAndKeepsTheParameter() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    RecordingShell shell;
    f.RunSTI->SetFileName(QStringLiteral("/opt/sti-editor"));
    // The menu item is still disabled here, yet the double-click below must start the editor:
    // opening a row does not depend on the item's state.
    QVERIFY(!f.MI_RunSTI->isEnabled());
    const QString path = QStringLiteral("/my files/a.sti");
    AddExtracted(f, QStringLiteral("a.sti"), path);
    ClickRow(f, 0);
    DoubleClickRow(f, 0);
    QCOMPARE(shell.calls, (Calls{{"/opt/sti-editor", "/my files/a.sti"}}));  // no quotes added

    // The parameter text stays: the menu item opens the same file again.
    QCOMPARE(f.RunSTI->Parameters(), path);
    // Enabled by hand, since trigger() does nothing on a disabled action.
    f.MI_RunSTI->setEnabled(true);
    f.MI_RunSTI->trigger();
    QCOMPARE(shell.calls.size(), std::size_t(2));
    QCOMPARE(shell.calls.back(), shell.calls.front());
}

void ExtractedTest::enterOpensTheRowAndStillReachesTheList() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    RecordingShell shell;
    f.RunEDT->SetFileName(QStringLiteral("/opt/edt-editor"));
    AddExtracted(f, QStringLiteral("a.sti"), QStringLiteral("/out/a.sti"));
    AddExtracted(f, QStringLiteral("b.edt"), QStringLiteral("/out/b.edt"));
    ClickRow(f, 1);
    // Set up after the click, so it counts only what Enter causes. One signal shows that opening
    // the editor did not keep the key from the list.
    QSignalSpy activated(f.ExtractedList, &ui::ListBox::activated);
    PressEnter(f);
    QCOMPARE(shell.calls, (Calls{{"/opt/edt-editor", "/out/b.edt"}}));
    QCOMPARE(activated.count(), 1);

    // Other keys do their usual work on the list and open nothing.
    QTest::keyClick(f.ExtractedList, Qt::Key_Up);
    // Up still moves the current row from 1 to 0, and the call count below stays at the one start
    // made by Enter.
    QCOMPARE(f.ExtractedListCurrentRow(), 0);
    QTest::keyClick(f.ExtractedList, Qt::Key_Space);
    QCOMPARE(shell.calls.size(), std::size_t(1));
}

void ExtractedTest::noRowSelectedShowsTheListIndexError() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    RecordingShell shell;
    // With an editor set, the empty call list at the end is due to the missing row and not to a
    // missing program.
    f.RunSTI->SetFileName(QStringLiteral("/opt/sti-editor"));
    AddExtracted(f, QStringLiteral("a.sti"), QStringLiteral("/out/a.sti"));

    // Each failing action asks for one box, so one answer is queued before each of them.
    w.dialogs.answer(ui::MessageButton::Ok);
    PressEnter(f);
    w.dialogs.answer(ui::MessageButton::Ok);
    QTest::mouseDClick(f.ExtractedList->viewport(), Qt::LeftButton, {}, QPoint(5, 200));  // below the rows
    const auto boxes = w.dialogs.messages();
    QCOMPARE(boxes.size(), std::size_t(2));
    for (const ui::MessageSpec& box : boxes) {
        QCOMPARE(box.title, QStringLiteral("Tarvelo"));
        // The text ends in ")", which sorts below the full stop, so the error box adds none.
        QCOMPARE(box.text, QStringLiteral("List index out of bounds (-1)"));
    }
    QVERIFY(shell.calls.empty());
    QVERIFY(f.DisplayFullPath->text().isEmpty());
}

void ExtractedTest::emptyProgramPathFailsInTheErrorBox() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    // RunEDT has no program: the system's refusal is shown, nothing starts.
    AddExtracted(f, QStringLiteral("b.edt"), QStringLiteral("/out/b.edt"));
    ClickRow(f, 0);
    w.dialogs.answer(ui::MessageButton::Ok);
    DoubleClickRow(f, 0);
    QCOMPARE(w.dialogs.messages().size(), std::size_t(1));
    // The reason comes from the system's own wording, not from a fixed text, with the error box's
    // full stop added.
    QCOMPARE(w.dialogs.messages().front().text, test::SystemText(test::kFileNotFound) + u'.');
    QVERIFY(f.isVisible());
}

// Runs the whole way with a real program: open an archive, export an entry, select its row and
// double-click it, then read back what the program received.
void ExtractedTest::exportedPathWithBlanksReachesTheEditorAsOneArgument() {
#ifdef _WIN32
    QSKIP("the recording editor is a shell script; on Windows the one argument is checked by the file "
          "layer's tests with their own helper program");
#endif
    test::Sandbox box;
    const QString archive = box.path(QStringLiteral("game/maps.slf"));
    test::MakeArchive(archive, {{"tiles\\grass.sti", "STI-bytes"}, {"b.edt", "EDT"}});
    const QString output = box.path(QStringLiteral("args.txt"));
    const QString editor = ArgumentRecorder(box.root(), output);

    test::ShownWindow w;
    TForm1& f = *w.form;
    f.RunSTI->SetFileName(editor);
    // Queued before Execute, because the file dialog is asked for during that call; the export
    // below works the same way.
    w.dialogs.answerFile(archive);
    f.OpenSLFFile->Execute();
    QCOMPARE(f.FileList->count(), 2);
    // Export the first entry into a folder with blanks and a quote.
    const QString target = box.path(QStringLiteral("my 'out' files/grass copy.sti"));
    w.dialogs.answerFile(target);
    f.ExportFiles->Execute();
    QCOMPARE(test::ReadAll(target), QByteArray("STI-bytes"));

    ClickRow(f, 0);
    // The export added the row and its path itself; this test never calls AddExtracted.
    QCOMPARE(f.DisplayFullPath->text(), target);
    DoubleClickRow(f, 0);
    QFile recorded(output);
    // The editor runs as a separate process, so its file appears some time later. The wait ends as
    // soon as it exists and gives up after 200 steps of 25 ms, 5 seconds, when the open below
    // fails.
    for (int i = 0; i < 200 && !recorded.exists(); ++i) QTest::qWait(25);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    // The script writes the argument count first, then each argument on its own line. A path split
    // at its blanks would give a count of at least 4 instead of 1, and lost or added quotes would
    // change the second line.
    QCOMPARE(QString::fromUtf8(recorded.readAll()), QStringLiteral("1\n") + target + u'\n');
    QVERIFY(w.dialogs.messages().empty());
}

TARVELO_UI_TEST_MAIN(ExtractedTest)
#include "extracted_test.moc"
