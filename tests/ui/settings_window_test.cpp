// The settings step of the window's creation, the editor choice kept in the
// settings file across a restart, the user's folder for an installed
// program, and the manual on F1.
#include "ArchiveFixture.h"
#include "RecordingShell.h"
#include "UiTest.h"

#include <QApplication>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace tarvelo;
using test::ReadAll;
using test::WriteAll;
using ui::TForm1;

namespace {

// The exact bytes a settings file holds right after it is created: header, blank line and section,
// each ended by CR LF. A first choice is appended straight after the last CR LF, which the
// installed-program test relies on.
const QByteArray kNewFile = "Tarvelo: CONFIGURATION FILE\r\n\r\n[Tools]\r\n";

// Only a path: no program file is created there. The window takes its folder from it, and looks
// there for the settings file and the manual.
QString ProgramIn(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("tarvelo")); }
QString SettingsIn(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("tarvelo.ini")); }

// Stands for "the creation handler ran to its end": the colour is still unset when reading the
// settings file fails.
bool HasWindowColour(const TForm1& f) { return f.palette().color(QPalette::Window) == QColor(231, 234, 241); }

// The key goes to whatever has the focus, so a window must be shown first.
void PressF1() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1); }

// Confirms path in the dialog of a choice action.
void Choose(test::ShownWindow& w, ui::FileDialogAction* action, const QString& path) {
    // The answer is laid down before Execute, because the dialog opens and is answered inside that
    // call.
    w.dialogs.answerFile(path);
    action->Execute();
}

}  // namespace

// Each test brings up a whole window on a program path and checks what its creation read or wrote.
// Files that should be found at the start must therefore be in place before the ShownWindow is
// constructed.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesTheFileAndArmsNothing();
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row, with a fresh folder and window each time.
    void keyLinesArmTheEditors_data();
    void keyLinesArmTheEditors();
    void emptyValueEnablesTheItemUntilTheFileMenuDrops();
    void unreadableFileShowsOneBoxAndTheWindowStillOpens();
    void choicesTakeEffectAndSurviveARestart();
    void failedSaveIsShownAndTheChoiceStillHolds();
    void installedProgramKeepsItsSettingsInTheUserFolder();
    void manualOpensThroughTheShellOrSaysItIsMissing();
};

void SettingsWindowTest::firstStartCreatesTheFileAndArmsNothing() {
    QTemporaryDir dir;
    test::ShownWindow w(ProgramIn(dir));
    TForm1& f = *w.form;
    QCOMPARE(ReadAll(SettingsIn(dir)), kNewFile);
    // The lines in memory match the file just written, so a later choice can be saved without
    // reading the file again.
    QCOMPARE(f.Session.Settings, settings::NewFileLines());
    QCOMPARE(f.Session.ProgramDir, dir.path());
    QCOMPARE(f.Session.SettingsPath, SettingsIn(dir));
    QCOMPARE(test::Slashed(f.Manual->FileName()), dir.filePath(QStringLiteral("SLFManual.chm")));
    QVERIFY(!f.MI_RunSTI->isEnabled());
    QVERIFY(!f.MI_RunEDT->isEnabled());
    QVERIFY(f.RunSTI->FileName().isEmpty());
    QVERIFY(f.RunEDT->FileName().isEmpty());
    QVERIFY(HasWindowColour(f));
    QVERIFY(w.dialogs.calls().empty());
}

void SettingsWindowTest::keyLinesArmTheEditors_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("sti");  // program path of RunSTI, "-" when MI_RunSTI stays disabled
    QTest::addColumn<QByteArray>("edt");
    QTest::newRow("both keys") << QByteArray("[Tools]\r\nSTI=/opt/sti ed\r\nEDT=/usr/bin/edt\r\n")
                               << QByteArray("/opt/sti ed") << QByteArray("/usr/bin/edt");
    // Keys match in either case, and a bare LF ends a line. No [Tools] section is needed.
    QTest::newRow("lower-case key") << QByteArray("sti=/opt/ed\n") << QByteArray("/opt/ed") << QByteArray("-");
    // The key must touch the equals sign: "STI " is not STI, so only EDT is found.
    QTest::newRow("blank before =") << QByteArray("STI =/opt/ed\nEDT=/e\n") << QByteArray("-") << QByteArray("/e");
    // A lone CR ends a line too, and of two equal keys the first one counts.
    QTest::newRow("first of two") << QByteArray("STI=/first\rSTI=/second\r") << QByteArray("/first")
                                  << QByteArray("-");
    // The line is split at its first equals sign, so the value "/opt/a=b" stays whole.
    QTest::newRow("value with =") << QByteArray("EDT=/opt/a=b\n") << QByteArray("-") << QByteArray("/opt/a=b");
    // The literal is split before "d" because a hex escape takes in every hex digit that follows
    // it.
    QTest::newRow("bytes that are no UTF-8") << QByteArray("STI=/opt/r\xe9" "d\r\n") << QByteArray("/opt/r\xe9" "d")
                                             << QByteArray("-");
    // The length is given because a plain literal would be cut at the zero byte: 8 bytes for the
    // EDT line, 1 for the zero, 8 for the STI line, 17 in all. The STI line behind the zero is not
    // seen.
    QTest::newRow("zero byte ends the text") << QByteArray("EDT=/e\r\n\0STI=/s\r\n", 17) << QByteArray("-")
                                             << QByteArray("/e");
    QTest::newRow("no keys") << QByteArray("Tarvelo: CONFIGURATION FILE\r\n") << QByteArray("-") << QByteArray("-");
}

void SettingsWindowTest::keyLinesArmTheEditors() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sti);
    QFETCH(QByteArray, edt);
    QTemporaryDir dir;
    WriteAll(SettingsIn(dir), file);
    test::ShownWindow w(ProgramIn(dir));
    TForm1& f = *w.form;
    QCOMPARE(f.MI_RunSTI->isEnabled(), sti != "-");
    // Compared as native bytes, so that the row with a byte that is no UTF-8 is checked without
    // any decoding.
    QCOMPARE(f.RunSTI->NativeFileName(), sti == "-" ? QByteArray() : sti);
    QCOMPARE(f.MI_RunEDT->isEnabled(), edt != "-");
    QCOMPARE(f.RunEDT->NativeFileName(), edt == "-" ? QByteArray() : edt);
    QCOMPARE(ReadAll(SettingsIn(dir)), file);  // reading never writes
    QVERIFY(HasWindowColour(f));
}

void SettingsWindowTest::emptyValueEnablesTheItemUntilTheFileMenuDrops() {
    QTemporaryDir dir;
    WriteAll(SettingsIn(dir), "STI=\r\n");
    test::ShownWindow w(ProgramIn(dir));
    TForm1& f = *w.form;
    // At creation the presence of the key is enough to enable the item, even with nothing after
    // the equals sign.
    QVERIFY(f.MI_RunSTI->isEnabled());
    QVERIFY(f.RunSTI->FileName().isEmpty());
    // Dropping the menu works the state out again, this time from the action's file name, which is
    // empty here.
    f.N1->popup(f.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(f.N1));
    QVERIFY(!f.MI_RunSTI->isEnabled());
    f.N1->close();
}

void SettingsWindowTest::unreadableFileShowsOneBoxAndTheWindowStillOpens() {
#ifdef _WIN32
    QSKIP("Windows has no named pipe that lies in a folder under a file's name");
#else
    QTemporaryDir dir;
    // A named pipe under the settings file's name: it cannot be opened (and
    // must not hang the start).
    QVERIFY(::mkfifo(QFile::encodeName(SettingsIn(dir)).constData(), 0600) == 0);
    test::ShownWindow w(ProgramIn(dir));
    TForm1& f = *w.form;
    const auto boxes = w.dialogs.messages();
    // The count comes first: a failed QCOMPARE leaves the test, so front() is never called on an
    // empty list.
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes.front().title, QStringLiteral("Tarvelo"));
    QCOMPARE(boxes.front().text, QStringLiteral("Cannot open file ") + SettingsIn(dir) + u'.');
    QVERIFY(f.isVisible());
    QVERIFY(!HasWindowColour(f));  // the rest of the creation handler is skipped
    QVERIFY(!f.MI_RunSTI->isEnabled());
    // After a failed open the lines stay empty; those of a new file are not put in their place.
    QVERIFY(f.Session.Settings.empty());
    // The manual's path was set before the file was tried.
    QCOMPARE(test::Slashed(f.Manual->FileName()), dir.filePath(QStringLiteral("SLFManual.chm")));
#endif
}

void SettingsWindowTest::choicesTakeEffectAndSurviveARestart() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("my editors")));
    const QString first = dir.filePath(QStringLiteral("my editors/sti-old"));
    // The blanks and the equals sign in the name must come back unchanged after the restart.
    const QString second = dir.filePath(QStringLiteral("my editors/sti = new"));
    const QString edt = dir.filePath(QStringLiteral("my editors/edt"));
    // The user's own lines and line ends, and an old lower-case key.
    const QByteArray mine = "; my notes\n[Tools]\nsti=/old\nEDT2=/not a key\n";
    WriteAll(SettingsIn(dir), mine);
    {
        // The block ends this window before the file is compared and a second window reads it.
        test::ShownWindow w(ProgramIn(dir));
        TForm1& f = *w.form;
        // Records the calls to the shell, so the editors, which are never created on disk, need
        // not run.
        test::RecordingShell shell;
        QCOMPARE(f.RunSTI->FileName(), QStringLiteral("/old"));

        Choose(w, f.ChoiseSTI, first);
        // A second choice replaces the line of the first instead of adding another STI line.
        Choose(w, f.ChoiseSTI, second);
        QCOMPARE(f.RunSTI->FileName(), second);
        QVERIFY(f.MI_RunSTI->isEnabled());
        QVERIFY(!f.MI_RunEDT->isEnabled());
        Choose(w, f.ChoiseEDT, edt);
        QVERIFY(f.MI_RunEDT->isEnabled());
        // The old "sti=/old" is rewritten in its place with an upper-case key, while EDT, which
        // had no line, goes to the end. The extra parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        QCOMPARE(f.Session.Settings, (settings::Lines{"; my notes", "[Tools]", "STI=" + second.toStdString(),
                                                      "EDT2=/not a key", "EDT=" + edt.toStdString()}));
        QVERIFY(w.dialogs.messages().empty());

        // The choice is in use at once: the menu item runs the new editor.
        f.MI_RunEDT->trigger();
        QCOMPARE(shell.calls.size(), std::size_t(1));
        QCOMPARE(shell.calls.front().target, settings::NativeText(edt));
    }
    // The replaced line keeps its own LF, and the added line gets CR LF, so a file may end up with
    // both kinds.
    QCOMPARE(ReadAll(SettingsIn(dir)),
             "; my notes\n[Tools]\nSTI=" + settings::NativeText(second) + "\nEDT2=/not a key\nEDT=" + settings::NativeText(edt) +
                 "\r\n");
    // Saving leaves no helper file beside the settings file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tarvelo.ini")});

    test::ShownWindow again(ProgramIn(dir));
    QCOMPARE(again.form->RunSTI->FileName(), second);
    QCOMPARE(again.form->RunEDT->FileName(), edt);
    QVERIFY(again.form->MI_RunSTI->isEnabled());
    QVERIFY(again.form->MI_RunEDT->isEnabled());
}

void SettingsWindowTest::failedSaveIsShownAndTheChoiceStillHolds() {
    QTemporaryDir dir;
    // The window starts with a good file, so that only the later save can fail.
    test::ShownWindow w(ProgramIn(dir));
    TForm1& f = *w.form;
    // The settings file gives way to a folder of the same name: no file can
    // take its place.
    QVERIFY(QFile::remove(SettingsIn(dir)));
    QVERIFY(QDir().mkdir(SettingsIn(dir)));

    const QString editor = dir.filePath(QStringLiteral("edt"));
    // Two answers are needed: the file for the dialog, then Ok for the error box that follows the
    // failed save.
    w.dialogs.answerFile(editor);
    w.dialogs.answer(ui::MessageButton::Ok);
    // Through the menu, as a user chooses it: the error reaches the error box.
    f.N12->popup(f.mapToGlobal(QPoint(0, 0)));
    // The click below is aimed by the item's place in the menu, so the menu has to be on screen.
    QVERIFY(QTest::qWaitForWindowExposed(f.N12));
    QTest::mouseClick(f.N12, Qt::LeftButton, {}, f.N12->actionGeometry(f.EDT2).center());
    // Waits, since the box may come up only after the click has returned.
    QTRY_COMPARE(w.dialogs.messages().size(), std::size_t(1));
    const ui::MessageSpec box = w.dialogs.messages().front();
    QCOMPARE(box.title, QStringLiteral("Tarvelo"));
    // Only the start is compared: what follows the colon is not fixed here.
    QVERIFY2(box.text.startsWith(QStringLiteral("Не удалось сохранить настройки в файл ") + SettingsIn(dir) + u':'),
             qPrintable(box.text));
    // The action takes the new editor although saving failed, so the choice holds while this
    // window is open.
    QCOMPARE(f.RunEDT->FileName(), editor);
    QVERIFY(f.MI_RunEDT->isEnabled());
    // The failed save neither removes the folder standing in its way nor leaves a half-written
    // file behind.
    QVERIFY(QFileInfo(SettingsIn(dir)).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void SettingsWindowTest::installedProgramKeepsItsSettingsInTheUserFolder() {
#ifdef _WIN32
    QSKIP("needs a folder that refuses a file even to its owner, which Wine's drives do not have; "
          "settings_tests covers the user's folder on Windows");
#else
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Set before the window is made, because the settings path is settled during creation.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString userFile = config.filePath(QStringLiteral("tarvelo/tarvelo.ini"));
    // A system folder that takes no file, even from root.
    const QString installed = QStringLiteral("/sys/tarvelo");
    // A settings file beside the program would defeat the test, which needs that place to be empty
    // as well as closed to new files.
    QVERIFY(!QFile::exists(QStringLiteral("/sys/tarvelo.ini")));
    {
        test::ShownWindow w(installed);
        TForm1& f = *w.form;
        QVERIFY(w.dialogs.messages().empty());
        // The temporary folder starts empty, so the "tarvelo" folder in it is made along with the
        // file.
        QCOMPARE(f.Session.SettingsPath, userFile);
        QCOMPARE(ReadAll(userFile), kNewFile);
        // Only the settings move to the user's folder; the program's own folder stays the one it
        // was started from.
        QCOMPARE(f.Session.ProgramDir, QStringLiteral("/sys"));
        QVERIFY(HasWindowColour(f));
        Choose(w, f.ChoiseSTI, config.filePath(QStringLiteral("sti")));
    }
    QCOMPARE(ReadAll(userFile), kNewFile + "STI=" + QFile::encodeName(config.filePath(QStringLiteral("sti"))) + "\r\n");
    {
        // The second start finds the user's file again and reads the choice from it.
        test::ShownWindow w(installed);
        QCOMPARE(w.form->RunSTI->FileName(), config.filePath(QStringLiteral("sti")));
        QVERIFY(w.dialogs.messages().empty());
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
#endif
}

void SettingsWindowTest::manualOpensThroughTheShellOrSaysItIsMissing() {
    QTemporaryDir dir;
    test::ShownWindow w(ProgramIn(dir));
    test::RecordingShell shell;

    w.dialogs.answer(ui::MessageButton::Ok);
    PressF1();
    QCOMPARE(w.dialogs.messages(),
             std::vector<ui::MessageSpec>{ui::ErrorMessage(QStringLiteral("Не нашёл файла SLFManual.chm"),
                                                           QStringLiteral("Ошибочка!"))});
    QVERIFY(shell.calls.empty());

    const QString manual = dir.filePath(QStringLiteral("SLFManual.chm"));
    // The manual appears while the window is already open: its presence is checked on each F1, not
    // once at the start.
    WriteAll(manual, "ITSF");
    // Drops the record of the first box, so the empty call list below speaks for this key press
    // alone.
    w.dialogs.clear();
    PressF1();
    QVERIFY(w.dialogs.calls().empty());
    QCOMPARE(shell.calls.size(), std::size_t(1));
    QCOMPARE(test::Slashed(settings::FromNativeText(shell.calls.front().target)), manual);
    QCOMPARE(shell.calls.front().parameters, QByteArray());

    // A viewer that cannot be started: the system's text in the error box.
    shell.failWith = ENOENT;
    w.dialogs.answer(ui::MessageButton::Ok);
    PressF1();
    QCOMPARE(w.dialogs.messages().size(), std::size_t(1));
    QCOMPARE(w.dialogs.messages().front().text, test::SystemText(ENOENT) + u'.');
}

// The class is declared in a .cpp file, so its moc code has to be included below, after the class
// is complete.
TARVELO_UI_TEST_MAIN(SettingsWindowTest)
#include "settings_window_test.moc"
