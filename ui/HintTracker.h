// Hints in the status bar. While the program is idle the control under the
// pointer is looked at (a control without a hint takes the hint of the
// control it lies on; the window has none); while a menu is open, its
// highlighted item is looked at instead. Each time the long part of that
// hint differs from the text last given this way, it is given to show().
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace tarvelo::ui {

class HintTracker : public QObject {
    Q_OBJECT
public:
    HintTracker(QWidget* window, std::function<void(const QString&)> show, QObject* parent = nullptr);

    // Follow the items of this menu while it is open.
    void Watch(QMenu* menu);
    // One look at the pointer or the open menu; normally run when the
    // event queue has been worked off.
    void Check();
    QString LastGiven() const { return last_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Schedule();
    QString CurrentHint() const;

    QPointer<QWidget> window_;
    std::function<void(const QString&)> show_;
    QPointF pointer_;
    bool pointerInside_ = false;
    bool scheduled_ = false;
    QString last_;
};

}  // namespace tarvelo::ui
