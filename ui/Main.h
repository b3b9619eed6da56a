// The main window: the archive list, the list of extracted files, the
// command buttons, the status bar with its progress bar, the main menu and
// the actions behind them. It owns the state of the open archive.
#pragma once

#include "engine/archive_ops.h"
#include "settings/SettingsFile.h"
#include "ui/Actions.h"
#include "ui/ArchiveDocument.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::ui {

class HintTracker;
class KeyDispatcher;

// What the window knows about the open archive besides the document
// (TForm1::Document: its path, count, library path and rows). Archive-side
// texts are the archive's own bytes; disk paths are QStrings in the native
// form.
struct ArchiveSession {
    QString ExtractRoot;           // working folder at opening + library path
    QString ExportTarget;          // suggested path (or folder) of the next export
    QString ProgramDir;            // folder of the running program, no trailing separator
    QString SettingsPath;          // the program's path with the extension ".ini"
    QStringList ExtractedPaths;    // one per row of ExtractedList, same order
    QStringList ExtractedFrom;     // the archive each row of ExtractedList came from, same order
    settings::Lines Settings;      // the lines of the settings file, as bytes
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // Every message box and file dialog of the window goes through this.
    Dialogs& Messages() { return *dialogs_; }
    // The client area below the menu bar.
    static constexpr int kClientWidth = 651;
    static constexpr int kClientHeight = 484;

    ArchiveSession Session;
    // The open archive: its path, count, rows and generation, and every
    // change to it. FileList shows its rows.
    ArchiveDocument* Document = nullptr;

    // Controls.
    QWidget* Client = nullptr;  // the client area below the menu bar
    QLabel* Label2 = nullptr;  // "Полный путь", above DisplayFullPath
    QLabel* Label3 = nullptr;  // "Содержимое файла", above FileList
    QLabel* Label4 = nullptr;  // "Извлечённые файлы", above ExtractedList
    SpeedButton* MoveUp = nullptr;    // the up arrow left of FileList
    SpeedButton* MoveDown = nullptr;  // the down arrow left of FileList
    ListBox* FileList = nullptr;       // the archive's entries, in table order
    ListBox* ExtractedList = nullptr;  // the files extracted in this run
    QLineEdit* DisplayFullPath = nullptr;  // the extracted file's full path
    Bevel* Bevel1 = nullptr;  // the frame around "Извлечь" and "Генерировать путь"
    Bevel* Bevel2 = nullptr;  // the frame around "Удалить", "Добавить" and the added path
    SpeedButton* OpenBn = nullptr;    // "Открыть"
    SpeedButton* ExportBn = nullptr;  // "Извлечь"
    QCheckBox* GenPath = nullptr;     // "Генерировать путь"
    SpeedButton* DeleteBn = nullptr;  // "Удалить"
    SpeedButton* AddBn = nullptr;     // "Добавить"
    QCheckBox* AddPath = nullptr;     // "Добавить путь"
    QLineEdit* AddedPath = nullptr;   // the folder part put before an added file's name
    SpeedButton* ExitBn = nullptr;    // "Выход"
    ui::StatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar = nullptr;
    std::vector<QPixmap> ImageList1;  // a strip of images, linked to nothing
    FileDialogSpec SaveDialog1;       // linked to nothing

    // Main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;  // "&Файл"
    MenuItem* N6 = nullptr;           // Файл > Новый
    MenuItem* N9 = nullptr;           // Файл > Открыть
    MenuItem* ContentSave = nullptr;  // Файл > Сохранить Содержание
    MenuItem* MI_RunSTI = nullptr;    // Файл > Запустить редактор STI
    MenuItem* MI_RunEDT = nullptr;    // Файл > Запустить редактор EDT
    MenuItem* N10 = nullptr;  // separator
    MenuItem* N11 = nullptr;  // Файл > Выход
    QMenu* N2 = nullptr;  // "&Правка"
    MenuItem* MI_Extract = nullptr;  // Правка > Извлечь файл(ы)
    MenuItem* MI_Add = nullptr;      // Правка > Добавить файл
    MenuItem* MI_Del = nullptr;      // Правка > Удалить файл
    MenuItem* MI_Replace = nullptr;  // Правка > Заменить файл…
    QMenu* N12 = nullptr;  // "&Настройка"
    MenuItem* STI1 = nullptr;  // Настройка > Выбор редактора STI
    MenuItem* EDT2 = nullptr;  // Настройка > Выбрать редактор EDT
    QMenu* N3 = nullptr;  // "&Справка"
    MenuItem* N4 = nullptr;  // Справка > О программе
    MenuItem* N5 = nullptr;  // Справка > Мануал (F1)

    // Actions (ActionList1, category "File").
    FileDialogAction* OpenSLFFile = nullptr;  // "Открыть": open dialog for an archive
    FileDialogAction* ExportFiles = nullptr;  // "Извлечь": save dialog for the extracted files
    FileDialogAction* SaveContent = nullptr;  // "Сохранить Содержание": save dialog for the list of names
    FileDialogAction* SLFNew = nullptr;       // "Новый": save dialog for a new archive
    FileDialogAction* AddFile = nullptr;      // "Добавить": open dialog for the file to add
    FileDialogAction* ReplaceFile = nullptr;  // "Заменить файл…": open dialog for the new data
    FileDialogAction* ChoiseSTI = nullptr;    // "Выбор редактора STI": open dialog for the editor
    FileDialogAction* ChoiseEDT = nullptr;    // "Выбрать редактор EDT": open dialog for the editor
    RunFileAction* RunSTI = nullptr;          // starts the STI editor on an extracted file
    RunFileAction* RunEDT = nullptr;          // starts the EDT editor on an extracted file
    RunFileAction* Manual = nullptr;          // opens SLFManual.chm (F1)
    ExitAction* FileExit1 = nullptr;          // "Выход": closes the window
    std::vector<Action*> ActionList1;

    // Rows of FileList: each keeps the raw name bytes and shows them decoded.
    QByteArray FileListName(int row) const;  // throws ListIndexError
    QString FileListText(int row) const;     // throws ListIndexError
    void FileListAdd(QByteArrayView rawName);
    void FileListAdd(std::string_view rawName);
    void FileListInsert(int row, QByteArrayView rawName);  // throws ListIndexError
    int FileListCurrentRow() const;                        // -1 only when the list is empty
    std::vector<int> FileListSelectedRows() const;         // ascending
    static QString DisplayName(QByteArrayView rawName);

    // Control-state groups.
    void EnableArchiveReadyGroup();
    void SetMoveGroupEnabled(bool enabled);

    // Creation handler: runs once, at the end of construction; an error in
    // it goes to the application's error box and the window is still made.
    void FormCreate();

    // Browsing handlers. FileListClick runs on every change of FileList's
    // selection, programmatic ones included: block FileList's signals
    // (QSignalBlocker) around a selection that must not run it.
    void OpenSLFFileAccept();
    void FormShow();
    // The arguments FormShow opens an archive from (the program's name
    // first); QCoreApplication::arguments() unless set.
    void SetProgramArguments(const QStringList& arguments) { programArguments_ = arguments; }
    void FileListClick();
    void FileListDblClick();
    void ExportFilesBeforeExecute();
    void ExportFilesAccept();
    void SaveContentBeforeExecute();
    void SaveContentAccept();

    // Editing handlers.
    void SLFNewBeforeExecute();
    void SLFNewAccept();
    void AddPathClick();
    void AddFileAccept();
    void DeleteBnClick();  // also MI_Del
    void MoveUpClick();
    void MoveDownClick();
    // Replace: the current row's data from a chosen file, the dialog
    // starting at the file the row's entry was last exported to in this run.
    void ReplaceFileBeforeExecute();
    void ReplaceFileAccept();

    // What a command works on, taken when it begins: the archive the window
    // shows and the state of its list, the document's generation. Every
    // open, creation and edit starts a new state. A box without owner leaves
    // the window usable, so a command that waited in one checks before its
    // next step that the window still shows what it took.
    struct ShownArchive {
        QString path;
        std::uint16_t count = 0;
        std::uint64_t state = 0;
    };
    ShownArchive Shown() const { return {Document->path(), Document->count(), Document->generation()}; }
    bool StillShows(const ShownArchive& taken) const { return taken.state == Document->generation(); }

    // The settings step of FormCreate: where the program's files lie, the
    // settings file read or created, the editors armed from it.
    void SettingsStep();
    // Editor choice: the program path taken at once and kept in the
    // settings file.
    void ChoiseSTIAccept();
    void ChoiseEDTAccept();
    // Help menu: the about box and the manual.
    void N4Click();
    void N5Click();

    // Extracted files. The current row of ExtractedList is its selected
    // row; -1 when none is selected.
    int ExtractedListCurrentRow() const;
    void ExtractedListClick();
    void ExtractedListDblClick();
    void ExtractedListKeyPress(QChar key);

    // The archive list under the pointer.
    void FileListMouseMove(const QPoint& point);
    void FileListMouseUp(Qt::MouseButton button, const QPoint& point);

    // Works out again the state of the actions linked to a menu's items
    // (when the menu drops down or one of its shortcuts is used).
    void UpdateMenuActions(QMenu* menu);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a box: true when the window still shows what the command took;
    // otherwise says that the command stops, and returns false.
    bool GoOn(const ShownArchive& taken);
    // Has the document exchange rows row and row + 1, then makes current
    // the row the moved entry now holds.
    void MoveDownAndFollow(int row, int movedTo);
    // After the document removed a row: picks the current row. FileList's
    // signals must be blocked.
    void FollowRemovedRow(int row, bool wasSelected);
    // The file the entry of a row of the open archive was last exported to
    // in this run, while it is there; empty otherwise.
    QString ExportedFileOf(int row) const;

    void BuildControls();
    void BuildActions();
    void BuildMenu();
    void Wire();
    void ChooseEditor(const FileDialogAction* dialog, std::string_view key, RunFileAction* run, MenuItem* item);

    Dialogs* dialogs_;
    KeyDispatcher* keys_ = nullptr;
    HintTracker* hints_ = nullptr;
    bool shown_ = false;
    std::optional<QStringList> programArguments_;
    // What Replace took before its dialog: the window's state and the row
    // the person chose, which holds what they saw while the state stands.
    ShownArchive replaceTaken_;
    int replaceRow_ = -1;
};

// A title shared by several commands, kept as its source text and translated
// each time it is used: the constant is made before the window's language is
// chosen.
struct TranslatedText {
    const char* source;
    operator QString() const { return TForm1::tr(source); }
};

}  // namespace tarvelo::ui
