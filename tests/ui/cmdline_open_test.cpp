// Opening the archive named on the command line when the window is first
// shown. The program is started here with a made-up command line: a path
// relative to the folder it is started in.
#include "ArchiveFixture.h"
#include "UiTest.h"

#include <memory>
#include <string>
#include <vector>

using namespace tarvelo;

namespace {

// Made before the application object, which reads the command line.
struct Setup {
    std::unique_ptr<test::Sandbox> box;
    QString startFolder;
    QString archive;
    std::string argument = "../archives/Maps.Slf";
};

Setup* setup = nullptr;

}  // namespace

class CommandLineOpenTest : public QObject {
    Q_OBJECT

private slots:
    void firstArgumentIsOpenedWhenTheWindowIsShown();
};

void CommandLineOpenTest::firstArgumentIsOpenedWhenTheWindowIsShown() {
    QCOMPARE(QCoreApplication::arguments().at(1), QString::fromStdString(setup->argument));
    QDir::setCurrent(setup->startFolder);

    test::ShownWindow w;
    ui::TForm1& f = *w.form;
    QVERIFY(w.dialogs.calls().empty());  // no dialog, no message
    QCOMPARE(f.FileList->count(), 2);
    QCOMPARE(f.FileListName(1), QByteArray("maps\\b.edt"));
    QCOMPARE(f.Document->path(), setup->archive);
    QCOMPARE(f.windowTitle(), QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(setup->archive));
    // The working folder is still the one the program was started in.
    QCOMPARE(f.Session.ExtractRoot, setup->startFolder + QStringLiteral("/maps/"));
    QCOMPARE(f.FileListSelectedRows(), std::vector<int>{0});
    QVERIFY(f.ExportBn->isEnabled());
    // The argument stays the Open dialog's file name.
    QCOMPARE(f.OpenSLFFile->Dialog().fileName, QString::fromStdString(setup->argument));
}

int main(int argc, char** argv) {
    test::SetUpTestProgram();
    Setup s;
    s.box = std::make_unique<test::Sandbox>();
    s.startFolder = s.box->root() + QStringLiteral("/start");
    QDir().mkpath(s.startFolder);
    s.archive = s.box->path(QStringLiteral("archives/Maps.Slf"));
    test::MakeArchive(s.archive, {{"a.sti", "A"}, {"maps\\b.edt", "B"}});
    setup = &s;

    std::vector<char*> fakeArgv = {argv[0], s.argument.data(), nullptr};
    int fakeArgc = 2;
    int result = 0;
    {
        app::Application app(fakeArgc, fakeArgv.data());
        CommandLineOpenTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    s.box.reset();
    return result;
}

#include "cmdline_open_test.moc"
