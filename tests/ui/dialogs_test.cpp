// The program's file dialogs and message boxes as a person meets them:
// Qt's own texts in Russian, the editor's dialog offering all files first,
// and no dialog that reads a file to guess its type (in /proc, kmsg blocks
// its reader and so would hang the window for good).
#include "ArchiveFixture.h"
#include "UiTest.h"

#include "app/Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>

#include <QElapsedTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tarvelo;

namespace {

// The files of a folder that someone opened or read, as inotify reports
// them (a listing opens only the folder itself).
class ReadWatch {
public:
    explicit ReadWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) < 0)
            qFatal("inotify is not available");
    }
    ~ReadWatch() { ::close(fd_); }
    QStringList filesTouched() const {
        QStringList names;
        alignas(inotify_event) char buffer[16384];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (!(e->mask & IN_ISDIR) && e->len > 0) names << QFile::decodeName(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        names.removeDuplicates();
        return names;
    }

private:
    int fd_;
};

// Ends the test program when the window thread stays blocked too long: a
// dialog stuck reading a file cannot be woken otherwise.
class Deadline {
public:
    explicit Deadline(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; }))
                  qFatal("the file dialog blocked the window for %d s", seconds);
          }) {}
    ~Deadline() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// Shows a dialog over folder in the detail view and asks its model all a
// view may ask of every row and column, then lets its file-info thread
// fetch icons and types too. Returns the number of rows.
int ListEverything(QFileDialog& dialog, const QString& folder) {
    dialog.setDirectory(folder);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model) return -1;
    const QModelIndex index = model->index(folder);
    QElapsedTimer waited;
    waited.start();
    while (model->rowCount(index) == 0 && waited.elapsed() < 5000) QTest::qWait(20);
    QTest::qWait(300);
    for (int row = 0; row < model->rowCount(index); ++row)
        for (int column = 0; column < model->columnCount(index); ++column)
            for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole})
                (void)model->index(row, column, index).data(role);
    QTest::qWait(300);
    return model->rowCount(index);
}

QString ButtonText(QMessageBox& box, QMessageBox::StandardButton which) { return box.button(which)->text(); }

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void filesAreListedWithoutBeingRead();
    void editorDialogShowsAllFilesFirst();
    void qtTextsAreRussian();
    void longNamesWrapInsideTheBox();
};

void DialogsTest::filesAreListedWithoutBeingRead() {
    QTemporaryDir dir;
    // Names that say nothing of a type, one that the MIME database knows,
    // and a folder.
    for (const char* name : {"kmsg", "data", "a.slf"}) test::WriteAll(dir.filePath(QString::fromLatin1(name)), "\x89PNG\r\n");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("maps")));

    const std::unique_ptr<QFileDialog> dialog = ui::MakeFileDialog({}, false);
    const ReadWatch watch(dir.path());
    QCOMPARE(ListEverything(*dialog, dir.path()), 4);
    QCOMPARE(watch.filesTouched(), QStringList());

    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(details);
    QVERIFY(details->isColumnHidden(2));  // the type column
    QVERIFY(!details->isColumnHidden(0));
    QVERIFY(!details->isColumnHidden(1));

    // Where it hung for good: /proc, whose kmsg blocks any reader while the
    // kernel has nothing new to say.
    const Deadline deadline(30);
    QVERIFY(ListEverything(*dialog, QStringLiteral("/proc")) > 0);
    dialog->reject();
}

void DialogsTest::editorDialogShowsAllFilesFirst() {
    test::ShownWindow w;
    const std::unique_ptr<QFileDialog> dialog = ui::MakeFileDialog(w.form->ChoiseSTI->Dialog(), false);
    QCOMPARE(dialog->nameFilters(), (QStringList{QStringLiteral("Исполняемые файлы (*.exe)"), QStringLiteral("Все файлы (*)")}));
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Все файлы (*)"));
    QCOMPARE(dialog->defaultSuffix(), QStringLiteral("exe"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    // A filter index out of range leaves the first filter.
    ui::FileDialogSpec outOfRange = w.form->ChoiseSTI->Dialog();
    outOfRange.filterIndex = 7;
    QCOMPARE(ui::MakeFileDialog(outOfRange, false)->selectedNameFilter(), QStringLiteral("Исполняемые файлы (*.exe)"));
}

void DialogsTest::qtTextsAreRussian() {
    QVERIFY(app::InstallQtTranslations(*qApp));

    QMessageBox question(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Удалить?"),
                         QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(ButtonText(question, QMessageBox::Yes).remove(u'&'), QStringLiteral("Да"));
    QCOMPARE(ButtonText(question, QMessageBox::No).remove(u'&'), QStringLiteral("Нет"));
    QMessageBox error(QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral("Текст"), QMessageBox::Ok);
    QCOMPARE(ButtonText(error, QMessageBox::Ok).remove(u'&'), QStringLiteral("OK"));

    ui::FileDialogSpec plain;
    const std::unique_ptr<QFileDialog> open = ui::MakeFileDialog(plain, false);
    auto* lookIn = open->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QCOMPARE(lookIn->text(), QStringLiteral("Перейти к:"));  // "Look in:"
    const auto buttons = open->findChildren<QAbstractButton*>();
    QStringList texts;
    for (const QAbstractButton* b : buttons) texts << b->text().remove(u'&');
    QVERIFY2(texts.contains(QStringLiteral("Открыть")), qPrintable(texts.join(u'|')));
    QVERIFY2(texts.contains(QStringLiteral("Отмена")), qPrintable(texts.join(u'|')));
}

// A refused name of 255 bytes has no space to break at: the box wraps it
// inside the screen instead of running off its edge, and says it whole.
void DialogsTest::longNamesWrapInsideTheBox() {
    const QString name = QString(120, u'p') + u'\\' + QString(134, u'q');
    const ui::MessageSpec refusal = ui::ErrorMessage(QStringLiteral("Имя «%1» нельзя записать в архив.").arg(name),
                                            QStringLiteral("Ошибка"));
    const std::unique_ptr<QMessageBox> box = ui::MakeMessageBox(refusal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    const int screenWidth = box->screen()->availableGeometry().width();
    QVERIFY2(box->width() <= screenWidth / 2, qPrintable(QStringLiteral("%1 of %2").arg(box->width()).arg(screenWidth)));
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY(label->width() >= label->sizeHint().width());
    QCOMPARE(label->text().remove(QChar(0x200B)), refusal.text);
}

TARVELO_UI_TEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
