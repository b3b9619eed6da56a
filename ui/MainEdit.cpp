// Editing commands of the main window: creating an archive, adding a file,
// deleting an entry, moving one up or down and replacing an entry's data. Each asks what it needs,
// makes one engine call on the open archive and then mirrors the change in
// the list, the count and the controls without reading the archive again.
#include "engine/archive_format.h"
#include "engine/archive_ops.h"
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

engine::ShownRow TForm1::ShownRowOf(int row) const {
    const QByteArray name = FileListName(row);
    return {row, name.toStdString(), FileList->Place(row)};
}

void TForm1::TakePlaces(const engine::PlacesAfter& after) {
    for (std::size_t k = 0; k < after.places.size(); ++k) {
        const std::size_t row = after.first + k;
        if (row >= static_cast<std::size_t>(FileList->count())) break;
        FileList->SetPlace(static_cast<int>(row), after.places[k]);
    }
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
    engine::CreateArchive(DiskPath(path));

    Session.ArchivePath = path;
    Session.EntryCount = 0;
    EnableArchiveReadyGroup();
    {
        const QSignalBlocker block(FileList);
        FileList->clear();
    }
    ListChanged();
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
    const std::uint16_t n = Session.EntryCount;
    const QString archive = Session.ArchivePath;
    // The new entry goes after the row the person chose, and only while it
    // holds what they saw.
    engine::ShownRows shown;
    if (r >= 0) shown.push_back(ShownRowOf(r));
    engine::PlacesAfter after;
    const bool confirmed =
        CallEngine([&] { engine::InsertEntry(DiskPath(archive), DiskPath(source), name, n, r, shown, &after); });

    const QByteArray raw = QByteArray::fromStdString(name);
    const bool wasEmpty = FileList->count() == 0;
    {
        const QSignalBlocker block(FileList);
        if (n != 0 && r + 1 != n) {
            FileListInsert(r + 1, raw);
        } else {
            FileListAdd(raw);
        }
        // The first row added becomes current, so that the next one goes
        // after it.
        if (wasEmpty) FileList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    }
    TakePlaces(after);
    ++Session.EntryCount;
    if (Session.EntryCount > 1) SetMoveGroupEnabled(true);
    ListChanged();
    ThrowIfUnconfirmed(confirmed, archive);
}

// ------------------------------------------------------------- deleting

void TForm1::DeleteBnClick() {
    const ShownArchive taken = Shown();
    const int r = FileListCurrentRow();
    const QString shownName = FileListText(r);  // an empty list has no row to name
    // The record the question names: the one deleted, or none.
    const engine::ShownRows shownRow{ShownRowOf(r)};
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

    const std::uint16_t n = taken.count;
    bool confirmed = true;
    engine::PlacesAfter after;
    {
        ProgressReset reset(ProgressBar);
        ProgressBarSink progress(ProgressBar);
        confirmed = CallEngine([&] {
            engine::RemoveEntry(DiskPath(taken.path), static_cast<std::uint32_t>(n - r - 1), n, &progress, shownRow,
                                &after);
        });
        reset.Done();
    }
    --Session.EntryCount;
    RemoveRow(r);
    TakePlaces(after);
    if (Session.EntryCount <= 1) SetMoveGroupEnabled(false);
    ListChanged();
    ThrowIfUnconfirmed(confirmed, taken.path);
}

// The row below takes the deleted row's place as the current row (the new
// last row when the last one went). When the deleted row was selected, the
// new current row is selected in its place, so that one row stays selected
// as before.
void TForm1::RemoveRow(int row) {
    const QSignalBlocker block(FileList);
    const bool wasSelected = FileList->IsSelected(row);
    FileList->Remove(row);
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
    engine::PlacesAfter after;
    const bool confirmed = MoveRows(r - 1, after);
    ExchangeRows(r - 1, r - 1);
    TakePlaces(after);
    ThrowIfUnconfirmed(confirmed, Session.ArchivePath);
}

void TForm1::MoveDownClick() {
    const int r = FileListCurrentRow();
    if (r < 0) return;
    if (r + 1 == Session.EntryCount) {
        Messages().message(ErrorMessage(tr("Куда уж ниже то?!"), kOopsTitle));
        return;
    }
    engine::PlacesAfter after;
    const bool confirmed = MoveRows(r, after);
    ExchangeRows(r, r + 1);
    TakePlaces(after);
    ThrowIfUnconfirmed(confirmed, Session.ArchivePath);
}

bool TForm1::MoveRows(int row, engine::PlacesAfter& after) {
    const engine::ShownRows shown{ShownRowOf(row), ShownRowOf(row + 1)};
    return CallEngine(
        [&] { engine::SwapWithNext(DiskPath(Session.ArchivePath), row, Session.EntryCount, shown, &after); });
}

// Only the two rows change: their names trade places, both lose their
// selection, and the moved entry's row becomes current.
void TForm1::ExchangeRows(int row, int movedTo) {
    const QSignalBlocker block(FileList);
    FileList->Exchange(row);
    FileList->SetSelected(row, false);
    FileList->SetSelected(row + 1, false);
    FileList->setCurrentRow(movedTo, QItemSelectionModel::NoUpdate);
    ListChanged();
}

// ------------------------------------------------------------ replacing

QString TForm1::ExportedFileOf(int row) const {
    const QByteArray name = FileListName(row);
    for (int k = ExtractedList->count(); k-- > 0;) {
        if (Session.ExtractedFrom.value(k) == Session.ArchivePath && ExtractedList->Name(k) == name &&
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
    replaceShown_ = ShownRowOf(r);
    // An entry exported in this run comes back from where it went, so that
    // a file changed in its editor is put back in two clicks. Any other
    // entry starts with no file chosen, never with another entry's file.
    ReplaceFile->Dialog().fileName = ExportedFileOf(r);
}

void TForm1::ReplaceFileAccept() {
    const ShownArchive taken = replaceTaken_;
    const engine::ShownRow shown = replaceShown_;
    if (!GoOn(taken)) return;
    const QString source = QFileInfo(ReplaceFile->Dialog().fileName).absoluteFilePath();
    const int r = static_cast<int>(shown.row);
    bool confirmed = true;
    engine::PlacesAfter after;
    {
        ProgressReset reset(ProgressBar);
        ProgressBarSink progress(ProgressBar);
        confirmed = CallEngine([&] {
            engine::ReplaceEntry(DiskPath(taken.path), r, DiskPath(source), taken.count, &progress, {shown}, &after);
        });
        reset.Done();
    }
    // The rows keep their names; only where the data lies changes.
    TakePlaces(after);
    ListChanged();
    ThrowIfUnconfirmed(confirmed, taken.path);
}

}  // namespace tarvelo::ui
