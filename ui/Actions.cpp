/*
 * Runs the actions behind menu items and buttons. Link() joins a control's click to Trigger(),
 * which refreshes the enabled state and then calls Execute(), where each kind does its work. State
 * flows back through EnabledChanged, which only menu items are connected to here.
 */
#include "ui/Actions.h"

#include "platform/shell.h"
#include "settings/DiskPath.h"
#include "ui/Controls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace tarvelo::ui {

void Action::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit EnabledChanged(enabled);
}

void Action::Trigger() {
    Update();
    if (enabled_) Execute();
}

void FileDialogAction::Execute() {
    // Cleared on each run, so that an Abort() from an earlier one does not stop this one.
    aborted_ = false;
    if (BeforeExecute) BeforeExecute();
    if (aborted_) return;
    const std::optional<QString> chosen =
        kind_ == Kind::Open ? dialogs_->openFile(dialog_) : dialogs_->saveFile(dialog_);
    // Cancelling keeps the previous file name and working folder and skips Accept.
    if (!chosen) return;
    dialog_.fileName = *chosen;
    // Every confirmed dialog leaves the working folder at the chosen file's folder.
    const QString folder = QFileInfo(*chosen).absolutePath();
    QDir::setCurrent(folder);
    if (Accept) Accept();
}

QString RunFileAction::FileName() const { return settings::FromNativeText(fileName_); }

void RunFileAction::SetFileName(const QString& program) { fileName_ = settings::NativeText(program); }

void RunFileAction::Update() { SetEnabled(!fileName_.isEmpty()); }

void RunFileAction::Execute() {
    // Disk paths as the shell takes them: the file system's bytes on POSIX,
    // UTF-8 on Windows.
    platform::ShellOpen(fileName_.toStdString(), settings::NativeText(parameters_).toStdString());
}

ExitAction::ExitAction(QWidget* window, QObject* parent) : Action(parent), window_(window) {}

void ExitAction::Execute() {
    // window_ is a QPointer: it turns null once the window is destroyed, and then nothing happens.
    if (window_) window_->close();
}

void Link(MenuItem* item, Action* action) {
    item->SetLinkedAction(action);
    if (!item->HasOwnCaption()) item->SetCaption(action->Caption());
    if (item->ShortCut().isEmpty()) item->SetShortCut(action->ShortCut());
    if (HintOf(item).isEmpty()) SetHint(item, action->Hint());
    // With the action as context object, the connection ends when the action is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(item, &QAction::triggered, action, [action] { action->Trigger(); });
    QObject::connect(action, &Action::EnabledChanged, item, [item](bool on) { item->setEnabled(on); });
}

void Link(SpeedButton* button, Action* action) {
    button->SetLinkedAction(action);
    if (!button->HasOwnCaption()) button->SetCaption(action->Caption());
    if (HintOf(button).isEmpty()) SetHint(button, action->Hint());
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->Trigger(); });
}

}  // namespace tarvelo::ui
