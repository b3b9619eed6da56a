// Opens one archive in the window, as File > Open does, lets the list be
// laid out and painted once, and quits: the whole process is what
// command_bench times for opening an archive. Run by the benchmark only.
//
//   window_open ARCHIVE
#include <QApplication>

#include <cstdio>

#include "ui/Dialogs.h"
#include "ui/Main.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_open ARCHIVE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only failures are printed: the offscreen platform's notes would
    // fill the benchmark's table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    int appArgc = 1;
    QApplication app(appArgc, argv);
    tarvelo::ui::ScriptedDialogs dialogs;
    tarvelo::ui::TForm1 form(dialogs);
    form.show();
    form.OpenSLFFile->Dialog().fileName = QString::fromLocal8Bit(argv[1]);
    form.OpenSLFFileAccept();
    QCoreApplication::processEvents();
    form.grab();  // one full paint of the window with its list
    // A message box the window wanted to show means the archive did not open.
    if (!dialogs.unexpected().isEmpty()) {
        std::fprintf(stderr, "the window did not open %s\n", argv[1]);
        return 1;
    }
    return 0;
}
