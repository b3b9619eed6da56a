#include "ui/KeyDispatcher.h"

#include "ui/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace tarvelo::ui {

namespace {

MenuItem* FindIn(const QMenu* menu, const QKeySequence& key) {
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            if (MenuItem* found = FindIn(sub, key)) return found;
            continue;
        }
        auto* item = qobject_cast<MenuItem*>(a);
        if (item && !item->isSeparator() && !item->ShortCut().isEmpty() && item->ShortCut() == key) return item;
    }
    return nullptr;
}

bool IsModifierKey(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0;
}

// The Latin letter on the same key of a Russian (ЙЦУКЕН) keyboard, so that
// Ctrl+O works whichever of the two layouts is on, as in Windows; 0 for
// other keys.
int LatinKeyOfRussianLetter(int key) {
    static constexpr char16_t kRussian[] = u"ФИСВУАПРШОЛДЬТЩЗЙКЫЕГМЦЧНЯ";  // for A..Z
    for (int i = 0; i < 26; ++i)
        if (key == kRussian[i]) return Qt::Key_A + i;
    return 0;
}

}  // namespace

KeyDispatcher::KeyDispatcher(QWidget* window, QMenuBar* menu, std::function<void(QMenu*)> beforeShortcut,
                             QObject* parent)
    : QObject(parent), window_(window), menu_(menu), beforeShortcut_(std::move(beforeShortcut)) {}

MenuItem* KeyDispatcher::FindItem(const QKeySequence& key, QMenu** topMenu) const {
    if (!menu_) return nullptr;
    for (QAction* top : menu_->actions()) {
        QMenu* m = top->menu();
        if (!m) continue;
        if (MenuItem* item = FindIn(m, key)) {
            if (topMenu) *topMenu = m;
            return item;
        }
    }
    return nullptr;
}

bool KeyDispatcher::Dispatch(const QKeySequence& key) {
    QMenu* top = nullptr;
    MenuItem* item = FindItem(key, &top);
    if (!item) return false;
    if (beforeShortcut_) beforeShortcut_(top);
    if (item->isEnabled()) item->trigger();
    return true;
}

bool KeyDispatcher::MeantForWindow(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || !window_ || widget->window() != window_) return false;
    // An open menu or a modal box keeps its keys.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    return window_->isEnabled();
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (IsModifierKey(keyEvent->key()) || !MeantForWindow(watched)) return false;
    const Qt::KeyboardModifiers mods = keyEvent->modifiers() & ~Qt::KeypadModifier;
    QKeySequence key(QKeyCombination(mods, Qt::Key(keyEvent->key())));
    if (!FindItem(key))
        if (const int latin = LatinKeyOfRussianLetter(keyEvent->key())) key = QKeySequence(QKeyCombination(mods, Qt::Key(latin)));
    if (type == QEvent::ShortcutOverride) {
        // Keep the key from Qt's shortcuts and from the edit fields' own
        // overrides: the key press that follows comes back here.
        if (!FindItem(key)) return false;
        event->accept();
        return true;
    }
    return Dispatch(key);
}

}  // namespace tarvelo::ui
