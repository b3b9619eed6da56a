// Browsing commands of the main window: opening an archive, exporting
// entries and saving the list of names.
#include "engine/archive_ops.h"
#include "engine/extract_target.h"
#include "platform/file.h"
#include "platform/stop.h"
#include "ui/DiskPath.h"
#include "ui/Main.h"
#include "ui/ProgressBarSink.h"
#include "ui/Refusals.h"
#include "ui/SafePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace tarvelo::ui {

namespace {

const TranslatedText kErrorTitle{QT_TRANSLATE_NOOP("tarvelo::ui::TForm1", "Ошибка")};

// The text before the last '/', without it; the root keeps its '/'.
QString DiskFolderPart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString ChangeExtension(const QString& path, const QString& ext) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > slash ? path.left(dot) : path) + ext;
}

QString JoinDisk(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The library path as a folder below the working folder (given as the
// window shows it), or nothing when it would lead out of that folder.
QString LibraryFolder(const QString& libraryPath) {
    const QString library = EntryDiskPath(libraryPath);
    return CheckFolderName(library) == NameFault::None ? library : QString();
}

// Makes the folders of target, the path an export is offered at with
// "Генерировать путь": extractRoot (the working folder of the opening joined
// with library, as OpenSLFFileAccept made it) and the entry's name. All that
// follows the working folder there comes from the archive, and the engine
// makes it without going through a link; the working folder itself is the
// person's. Before any opening extractRoot is empty and target relative to
// the working folder. Returns the refusal of a link on the way, with the
// folder it may lead out of; any other failure throws as the platform's
// folder-creation error.
std::optional<std::pair<engine::TargetRefusal, QString>> MakeExportFolders(const QString& extractRoot,
                                                                           const QString& library,
                                                                           const QString& target) {
    const QString folder = DiskFolderPart(target);
    const auto cannot = [&] { return std::runtime_error("Cannot create folder " + folder.toStdString()); };
    QString base = QDir::currentPath();
    QString below = target;
    if (!extractRoot.isEmpty()) {
        const qsizetype cut = extractRoot.endsWith(library) ? extractRoot.size() - library.size() : extractRoot.size();
        base = QDir::cleanPath(extractRoot.left(cut));
        below = target.mid(cut);
    }
    std::error_code ec;
    const std::filesystem::path baseFolder = DiskPath(base);
    if (!std::filesystem::is_directory(baseFolder, ec)) {
        std::filesystem::create_directories(baseFolder, ec);
        if (ec) throw cannot();
    }
    engine::ExtractFolder made(baseFolder, {.withFolders = true});
    const QByteArray name = below.toUtf8();
    const engine::ExtractTarget prepared = made.Prepare(std::string_view(name.constData(), name.size()));
    if (!prepared.refusal) return std::nullopt;
    if (prepared.refusal->kind == engine::TargetRefusal::Kind::LinkOnTheWay) return {{*prepared.refusal, base}};
    throw cannot();
}

}  // namespace

void TForm1::OpenSLFFileAccept() {
    const QString path = OpenSLFFile->Dialog().fileName;
    if (LowerExtension(path) != u".slf") {
        Messages().message(ErrorMessage(tr("Неверное расширение. Выберите дрyгой файл."), kErrorTitle));
        return;
    }
    // Kept absolute: later dialogs move the working folder, and a relative
    // path would then name another file.
    const QString archivePath = QFileInfo(path).absoluteFilePath();

    ProgressBarSink progress(ProgressBar);
    engine::ListResult listed;
    {
        // FileList shows the document's rows as they are emptied and filled.
        const QSignalBlocker block(FileList);
        listed = Document->open(archivePath, &progress);
    }
    if (listed.opened) {
        ProgressBar->setValue(0);
        EnableArchiveReadyGroup();
        SetMoveGroupEnabled(true);
    }

    // A library path that would lead out of the working folder is not used.
    Session.ExtractRoot =
        JoinDisk(QDir::currentPath(), LibraryFolder(DisplayName(QByteArray::fromStdString(Document->libraryPath()))));

    // The path as the system writes it (backslashes on Windows).
    setWindowTitle(QStringLiteral("Tarvelo - ") + QDir::toNativeSeparators(archivePath));

    if (FileList->count() > 0) {
        const QSignalBlocker block(FileList);
        FileList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }

    // Said last: nothing of the open waits on these boxes.
    if (!listed.opened && listed.refusal) {
        // The archive's journal stands in the way: the list stays empty, and
        // the person learns which file and what to do.
        Messages().message(ErrorMessage(RefusalText(*listed.refusal), kErrorTitle));
        return;
    }
    if (!listed.ignoredJournal.empty()) {
        MessageSpec warning = ErrorMessage(
            tr("Рядом с архивом %1 под именем его журнала лежит файл %2, но записал его не владелец "
                           "архива (или его могут изменять другие). Этот файл не применён, архив показан как есть. "
                           "Переместите файл в другое место, чтобы изменять архив.")
                .arg(archivePath, DisplayPath(listed.ignoredJournal)),
            tr("Чужой журнал"));
        warning.icon = MessageIcon::Warning;
        Messages().message(warning);
    }
    if (listed.opened && listed.damaged) {
        MessageSpec warning = ErrorMessage(
            tr("Архив %1 повреждён: в его заголовке указано больше файлов, чем удалось прочитать. "
                           "Показаны имена, которые удалось прочитать; изменить такой архив нельзя.")
                .arg(archivePath),
            tr("Архив повреждён"));
        warning.icon = MessageIcon::Warning;
        Messages().message(warning);
    }
}

void TForm1::FormShow() {
    const QStringList args = programArguments_ ? *programArguments_ : QCoreApplication::arguments();
    if (args.size() < 2) return;
    OpenSLFFile->Dialog().fileName = args.at(1);
    OpenSLFFileAccept();
}

void TForm1::FileListClick() {
    if (FileListSelectedRows().size() == 1) {
        GenPath->setEnabled(true);
    } else {
        GenPath->setChecked(false);
        GenPath->setEnabled(false);
    }
}

void TForm1::FileListDblClick() { ExportFiles->Execute(); }

void TForm1::ExportFilesBeforeExecute() {
    const QString name = DisplayName(FileListName(FileListCurrentRow()));
    const QString diskName = EntryDiskPath(name);
    Session.ExportTarget = Session.ExtractRoot + diskName;
    // The name is joined to ExtractRoot directly: what the last folder of the
    // root and the name's first part make together must pass as well.
    const QString joined = DiskFileNamePart(Session.ExtractRoot) + name;

    if (GenPath->isChecked()) {
        NameFault fault = CheckEntryName(name);
        if (fault == NameFault::None) fault = CheckEntryName(joined);
        if (fault != NameFault::None) {
            const ShownArchive taken = Shown();
            Messages().message(ErrorMessage(
                tr("Небезопасное имя в архиве: «%1» (%2). Папки для него не созданы.")
                    .arg(name, NameFaultText(fault)),
                kErrorTitle));
            if (!GoOn(taken)) {
                ExportFiles->Abort();
                return;
            }
        } else {
            const QString target = Session.ExportTarget;
            const QString folder = DiskFolderPart(target);
            Session.ExportTarget = folder;
            if (folder.isEmpty()) throw std::runtime_error("Cannot create folder");
            const auto refused = MakeExportFolders(
                Session.ExtractRoot, LibraryFolder(DisplayName(QByteArray::fromStdString(Document->libraryPath()))), target);
            if (refused) {
                const ShownArchive taken = Shown();
                Messages().message(ErrorMessage(
                    tr("Папка %1 — ссылка, которая может вести за пределы %2. Папки через неё не созданы.")
                        .arg(QDir::toNativeSeparators(DisplayPath(refused->first.path)),
                             QDir::toNativeSeparators(refused->second)),
                    kErrorTitle));
                if (!GoOn(taken)) {
                    ExportFiles->Abort();
                    return;
                }
            } else {
                ExportFiles->Dialog().initialDir = QFileInfo(folder).absoluteFilePath();
            }
        }
    }
    ExportFiles->Dialog().fileName = EntryFileNamePart(joined);
}

void TForm1::ExportFilesAccept() {
    // What the export works on is taken now: the boxes below leave the
    // window usable, and what it shows may change while one is up.
    const ShownArchive taken = Shown();
    struct Row {
        int row;
        QByteArray raw;
        QString name;
        engine::ShownRow shown;  // what the person chose: only that record is written out
    };
    std::vector<Row> rows;
    for (const int row : FileListSelectedRows()) {
        rows.push_back({row, FileListName(row), FileListText(row), Document->shownRow(row)});
    }
    if (rows.empty()) return;
    const QFileInfo chosen(ExportFiles->Dialog().fileName);
    // The dialog has just made this folder the working folder; files are
    // written to it by full path all the same.
    const QString targetFolder = chosen.absolutePath();
    const std::filesystem::path archive = DiskPath(taken.path);

    // The archive is opened once for the whole selection. A box leaves the
    // window usable, and its edits need the archive for their sole use: it
    // is let go while a box is up and opened again for the next row.
    std::optional<engine::EntryExtractor> extractor;
    try {
        extractor.emplace(archive, taken.count);
    } catch (const platform::FileError&) {
        Messages().message(ErrorMessage(
            tr("Невозможно открыть архив %1. Файлы не извлечены.").arg(taken.path), kErrorTitle));
        return;
    } catch (const engine::ArchiveError&) {
        // A journal that cannot be undone: each row says so below.
    }
    // A file already there is replaced, a link there is not.
    const engine::ExtractFolder intoFolder(DiskPath(targetFolder), {});
    const auto tell = [&](const MessageSpec& message) {
        extractor.reset();
        Messages().message(message);
        return GoOn(taken);
    };

    for (const auto& [row, raw, name, shown] : rows) {
        QString outputName;
        if (rows.size() == 1) {
            outputName = chosen.fileName();
        } else {
            const NameFault fault = CheckEntryName(name);
            if (fault != NameFault::None) {
                if (!tell(ErrorMessage(tr("Небезопасное имя в архиве: «%1» (%2). Файл не извлечён.")
                                           .arg(name, NameFaultText(fault)),
                                       kErrorTitle)))
                    return;
                continue;
            }
            outputName = EntryFileNamePart(name);
        }
        const QString outputPath = JoinDisk(targetFolder, outputName);
        // Of a selection, each file is named by the archive, not by the
        // person: a link already under that name is not written through, as
        // it could lead anywhere. One file is the one the dialog was given.
        bool linkAtTarget = false;
        std::function<std::string()> refuseLink;
        if (rows.size() > 1) {
            refuseLink = [&]() -> std::string {
                if (!intoFolder.RefuseExisting(DiskPath(outputPath))) return {};
                linkAtTarget = true;
                return "a link";
            };
        }

        QString problem;
        try {
            if (!extractor) extractor.emplace(archive, taken.count);
            // A stop request lets this entry's file be finished or removed first.
            platform::StopScope stop;
            switch (extractor->Extract(row, DiskPath(outputPath), nullptr, refuseLink, &shown)) {
                case engine::ExtractOutcome::Written:
                    break;
                case engine::ExtractOutcome::NoMemory:
                    problem = tr("Невозможно выделить память");
                    break;
                case engine::ExtractOutcome::CannotCreate:
                    problem = linkAtTarget
                                  ? tr("Файл %1 — ссылка, которая может вести за пределы %2. Файл через неё не "
                                       "записан.")
                                        .arg(outputPath, targetFolder)
                                  : tr("Невозможно создать файл");
                    break;
            }
        } catch (const platform::FileError& e) {
            problem = e.kind() == platform::FileError::Kind::Write
                          ? tr("Невозможно записать файл %1").arg(outputPath)
                          : tr("Невозможно извлечь «%1» из архива %2: архив повреждён или изменён "
                                           "после открытия.")
                                .arg(name, taken.path);
        } catch (const engine::ArchiveError& e) {
            if (e.kind() == engine::ArchiveError::Kind::RowChanged) {
                // The rows still to come are as stale as this one.
                extractor.reset();
                Messages().message(ErrorMessage(RefusalText(e), kErrorTitle));
                return;
            }
            problem = tr("Невозможно извлечь «%1» из архива %2: архив повреждён или изменён после "
                                     "открытия.")
                          .arg(name, taken.path);
        }

        Session.ExtractedPaths << outputPath;
        Session.ExtractedFrom << taken.path;
        ExtractedList->Add(raw);

        if (!problem.isEmpty() && !tell(ErrorMessage(problem, kErrorTitle))) return;
    }
}

void TForm1::SaveContentBeforeExecute() {
    SaveContent->Dialog().fileName = ChangeExtension(Document->path(), QStringLiteral(".txt"));
}

void TForm1::SaveContentAccept() {
    // The list of names never takes the place of the archive it lists.
    std::error_code same;
    if (std::filesystem::equivalent(DiskPath(SaveContent->Dialog().fileName), DiskPath(Document->path()), same)) {
        Messages().message(ErrorMessage(
            tr("Нельзя записать содержание поверх открытого архива %1.").arg(Document->path()),
            kErrorTitle));
        return;
    }
    QByteArray text;
    for (int row = 0; row < FileList->count(); ++row) text += FileListName(row) + "\r\n";
    platform::File out = platform::File::Create(DiskPath(SaveContent->Dialog().fileName), platform::Share::Shared);
    out.WriteAt(0, text.constData(), static_cast<std::size_t>(text.size()));
}

}  // namespace tarvelo::ui
