/*
 * Answers requests for message boxes and file dialogs in two ways: with real Qt dialogs, or from a
 * queue of prepared answers. On the Qt side a request first becomes a configured but unshown
 * dialog, which is then run until the user finishes, and the result is turned back into a neutral
 * button or path. The scripted side shows nothing: it logs the call, takes the front answer if it
 * is of the right kind, and otherwise notes the mismatch and falls back to No, Ok or no file.
 * Callers see the same results from both, with an empty optional standing for a cancelled file
 * dialog.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QTreeView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tarvelo::ui {

// Modeless and without an owner, so QtDialogs::message waits in its own event loop and leaves the
// other windows usable.
MessageSpec ErrorMessage(const QString& text, const QString& title) {
    MessageSpec request;
    request.text = text;
    request.title = title;
    request.icon = MessageIcon::Error;
    request.buttons = MessageButtons::Ok;
    request.owner = MessageOwner::None;
    request.modality = Modality::Modeless;
    return request;
}

// Starts from ErrorMessage and so inherits its modeless, ownerless behaviour; a change there also
// changes questions.
MessageSpec Question(const QString& text, const QString& title, MessageIcon icon) {
    MessageSpec request = ErrorMessage(text, title);
    request.icon = icon;
    request.buttons = MessageButtons::YesNo;
    request.defaultButton = MessageButton::Yes;
    return request;
}

// Takes "description|patterns" pairs: "Text|*.txt;*.md" becomes "Text (*.txt *.md)". A last part
// without a partner is dropped, and an empty filter splits into a single part, so the result is an
// empty list.
QStringList QtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of the text; a
        // description that already shows them is kept as it is.
        const QString shown = QLatin1Char('(') + joined + QLatin1Char(')');
        if (!description.endsWith(shown)) description += QLatin1Char(' ') + shown;
        result << description;
    }
    return result;
}

// Strips only leading stars and dots: "*.txt" gives "txt", "tar.gz" stays whole, and "*.*" gives
// an empty string, which sets no suffix at all.
QString QtDefaultSuffix(const QString& defaultExt) {
    QString s = defaultExt;
    while (s.startsWith(QLatin1Char('*')) || s.startsWith(QLatin1Char('.'))) s.remove(0, 1);
    return s;
}

namespace {

// Icons from the name and the folder bit only. Qt's own provider asks the
// MIME database, which opens and reads files whose names say nothing: a
// named pipe or /proc/kmsg then blocks the dialog for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        // isDir needs only the file's metadata, so the file itself is never opened.
        return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override {
        return info.isDir() ? QCoreApplication::translate("tarvelo::ui::QtDialogs", "Папка")
                            : QCoreApplication::translate("tarvelo::ui::QtDialogs", "Файл");
    }
};

}  // namespace

// Builds the dialog without showing it. It has no parent, so the returned pointer is its sole
// owner.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogSpec& request, bool save) {
    // Shared by every dialog and never destroyed: a dialog's file-info
    // thread may still use it while the dialog goes away.
    static auto* const icons = new NameOnlyIconProvider;

    QString title = request.title;
    if (title.isEmpty())
        title = save ? QCoreApplication::translate("tarvelo::ui::QtDialogs", "Сохранить как")
                     : QCoreApplication::translate("tarvelo::ui::QtDialogs", "Открыть");
    auto dialog = std::make_unique<QFileDialog>(nullptr, title,
                                                request.initialDir.isEmpty() ? QDir::currentPath() : request.initialDir);
    // Must come before the next two steps: the icon provider and the tree view belong to Qt's own
    // widget dialog, not to the platform's native one.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setIconProvider(icons);
    // Column 2 of Qt's file model is the type. The view is found by Qt's internal object name, so
    // if that is absent the column simply stays visible.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) details->hideColumn(2);
    if (save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The commands ask their own questions about existing files.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    const QStringList filters = QtNameFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        // filterIndex counts from 1: 2 selects filters.at(1). Zero or a number past the end leaves
        // Qt's own choice in place.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            dialog->selectNameFilter(filters.at(request.filterIndex - 1));
    }
    const QString suffix = QtDefaultSuffix(request.defaultExt);
    if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
    if (!request.fileName.isEmpty()) dialog->selectFile(request.fileName);
    return dialog;
}

namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error: return QMessageBox::Critical;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// Blocks until the dialog closes. Cancelling and an empty selection both give nothing; otherwise
// the first path is returned with the platform's separators.
std::optional<QString> RunFileDialog(const FileDialogSpec& request, bool save) {
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(request, save);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(files.first());
}

}  // namespace

// For display only, since the result holds extra invisible characters and no longer matches the
// real path. A run of 100 letters gets a break after the 40th and the 80th, making 102 characters.
QString WithLineBreaks(const QString& text) {
    // A box wraps its text only where a line may break; a long name or path
    // without spaces would run off its edge. A zero-width space after each
    // separator, and at least every kRun characters, lets it wrap there.
    constexpr int kRun = 40;
    constexpr QChar kBreak(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        // A space already allows a wrap, so the count starts again without adding a break.
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        if (c == u'\\' || c == u'/' || run >= kRun) {
            out += kBreak;
            run = 0;
        }
    }
    return out;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageSpec& request) {
    auto box = std::make_unique<QMessageBox>(ToQt(request.icon), request.title, WithLineBreaks(request.text),
                                             QMessageBox::NoButton, nullptr);
    if (request.buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default other than No, including Ok, makes Yes the default button.
        box->setDefaultButton(request.defaultButton == MessageButton::No ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    return box;
}

MessageButton QtDialogs::message(const MessageSpec& request) {
    const std::unique_ptr<QMessageBox> made = MakeMessageBox(request);
    QMessageBox& box = *made;
    if (request.modality == Modality::ApplicationModal) {
        // The window may be destroyed while the box is open; the QPointer then turns null and the
        // activation below is skipped.
        const QPointer<QWidget> wasActive = QApplication::activeWindow();
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        if (request.owner == MessageOwner::Application && wasActive) wasActive->activateWindow();
    } else {
        // Wait for the answer without disabling the other windows.
        box.setWindowModality(Qt::NonModal);
        QEventLoop loop;
        // Connected before the box is shown, so its finish cannot be missed and leave the loop
        // running. Other windows keep handling events meanwhile, so the caller's state may have
        // changed when this returns.
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
    }
    // With no clicked button this yields NoButton, and the default case then answers No to a
    // question and Ok otherwise.
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes: return MessageButton::Yes;
        case QMessageBox::No: return MessageButton::No;
        case QMessageBox::Ok: return MessageButton::Ok;
        default: return request.buttons == MessageButtons::YesNo ? MessageButton::No : MessageButton::Ok;
    }
}

std::optional<QString> QtDialogs::openFile(const FileDialogSpec& request) { return RunFileDialog(request, false); }

std::optional<QString> QtDialogs::saveFile(const FileDialogSpec& request) { return RunFileDialog(request, true); }

MessageButton ScriptedDialogs::message(const MessageSpec& request) {
    calls_.push_back(Call{Kind::Message, request, {}});
    const MessageButton fallback = request.buttons == MessageButtons::YesNo ? MessageButton::No : MessageButton::Ok;
    // A front answer meant for a file dialog stays queued, so a later file call can still take it.
    if (answers_.empty() || !std::holds_alternative<MessageAnswer>(answers_.front())) {
        unexpected_ << QStringLiteral("message without a queued button: ") + request.text;
        return fallback;
    }
    const MessageAnswer answer = std::get<MessageAnswer>(answers_.front());
    // Removed before meanwhile runs, so a dialog opened from inside that callback gets the next
    // answer instead of this one.
    answers_.pop_front();
    if (answer.meanwhile) answer.meanwhile();
    const MessageButton b = answer.button;
    const bool fits = request.buttons == MessageButtons::YesNo ? (b != MessageButton::Ok) : (b == MessageButton::Ok);
    // The unsuitable answer has already been used up; the next call moves on to the one behind it.
    if (!fits) {
        unexpected_ << QStringLiteral("queued button does not exist on: ") + request.text;
        return fallback;
    }
    return b;
}

// Works like message: the call is logged even when no answer fits, and an answer of the other kind
// is left in the queue.
std::optional<QString> ScriptedDialogs::fileCall(Kind kind, const FileDialogSpec& request) {
    calls_.push_back(Call{kind, {}, request});
    if (answers_.empty() || !std::holds_alternative<FileAnswer>(answers_.front())) {
        unexpected_ << QStringLiteral("file dialog without a queued answer: ") + request.fileName;
        return std::nullopt;
    }
    const FileAnswer answer = std::get<FileAnswer>(answers_.front());
    answers_.pop_front();
    if (answer.meanwhile) answer.meanwhile();
    // The callback has run by now, so it takes effect for a cancelled dialog too.
    if (!answer.confirmed) return std::nullopt;
    return answer.path;
}

std::optional<QString> ScriptedDialogs::openFile(const FileDialogSpec& request) { return fileCall(Kind::OpenFile, request); }

std::optional<QString> ScriptedDialogs::saveFile(const FileDialogSpec& request) { return fileCall(Kind::SaveFile, request); }

// Keeps the order of the calls, leaves out file dialogs, and includes messages that had no fitting
// answer.
std::vector<MessageSpec> ScriptedDialogs::messages() const {
    std::vector<MessageSpec> out;
    for (const Call& c : calls_)
        if (c.kind == Kind::Message) out.push_back(c.message);
    return out;
}

}  // namespace tarvelo::ui
