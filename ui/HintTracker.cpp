/*
 * Follows the pointer and the open menu and passes the matching hint to show_. As an event filter
 * it records the pointer's position and calls Schedule(), which queues one Check() for the next
 * turn of the event loop; a menu's hovered signal calls Check() at once. Mouse tracking works only
 * once the object is installed as a filter.
 */
#include "ui/HintTracker.h"

#include "ui/Controls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace tarvelo::ui {

HintTracker::HintTracker(QWidget* window, std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent), window_(window), show_(std::move(show)) {}

void HintTracker::Watch(QMenu* menu) {
    connect(menu, &QMenu::hovered, this, [this] { Check(); });
    connect(menu, &QMenu::aboutToShow, this, [this] { Schedule(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { Schedule(); });
}

void HintTracker::Schedule() {
    // Many mouse moves before the timer fires give a single Check(). The flag drops before Check()
    // runs, so that whatever show_ sets off can schedule again.
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        Check();
    });
}

QString HintTracker::CurrentHint() const {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return HintOf(menu->activeAction());
    if (!window_ || !pointerInside_) return {};
    QWidget* w = window_->childAt(window_->mapFromGlobal(pointer_.toPoint()));
    while (w && w != window_ && HintOf(w).isEmpty()) w = w->parentWidget();
    return w ? HintOf(w) : QString();
}

void HintTracker::Check() {
    const QString text = LongHint(CurrentHint());
    if (text == last_) return;
    last_ = text;
    if (show_) show_(text);
}

bool HintTracker::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !window_ || widget->window() != window_) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            pointer_ = static_cast<QMouseEvent*>(event)->globalPosition();
            // While a button is held the window goes on receiving moves made outside it, so the
            // position is tested instead of assumed.
            pointerInside_ = window_->rect().contains(window_->mapFromGlobal(pointer_.toPoint()));
            Schedule();
            break;
        case QEvent::Enter:
            pointer_ = static_cast<QEnterEvent*>(event)->globalPosition();
            pointerInside_ = true;
            Schedule();
            break;
        case QEvent::Leave:
            // Children send Leave too when the pointer crosses between them; only the window's own
            // means it is gone.
            if (widget == window_) {
                pointerInside_ = false;
                Schedule();
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace tarvelo::ui
