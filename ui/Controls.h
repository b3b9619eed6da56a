// The window's own kinds of control, where Qt's differ from what the window
// needs: menu items that show a shortcut without owning a Qt shortcut, flat
// speed buttons with a normal and a disabled glyph, list boxes with a fixed
// item height, compact rows and a list-wide hint, a bevel frame and a status
// bar with fixed panels.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QByteArray>
#include <QByteArrayView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QListView>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "engine/archive_format.h"
#include "ui/ListRows.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvelo::ui {

class Action;

// Hints: "short|long". Any control or menu item may carry one.
void SetHint(QObject* object, const QString& hint);
QString HintOf(const QObject* object);
// The part after the first "|", or the whole text when there is none.
QString LongHint(const QString& hint);
// The part before the first "|", or the whole text when there is none.
QString ShortHint(const QString& hint);

// A main-menu item. Its shortcut is shown in the menu but is not a Qt
// shortcut: keys reach the items through the window's key dispatcher.
class MenuItem : public QAction {
    Q_OBJECT
public:
    explicit MenuItem(const QString& caption = {}, QObject* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QKeySequence ShortCut() const { return shortCut_; }
    void SetShortCut(const QKeySequence& key);

    Action* LinkedAction() const { return action_; }
    void SetLinkedAction(Action* action) { action_ = action; }
    bool HasOwnCaption() const { return ownCaption_; }

private:
    void Refresh();
    QString caption_;
    QKeySequence shortCut_;
    Action* action_ = nullptr;
    bool ownCaption_ = false;
};

// A flat button that never takes the focus, with a glyph that has a normal
// and a disabled image and an optional caption beside it, both centred. A
// frame shows only while the pointer is over it or it is held down.
class SpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);
    void SetGlyph(const QPixmap& normal, const QPixmap& disabled);
    const QPixmap& Glyph() const { return glyph_; }
    const QPixmap& DisabledGlyph() const { return disabledGlyph_; }
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool HasOwnCaption() const { return ownCaption_; }
    void SetOwnCaption(const QString& caption) {
        SetCaption(caption);
        ownCaption_ = true;
    }
    Action* LinkedAction() const { return action_; }
    void SetLinkedAction(Action* action) { action_ = action; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap glyph_;
    QPixmap disabledGlyph_;
    Action* action_ = nullptr;
    bool ownCaption_ = false;
    bool hovered_ = false;
};

// A list box whose rows are all itemHeight pixels high, each showing a name
// given as bytes and decoded by the list's decoder. The right button
// neither selects nor moves the current row. Tooltips are off until
// SetShowHint(true); the tooltip then shows the short part of the list's
// hint wherever the pointer rests on it.
class ListBox : public QListView {
    Q_OBJECT
public:
    ListBox(int itemHeight, ListRows::Decoder decode, QWidget* parent = nullptr);
    // A list box that shows rows held elsewhere; they must outlive it.
    ListBox(int itemHeight, ListRows* rows, QWidget* parent = nullptr);
    int ItemHeight() const { return itemHeight_; }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool on) { showHint_ = on; }
    // The row whose area holds the point (viewport coordinates), or -1.
    int RowAt(const QPoint& point) const;
    // The area of a row in viewport coordinates.
    QRect RowRect(int row) const;

    // Rows. A row that does not exist raises ListIndexError.
    int count() const { return rows_->Count(); }
    QByteArray Name(int row) const { return rows_->Bytes(row).toByteArray(); }
    QString Text(int row) const { return rows_->Text(row); }
    void Add(QByteArrayView name) { rows_->Insert(rows_->Count(), name); }
    void Insert(int row, QByteArrayView name) { rows_->Insert(row, name); }
    void Remove(int row) { rows_->Remove(row); }
    void Exchange(int row) { rows_->Exchange(row); }
    std::optional<engine::RecordPlace> Place(int row) const { return rows_->Place(row); }
    void Assign(std::vector<std::string>&& names, const std::vector<engine::RecordPlace>& places = {}) {
        rows_->Assign(std::move(names), places);
    }
    // Empties the list and its selection.
    void clear();

    // The current row, -1 when there is none.
    int currentRow() const { return currentIndex().row(); }
    // Moves the current row, selecting it as a click would for the list's
    // selection mode.
    void setCurrentRow(int row);
    void setCurrentRow(int row, QItemSelectionModel::SelectionFlags command);
    bool IsSelected(int row) const;
    void SetSelected(int row, bool selected);
    std::vector<int> SelectedRows() const;  // ascending

signals:
    // The selection changed, by the user or by the program.
    void SelectionChanged();
    // A double-click with the left button anywhere on the list, after the
    // list has handled it, also where there is no row.
    void DoubleClicked();

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    ListRows* rows_;
    int itemHeight_;
    bool showHint_ = false;
};

// A lowered box frame, drawn only; it takes no mouse events.
class Bevel : public QWidget {
    Q_OBJECT
public:
    explicit Bevel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A status bar of two panels: panel 0 of a fixed width with text, and the
// last panel reaching the right edge, drawn in the button face colour.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    int PanelCount() const { return 2; }
    int PanelWidth(int panel) const;
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_[2];
    int width_[2] = {300, 50};
};

}  // namespace tarvelo::ui
