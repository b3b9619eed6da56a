// The window's actions: open-file and save-as (each with its own file
// dialog, a before-execute and an accept handler), run-file (a program path
// and a parameter text, started through the shell) and exit.
//
// Buttons and menu items are linked to an action with Link(): they take its
// caption (unless they have their own) and hint, a menu item also its
// shortcut, and a click runs the action through Trigger(). Their enabled
// state stays their own; only when an action's enabled state changes do the
// linked menu items take the new state.
#pragma once

#include "ui/Dialogs.h"

#include <QByteArray>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tarvelo::ui {

class MenuItem;
class SpeedButton;

class Action : public QObject {
    Q_OBJECT
public:
    explicit Action(QObject* parent = nullptr) : QObject(parent) {}

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }
    QString Hint() const { return hint_; }
    void SetHint(const QString& hint) { hint_ = hint; }
    QKeySequence ShortCut() const { return shortCut_; }
    void SetShortCut(const QKeySequence& key) { shortCut_ = key; }
    QString Category() const { return category_; }
    void SetCategory(const QString& category) { category_ = category; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Settles the enabled state the action works out for itself (run-file
    // actions); the others have nothing to settle.
    virtual void Update() {}
    // The action's own work, whatever the enabled state.
    virtual void Execute() = 0;
    // The way a linked control runs it: Update(), then Execute() if enabled.
    void Trigger();

signals:
    void EnabledChanged(bool enabled);

private:
    QString caption_;
    QString hint_;
    QKeySequence shortCut_;
    QString category_;
    bool enabled_ = true;
};

// Open-file and save-as.
class FileDialogAction : public Action {
    Q_OBJECT
public:
    enum class Kind { Open, SaveAs };
    FileDialogAction(Kind kind, Dialogs& dialogs, QObject* parent = nullptr)
        : Action(parent), kind_(kind), dialogs_(&dialogs) {}

    Kind DialogKind() const { return kind_; }
    // The dialog's settings; the file name keeps its value between runs.
    FileDialogSpec& Dialog() { return dialog_; }
    const FileDialogSpec& Dialog() const { return dialog_; }
    void SetDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

    std::function<void()> BeforeExecute;
    std::function<void()> Accept;

    // Before-execute (an error there stops everything: no dialog), the
    // dialog, and on confirmation: the file name is set, the chosen file's
    // folder becomes the working folder, then Accept runs.
    void Execute() override;
    // Called by BeforeExecute to end this run quietly: no dialog, no Accept.
    void Abort() { aborted_ = true; }

private:
    bool aborted_ = false;
    Kind kind_;
    Dialogs* dialogs_;
    FileDialogSpec dialog_;
};

// Run-file: "open" of a program path with a parameter text. Enabled exactly
// while the program path is not empty, as worked out by Update().
class RunFileAction : public Action {
    Q_OBJECT
public:
    explicit RunFileAction(QObject* parent = nullptr) : Action(parent) {}

    // The program path. It is kept as the file system spells it (bytes, as
    // a settings file gives them); the QString forms convert with QFile's
    // file-name encoding.
    QString FileName() const;
    void SetFileName(const QString& program);
    QByteArray NativeFileName() const { return fileName_; }
    void SetNativeFileName(const QByteArray& program) { fileName_ = program; }
    QString Parameters() const { return parameters_; }
    void SetParameters(const QString& parameters) { parameters_ = parameters; }
    // Title of the browse dialog; kept for completeness, no browse dialog
    // is ever offered.
    QString BrowseTitle() const { return browseTitle_; }
    void SetBrowseTitle(const QString& title) { browseTitle_ = title; }

    void Update() override;
    // Throws platform::ShellError with the system's text on failure.
    void Execute() override;

private:
    QByteArray fileName_;
    QString parameters_;
    QString browseTitle_;
};

// Exit: closes the main window.
class ExitAction : public Action {
    Q_OBJECT
public:
    explicit ExitAction(QWidget* window, QObject* parent = nullptr);
    void Execute() override;

private:
    QPointer<QWidget> window_;
};

// Links a menu item or a speed button to an action.
void Link(MenuItem* item, Action* action);
void Link(SpeedButton* button, Action* action);

}  // namespace tarvelo::ui
