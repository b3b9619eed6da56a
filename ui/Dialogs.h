// Every message box, question and file dialog of the program goes through
// Dialogs. The program uses QtDialogs; tests use ScriptedDialogs, which
// answers from a queue and records what it was asked to show.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace tarvelo::ui {

enum class MessageIcon { Error, Warning, Question, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageButton { Ok, Yes, No };
// None: the box has no owner window. Application: the box belongs to the
// application as a whole (all of its windows are disabled while it is up).
enum class MessageOwner { None, Application };
// Modeless: the caller waits for the answer, but the other windows stay
// usable. ApplicationModal: every other window is disabled meanwhile.
enum class Modality { Modeless, ApplicationModal };

struct MessageSpec {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::Error;
    MessageButtons buttons = MessageButtons::Ok;
    MessageOwner owner = MessageOwner::None;
    Modality modality = Modality::Modeless;
    // The button that Enter presses; one of the box's buttons.
    MessageButton defaultButton = MessageButton::Ok;

    bool operator==(const MessageSpec&) const = default;
};

// An error box: text, title, error icon, OK, no owner.
MessageSpec ErrorMessage(const QString& text, const QString& title);
// A question: text, title, the icon given, Yes and No with Yes the default,
// no owner.
MessageSpec Question(const QString& text, const QString& title, MessageIcon icon);

// What a file dialog starts with. The filter has the form
// "Description|*.ext|Description 2|*.a;*.b"; the default extension is
// added to a name typed without one ("*.slf", ".txt" and "slf" all mean
// "slf"); the file name may be a bare name or a full path.
struct FileDialogSpec {
    QString title;
    QString filter;
    int filterIndex = 1;  // the pair of the filter shown first, from 1
    QString defaultExt;
    QString initialDir;
    QString fileName;

    bool operator==(const FileDialogSpec&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual MessageButton message(const MessageSpec& request) = 0;
    // The confirmed path, or nothing when the user cancels.
    virtual std::optional<QString> openFile(const FileDialogSpec& request) = 0;
    virtual std::optional<QString> saveFile(const FileDialogSpec& request) = 0;
};

// Real dialogs. Message boxes without an owner are shown with no parent;
// a box owned by the application gives the activation back to the window
// that was active before it; file dialogs are Qt's own (not the desktop's), so that the default
// extension and the filter behave the same everywhere.
class QtDialogs : public Dialogs {
public:
    MessageButton message(const MessageSpec& request) override;
    std::optional<QString> openFile(const FileDialogSpec& request) override;
    std::optional<QString> saveFile(const FileDialogSpec& request) override;
};

// The file dialog of every Open and Save As: Qt's own, not the desktop's,
// so that the default extension and the filter behave the same everywhere.
// It never reads a file to tell its type: icons come from names and the
// folder bit alone, and the type column is hidden, so a folder such as
// /proc or one holding a named pipe cannot hang it.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogSpec& request, bool save);
// The box QtDialogs shows for a message, made but not shown: its text can
// break after each \ and / and inside long runs without spaces, so that a
// long name wraps instead of running off the box's edge.
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageSpec& request);

// Converts "Text (*.txt)|*.txt|All|*.*" to Qt's name filters.
QStringList QtNameFilters(const QString& filter);
// "*.SLF" -> "SLF", ".txt" -> "txt".
QString QtDefaultSuffix(const QString& defaultExt);

// Answers from a queue, in order, and records every call. A call with no
// answer queued (or with an answer of the wrong kind) gets OK / No /
// cancel and is noted in unexpected(). An answer may carry what the person
// (or another program) does elsewhere while the box or the file dialog is
// up: it runs before the box returns.
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Message, OpenFile, SaveFile };
    struct Call {
        Kind kind;
        MessageSpec message;      // for Kind::Message
        FileDialogSpec dialog;    // for OpenFile / SaveFile
    };

    void answer(MessageButton button, std::function<void()> meanwhile = {}) {
        answers_.emplace_back(MessageAnswer{button, std::move(meanwhile)});
    }
    // A confirmed path, or std::nullopt for cancel.
    void answerFile(const std::optional<QString>& path, std::function<void()> meanwhile = {}) {
        answers_.emplace_back(FileAnswer{path.has_value(), path.value_or(QString()), std::move(meanwhile)});
    }

    MessageButton message(const MessageSpec& request) override;
    std::optional<QString> openFile(const FileDialogSpec& request) override;
    std::optional<QString> saveFile(const FileDialogSpec& request) override;

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<MessageSpec> messages() const;
    const QStringList& unexpected() const { return unexpected_; }
    std::size_t pendingAnswers() const { return answers_.size(); }
    void clear() {
        calls_.clear();
        unexpected_.clear();
        answers_.clear();
    }

private:
    struct MessageAnswer {
        MessageButton button;
        std::function<void()> meanwhile;
    };
    struct FileAnswer {
        bool confirmed;
        QString path;
        std::function<void()> meanwhile;
    };
    std::optional<QString> fileCall(Kind kind, const FileDialogSpec& request);

    std::deque<std::variant<MessageAnswer, FileAnswer>> answers_;
    std::vector<Call> calls_;
    QStringList unexpected_;
};

}  // namespace tarvelo::ui
