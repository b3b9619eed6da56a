// The action layer: file actions with their before and accept handlers, the
// working folder after a confirmed dialog, run-file actions started through
// the shell, and the dialog filter as Qt reads it.
#include "UiTest.h"

#include "platform/shell.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <stdexcept>

using namespace tarvelo;
using ui::FileDialogAction;
using ui::ScriptedDialogs;

namespace {

// A program that writes how many arguments it got, and each of them on a
// line of its own, into the file named by its first line of code.
QString ArgumentRecorder(const QTemporaryDir& dir, const QString& output) {
    // The blank in the file name matters: a start that split the program path at blanks would look
    // for a program called "record" and not find this one.
    const QString path = dir.filePath(QStringLiteral("record args.sh"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    // The script fills "$out.tmp" first and then renames it, so the output file appears under its
    // own name only when complete. WaitForFile relies on that, since it reads the file as soon as
    // it exists. The output path stands between single quotes, so it must not contain one itself.
    f.write(QStringLiteral("#!/bin/sh\nout='%1'\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.tmp\"\n"
                           "mv \"$out.tmp\" \"$out\"\n")
                .arg(output)
                .toUtf8());
    // Closed before the mode is changed and the script is run: the text has to be on disk by then,
    // and Linux refuses to execute a file that is still open for writing.
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Gives the started program up to 200 x 25 ms = 5 seconds, with the event loop running meanwhile.
// If the file never appears, the open fails and the null string returned makes the caller's
// comparison fail instead of hanging the test.
QString WaitForFile(const QString& path) {
    QFile f(path);
    for (int i = 0; i < 200 && !f.exists(); ++i) QTest::qWait(25);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace

class ActionsTest : public QObject {
    Q_OBJECT

private slots:
    // The working folder belongs to the whole process and a confirmed dialog changes it. It is
    // noted before each test and put back after it, so that no test starts in a temporary folder
    // that an earlier one has already removed.
    void init() { start_ = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(start_); }

    void confirmedDialogSetsNameAndWorkingFolderThenAccepts();
    void cancelledDialogAcceptsNothingAndKeepsTheFolder();
    void failingBeforeHandlerShowsNoDialog();
    void linkedButtonRunsItsActionOnlyWhileEnabled();
    void runFileStartsTheProgramWithOneArgument();
    void runFileFailureCarriesTheSystemText();
    void runFileFailureFromTheMenuEndsInTheErrorBox();
    void filterIsGivenToQtInItsOwnForm();

private:
    QString start_;
};

void ActionsTest::confirmedDialogSetsNameAndWorkingFolderThenAccepts() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out sub")));
    const QString chosen = dir.filePath(QStringLiteral("out sub/x.bin"));

    ScriptedDialogs dialogs;
    FileDialogAction action(FileDialogAction::Kind::SaveAs, dialogs);
    QStringList order;
    // The name set here must already be in the dialog that is recorded, which shows that this
    // handler runs before the dialog comes up. Accept later sees the chosen path instead, so the
    // answer is stored before Accept runs.
    action.BeforeExecute = [&] {
        order << QStringLiteral("before");
        action.Dialog().fileName = QStringLiteral("NewSLF");
    };
    action.Accept = [&] { order << QStringLiteral("accept ") + action.Dialog().fileName; };
    dialogs.answerFile(chosen);
    action.Execute();

    QCOMPARE(order, QStringList({QStringLiteral("before"), QStringLiteral("accept ") + chosen}));
    QCOMPARE(dialogs.calls().size(), std::size_t(1));
    QCOMPARE(dialogs.calls().front().kind, ScriptedDialogs::Kind::SaveFile);
    QCOMPARE(dialogs.calls().front().dialog.fileName, QStringLiteral("NewSLF"));
    // The system reports the working folder with links resolved, so the expected path is made
    // canonical too. Otherwise a temporary folder reached through a link would compare unequal.
    QCOMPARE(QDir::currentPath(), QDir(dir.filePath(QStringLiteral("out sub"))).canonicalPath());
    // The name stays for the next run.
    dialogs.answerFile(std::nullopt);
    // Without this the handler would write "NewSLF" over the name again, and the second dialog
    // could not show that the chosen path was kept.
    action.BeforeExecute = nullptr;
    action.Execute();
    QCOMPARE(dialogs.calls().back().dialog.fileName, chosen);
}

void ActionsTest::cancelledDialogAcceptsNothingAndKeepsTheFolder() {
    ScriptedDialogs dialogs;
    FileDialogAction action(FileDialogAction::Kind::Open, dialogs);
    action.Dialog().fileName = QStringLiteral("/somewhere/a.slf");
    int accepted = 0;
    action.Accept = [&] { ++accepted; };
    dialogs.answerFile(std::nullopt);
    action.Execute();
    QCOMPARE(accepted, 0);
    QCOMPARE(action.Dialog().fileName, QStringLiteral("/somewhere/a.slf"));
    QCOMPARE(QDir::currentPath(), start_);
    QCOMPARE(dialogs.calls().front().kind, ScriptedDialogs::Kind::OpenFile);
}

void ActionsTest::failingBeforeHandlerShowsNoDialog() {
    ScriptedDialogs dialogs;
    FileDialogAction action(FileDialogAction::Kind::SaveAs, dialogs);
    int accepted = 0;
    action.BeforeExecute = [] { throw ui::ListIndexError(-1); };
    action.Accept = [&] { ++accepted; };
    // The handler's exception leaves Execute and reaches the caller. Neither the dialog nor Accept
    // comes after it, so a handler can stop an action by throwing.
    QVERIFY_THROWS_EXCEPTION(ui::ListIndexError, action.Execute());
    QVERIFY(dialogs.calls().empty());
    QCOMPARE(accepted, 0);
}

void ActionsTest::linkedButtonRunsItsActionOnlyWhileEnabled() {
    test::ShownWindow w;
    ui::TForm1& f = *w.form;
    w.dialogs.answerFile(std::nullopt);
    QTest::mouseClick(f.OpenBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    // The default extension tells which action the button ran: this is the dialog for opening
    // archives. The add dialog further down is told apart by its empty filter.
    QCOMPARE(w.dialogs.calls().front().dialog.defaultExt, QStringLiteral("*.SLF"));

    QTest::mouseClick(f.AddBn, Qt::LeftButton);  // disabled
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    // No archive is open here. Enabling the group directly is enough to make the same click run
    // the add action.
    f.EnableArchiveReadyGroup();
    w.dialogs.answerFile(std::nullopt);
    QTest::mouseClick(f.AddBn, Qt::LeftButton);
    QCOMPARE(w.dialogs.calls().size(), std::size_t(2));
    QCOMPARE(w.dialogs.calls().back().kind, ScriptedDialogs::Kind::OpenFile);
    QCOMPARE(w.dialogs.calls().back().dialog.filter, QString());

    QTest::mouseClick(f.ExitBn, Qt::LeftButton);
    QVERIFY(!f.isVisible());
}

void ActionsTest::runFileStartsTheProgramWithOneArgument() {
#ifdef _WIN32
    QSKIP("the recording program is a shell script; on Windows the one argument is checked by the file "
          "layer's tests with their own helper program");
#endif
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("args.txt"));
    const QString program = ArgumentRecorder(dir, output);
    QVERIFY(!program.isEmpty());

    ui::RunFileAction run;
    run.SetFileName(program);
    // Blanks, quotes and shell characters reach the program untouched, as one argument.
    const QString parameter = QStringLiteral("/my files/a b.sti \"q\" 'p' $HOME;`x`");
    run.SetParameters(parameter);
    run.Execute();
    QCOMPARE(WaitForFile(output), QStringLiteral("1\n") + parameter + QLatin1Char('\n'));

    // No parameter text: no argument at all.
    QFile::remove(output);
    run.SetParameters({});
    run.Execute();
    // The first run's output was removed before this start, so the 0 read here can only come from
    // the second run.
    QCOMPARE(WaitForFile(output), QStringLiteral("0\n"));
}

void ActionsTest::runFileFailureCarriesTheSystemText() {
    ui::RunFileAction run;
    // The folder is missing as well as the file, hence kPathNotFound: 3 on Windows, where a
    // missing file alone would give 2, and ENOENT elsewhere for both.
    run.SetFileName(QStringLiteral("/nonexistent/editor"));
    run.SetParameters(QStringLiteral("/tmp/a.sti"));
    try {
        run.Execute();
        QFAIL("a missing program was started");
    } catch (const platform::ShellError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), test::SystemText(test::kPathNotFound));
        QCOMPARE(e.systemError(), test::kPathNotFound);
    }

    // An empty program path fails the same way instead of starting anything.
    run.SetFileName({});
    QVERIFY_THROWS_EXCEPTION(platform::ShellError, run.Execute());

#ifndef _WIN32
    // A file that is not executable is refused, not handed to a shell.
    // (Windows hands any file to its shell: a document opens in its viewer.)
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("plain.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A file newly created this way gets no execute permission, which is what leads to EACCES
    // below.
    f.close();
    run.SetFileName(text);
    try {
        run.Execute();
        QFAIL("a plain file was run as a program");
    } catch (const platform::ShellError& e) {
        QCOMPARE(e.systemError(), EACCES);
    }
#endif
}

void ActionsTest::runFileFailureFromTheMenuEndsInTheErrorBox() {
    test::ShownWindow w;
    ui::TForm1& f = *w.form;
    f.RunSTI->SetFileName(QStringLiteral("/nonexistent/editor"));
    // The item is enabled by hand, as nothing has been extracted that would give it a file to run.
    // The click has to go through the shown menu: an exception from a direct Execute would reach
    // the test and not the application's error box.
    f.MI_RunSTI->setEnabled(true);
    f.N1->popup(f.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(f.N1));
    w.dialogs.answer(ui::MessageButton::Ok);
    QTest::mouseClick(f.N1, Qt::LeftButton, {}, f.N1->actionGeometry(f.MI_RunSTI).center());
    QTRY_COMPARE(w.dialogs.messages().size(), std::size_t(1));
    const ui::MessageSpec box = w.dialogs.messages().front();
    QCOMPARE(box.title, QStringLiteral("Tarvelo"));
    // The error box ends the system's text with a full stop, which the exception's own text in the
    // test above does not have.
    QCOMPARE(box.text, test::SystemText(test::kPathNotFound) + QLatin1Char('.'));
    QCOMPARE(box.icon, ui::MessageIcon::Error);
    QVERIFY(f.isVisible());
}

void ActionsTest::filterIsGivenToQtInItsOwnForm() {
    // Qt expects the patterns in brackets after the label, separated by blanks. A label that
    // already names its pattern is kept as it is, not given a second bracket; "Images|*.sti;*.pcx"
    // becomes "Images (*.sti *.pcx)".
    QCOMPARE(ui::QtNameFilters(QStringLiteral("Пакетные файлы (*.slf)|*.slf")),
             QStringList({QStringLiteral("Пакетные файлы (*.slf)")}));
    QCOMPARE(ui::QtNameFilters(QStringLiteral("Images|*.sti;*.pcx|All|*.*")),
             QStringList({QStringLiteral("Images (*.sti *.pcx)"), QStringLiteral("All (*.*)")}));
    QVERIFY(ui::QtNameFilters({}).isEmpty());
    QCOMPARE(ui::QtDefaultSuffix(QStringLiteral("*.SLF")), QStringLiteral("SLF"));
    QCOMPARE(ui::QtDefaultSuffix(QStringLiteral(".txt")), QStringLiteral("txt"));
    QCOMPARE(ui::QtDefaultSuffix({}), QString());
}

TARVELO_UI_TEST_MAIN(ActionsTest)
#include "actions_test.moc"
