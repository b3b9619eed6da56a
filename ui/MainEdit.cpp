// Editing commands of the main window: creating an archive, adding a file,
// deleting an entry, moving one up or down and replacing an entry's data.
// Each asks what it needs, has the document make the change (one engine
// call on the open archive, the rows kept up without reading the archive
// again) and then shows it in the current row, the selection and the
// controls.
#include "engine/archive_format.h"
#include "engine/entry_names.h"
#include "engine/new_entry_name.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "ui/DiskPath.h"
#include "ui/Main.h"
#include "ui/ProgressBarSink.h"
#include "ui/Refusals.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

#include <string>

namespace tarvelo::ui {

namespace {

const TranslatedText kErrorTitle{QT_TRANSLATE_NOOP("tarvelo::ui::TForm1", "Ошибка")};
const TranslatedText kOopsTitle{QT_TRANSLATE_NOOP("tarvelo::ui::TForm1", "Ошибочка вышла!")};

// The entry name as the archive will hold it, or the reason it cannot:
// every character must have a byte in the code page, and the bytes must
// fit the name field whole, or the name would read back as another.
bool EntryNameBytes(const QString& text, std::string& bytes, QString& refusal) {
    using Kind = engine::NewNameFault::Kind;
    const engine::NewNameFault fault = engine::NewEntryNameBytes(text.toStdString(), bytes);
    switch (fault.kind) {
        case Kind::None: return true;
        case Kind::NotInCodePage:
            refusal = TForm1::tr("Имя «%1» нельзя записать в архив: в кодовой странице архива (%2) нет символов «%3». "
                                     "Файл не добавлен.")
                          .arg(text, QString::fromLatin1(platform::DefaultAnsiCodePage()),
                               QString::fromStdString(fault.characters));
            return false;
        // The name is the chosen file's name, which is never empty; were it
        // so, extraction would refuse it as it refuses every name without a
        // file name.
        case Kind::Empty: refusal = UnsafeNameText(text, engine::NameFault::NoFileName); return false;
        // Names that Tarvelo's own extraction refuses would be traps for
        // every tool that extracts the archive.
        case Kind::Unsafe: refusal = UnsafeNameText(text, fault.unsafe); return false;
        case Kind::TooLong:
            refusal = TForm1::tr("Имя «%1» занимает %2 байт, а имя в архиве SLF может занимать не больше %3 байт: "
                                     "длиннее оно было бы прочитано из архива как другое имя. Файл не добавлен.")
                          .arg(text, QString::number(fault.bytes), QString::number(engine::kMaxTextLength));
            return false;
    }
    return false;
}

// Puts the progress bar back to empty when an operation stops half-way.
class ProgressReset {
public:
    explicit ProgressReset(QProgressBar* bar) : bar_(bar) {}
    ~ProgressReset() {
        if (!done_) bar_->setValue(bar_->minimum());
    }
    ProgressReset(const ProgressReset&) = delete;
    ProgressReset& operator=(const ProgressReset&) = delete;
    void Done() { done_ = true; }

private:
    QProgressBar* bar_;
    bool done_ = false;
};

}  // namespace

bool TForm1::GoOn(const ShownArchive& taken) {
    if (StillShows(taken)) return true;
    Messages().message(ErrorMessage(
        tr("Пока команда ждала ответа, в окне открыли другой архив или изменили архив %1. "
                       "Команда остановлена, больше ничего не записано.")
            .arg(taken.path),
        kErrorTitle));
    return false;
}

// ------------------------------------------------------------- creating

void TForm1::SLFNewBeforeExecute() { SLFNew->Dialog().fileName = QStringLiteral("NewSLF"); }

void TForm1::SLFNewAccept() {
    const ShownArchive taken = Shown();
    const QString path = QFileInfo(SLFNew->Dialog().fileName).absoluteFilePath();
    if (platform::FileExists(DiskPath(path))) {
        const MessageSpec question = Question(tr("Файл с таким именем уже существует. Заменить?"),
                                              tr("Файл существует"), MessageIcon::Warning);
        if (Messages().message(question) != MessageButton::Yes) return;
        if (!GoOn(taken)) return;
    }
    // The window changes only once the archive exists: a creation that
    // fails leaves it showing the archive it showed before.
    {
        const QSignalBlocker block(FileList);
        Document->create(path);
    }
    EnableArchiveReadyGroup();
    setWindowTitle(QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(path));
}

// --------------------------------------------------------------- adding

void TForm1::AddPathClick() { AddedPath->setEnabled(AddPath->isChecked()); }

void TForm1::AddFileAccept() {
    const QString source = QFileInfo(AddFile->Dialog().fileName).absoluteFilePath();
    // A '/' typed in the folder is the game's '\\'.
    const QString text = QString::fromStdString(engine::NewEntryName(
        ((AddPath->isChecked() ? AddedPath->text() : QString()) + DiskFileNamePart(source)).toStdString()));
    std::string name;
    QString refusal;
    if (!EntryNameBytes(text, name, refusal)) {
        Messages().message(ErrorMessage(refusal, kErrorTitle));
        return;
    }

    const int r = FileListCurrentRow();
    const bool wasEmpty = FileList->count() == 0;
    bool confirmed = true;
    {
        const QSignalBlocker block(FileList);
        confirmed = CallEngine([&] { Document->insertAfter(r, source, name); });
        // The first row added becomes current, so that the next one goes
        // after it.
        if (wasEmpty) FileList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    }
    if (Document->count() > 1) SetMoveGroupEnabled(true);
    ThrowIfUnconfirmed(confirmed, Document->path());
}

// ------------------------------------------------------------- deleting

void TForm1::DeleteBnClick() {
    const ShownArchive taken = Shown();
    const int r = FileListCurrentRow();
    const QString shownName = FileListText(r);  // an empty list has no row to name
    const std::size_t selected = FileListSelectedRows().size();

    MessageSpec question = Question(tr("Ты действительно хочешь удалить файл  ") + shownName,
                                    tr("Удаление"), MessageIcon::Question);
    question.owner = MessageOwner::Application;
    question.modality = Modality::ApplicationModal;
    if (Messages().message(question) != MessageButton::Yes) return;
    if (!GoOn(taken)) return;
    if (selected >= 2) {
        Messages().message(
            ErrorMessage(tr("Извините, но пока нельзя удалять несколькофайлов одновременно."),
                         tr("Ошибочка вышла")));
        return;
    }

    // The state has not changed since the question: the document's row r
    // is the record the question named, which is deleted, or none.
    bool confirmed = true;
    {
        ProgressReset reset(ProgressBar);
        ProgressBarSink progress(ProgressBar);
        const bool wasSelected = FileList->IsSelected(r);
        const QSignalBlocker block(FileList);
        confirmed = CallEngine([&] { Document->remove(r, &progress); });
        reset.Done();
        FollowRemovedRow(r, wasSelected);
    }
    if (Document->count() <= 1) SetMoveGroupEnabled(false);
    ThrowIfUnconfirmed(confirmed, taken.path);
}

// The row below takes the deleted row's place as the current row (the new
// last row when the last one went). When the deleted row was selected, the
// new current row is selected in its place, so that one row stays selected
// as before.
void TForm1::FollowRemovedRow(int row, bool wasSelected) {
    const int count = FileList->count();
    if (count == 0) return;
    const int current = std::min(row, count - 1);
    FileList->setCurrentRow(current, QItemSelectionModel::NoUpdate);
    if (wasSelected) FileList->SetSelected(current, true);
}

// --------------------------------------------------------------- moving

void TForm1::MoveUpClick() {
    const int r = FileListCurrentRow();
    if (r < 0) return;
    if (r == 0) {
        Messages().message(ErrorMessage(tr("А некуда выше то!"), kOopsTitle));
        return;
    }
    MoveDownAndFollow(r - 1, r - 1);
}

void TForm1::MoveDownClick() {
    const int r = FileListCurrentRow();
    if (r < 0) return;
    if (r + 1 == Document->count()) {
        Messages().message(ErrorMessage(tr("Куда уж ниже то?!"), kOopsTitle));
        return;
    }
    MoveDownAndFollow(r, r + 1);
}

// Only the two rows change: their names trade places, both lose their
// selection, and the moved entry's row becomes current.
void TForm1::MoveDownAndFollow(int row, int movedTo) {
    bool confirmed = true;
    {
        const QSignalBlocker block(FileList);
        confirmed = CallEngine([&] { Document->moveDown(row); });
        FileList->SetSelected(row, false);
        FileList->SetSelected(row + 1, false);
        FileList->setCurrentRow(movedTo, QItemSelectionModel::NoUpdate);
    }
    ThrowIfUnconfirmed(confirmed, Document->path());
}

// ------------------------------------------------------------ replacing

QString TForm1::ExportedFileOf(int row) const {
    const QByteArray name = FileListName(row);
    for (int k = ExtractedList->count(); k-- > 0;) {
        if (Session.ExtractedFrom.value(k) == Document->path() && ExtractedList->Name(k) == name &&
            QFileInfo(Session.ExtractedPaths.value(k)).isFile()) {
            return Session.ExtractedPaths.at(k);
        }
    }
    return {};
}

void TForm1::ReplaceFileBeforeExecute() {
    const int r = FileListCurrentRow();
    if (r < 0) {
        ReplaceFile->Abort();
        return;
    }
    // The row is taken as the person sees it now: the dialog leaves the
    // window usable, and another program may change the archive meanwhile.
    replaceTaken_ = Shown();
    replaceRow_ = r;
    // An entry exported in this run comes back from where it went, so that
    // a file changed in its editor is put back in two clicks. Any other
    // entry starts with no file chosen, never with another entry's file.
    ReplaceFile->Dialog().fileName = ExportedFileOf(r);
}

void TForm1::ReplaceFileAccept() {
    const ShownArchive taken = replaceTaken_;
    if (!GoOn(taken)) return;
    const QString source = QFileInfo(ReplaceFile->Dialog().fileName).absoluteFilePath();
    bool confirmed = true;
    {
        ProgressReset reset(ProgressBar);
        ProgressBarSink progress(ProgressBar);
        confirmed = CallEngine([&] { Document->replace(replaceRow_, source, &progress); });
        reset.Done();
    }
    ThrowIfUnconfirmed(confirmed, taken.path);
}

}  // namespace tarvelo::ui
