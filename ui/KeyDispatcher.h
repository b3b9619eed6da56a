// Keyboard shortcuts of the main window. Each key press meant for the window
// (whatever control has the focus, edit fields included) is offered first to
// the main menu's items, menu by menu from the left and top to bottom within
// a menu. The first item carrying the key takes it: clicked when enabled,
// and the key is used up even when the item is disabled. Keys no item
// carries go on to the focused control as usual.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

namespace tarvelo::ui {

class MenuItem;

class KeyDispatcher : public QObject {
    Q_OBJECT
public:
    // beforeShortcut runs for the top menu whose item takes a key, before
    // the item is looked at.
    KeyDispatcher(QWidget* window, QMenuBar* menu, std::function<void(QMenu*)> beforeShortcut,
                  QObject* parent = nullptr);

    // The first item carrying key, and the top menu holding it.
    MenuItem* FindItem(const QKeySequence& key, QMenu** topMenu = nullptr) const;
    // Offers the key to the menu; true when an item took it.
    bool Dispatch(const QKeySequence& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MeantForWindow(QObject* receiver) const;

    QPointer<QWidget> window_;
    QPointer<QMenuBar> menu_;
    std::function<void(QMenu*)> beforeShortcut_;
};

}  // namespace tarvelo::ui
