/*
 * Implements the window's own controls over Qt's widgets. Hints travel as one text attached to an
 * object and are split at the first bar only when one of the parts is needed. The setters of the
 * painted controls store a value and ask for a repaint, and the paint handlers then draw
 * everything from that state and the palette, sharing one frame routine. The list box keeps its
 * names in a ListRows model and its selection in Qt's selection model, so the two have to be
 * emptied in step.
 */
#include "ui/Controls.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace tarvelo::ui {

namespace {

// Key of the dynamic property through which SetHint and HintOf share a hint, so a QObject can
// carry one without a class of its own.
constexpr const char* kHintProperty = "tarveloHint";

// Keeps the width Qt measures for the row but puts the list's fixed height in place of the font's.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height_);
        return s;
    }

private:
    int height_;
};

// A one-pixel 3D frame just inside r: topLeft on the top and left edges,
// bottomRight on the others (dark first for a lowered frame).
void DrawFrame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    const QRect e = r.adjusted(0, 0, -1, -1);
    p.setPen(topLeft);
    p.drawLine(e.topLeft(), e.topRight());
    p.drawLine(e.topLeft(), e.bottomLeft());
    // Drawn second, so the bottom-left and top-right corners, where the two colours meet, take
    // bottomRight.
    p.setPen(bottomRight);
    p.drawLine(e.bottomLeft(), e.bottomRight());
    p.drawLine(e.topRight(), e.bottomRight());
}

}  // namespace

void SetHint(QObject* object, const QString& hint) { object->setProperty(kHintProperty, hint); }

// A null object, or one that was never given a hint, yields an empty string.
QString HintOf(const QObject* object) { return object ? object->property(kHintProperty).toString() : QString(); }

// Only the first bar splits: "a|b|c" has bar at 1 and gives "b|c" here, "a" in ShortHint.
QString LongHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString ShortHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

MenuItem::MenuItem(const QString& caption, QObject* parent) : QAction(parent), caption_(caption) {
    // Decided once, from the caption given at construction; a later SetCaption leaves it as it is.
    ownCaption_ = !caption.isEmpty();
    Refresh();
}

void MenuItem::SetCaption(const QString& caption) {
    caption_ = caption;
    Refresh();
}

void MenuItem::SetShortCut(const QKeySequence& key) {
    shortCut_ = key;
    Refresh();
}

// Rebuilds the text from both fields, so caption_ itself never gains the tab part. QAction's own
// shortcut is left unset, which keeps Qt from triggering the item on that key.
void MenuItem::Refresh() {
    // QMenu shows the text after a tab as the item's shortcut column.
    if (shortCut_.isEmpty())
        setText(caption_);
    else
        setText(caption_ + QLatin1Char('\t') + shortCut_.toString(QKeySequence::NativeText));
}

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // A click leaves the keyboard focus with the control that had it.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void SpeedButton::SetGlyph(const QPixmap& normal, const QPixmap& disabled) {
    glyph_ = normal;
    disabledGlyph_ = disabled;
    update();
}

QSize SpeedButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    // A caption adds a gap of 4, and 8 leaves a margin of 4 on each side: a glyph 16 wide with a
    // caption 30 wide asks for 16 + 34 + 8 = 58.
    return {glyph_.width() + (text.width() ? text.width() + 4 : 0) + 8, qMax(glyph_.height(), text.height()) + 8};
}

void SpeedButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SpeedButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool enabled = isEnabled();
    const bool down = isDown();
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Hovering shows a raised frame, light at the top left; holding the button down swaps the
    // colours, so it looks pressed in. A disabled button gets no frame even under the pointer.
    if (enabled && (down || hovered_)) DrawFrame(p, rect(), down ? shadow : light, down ? light : shadow);

    const QPixmap& glyph = enabled ? glyph_ : disabledGlyph_;
    const QString caption = text();
    const QSize textSize = caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
    const int spacing = (!glyph.isNull() && !caption.isEmpty()) ? 4 : 0;
    const int contentWidth = glyph.width() + spacing + textSize.width();
    const int shift = down ? 1 : 0;
    // With a width of 80, a glyph of 16 and a caption of 30, the content is 50 wide: the glyph
    // starts at 15 and the caption at 35. While the button is down, both move one pixel right and
    // down.
    int x = (width() - contentWidth) / 2 + shift;
    if (!glyph.isNull()) {
        p.drawPixmap(x, (height() - glyph.height()) / 2 + shift, glyph);
        x += glyph.width() + spacing;
    }
    if (!caption.isEmpty()) {
        const QRect textRect(x, (height() - textSize.height()) / 2 + shift, textSize.width(), textSize.height());
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
        if (enabled) {
            // The Active group is named outright, so the caption keeps its colour when the window
            // loses activation.
            p.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
            p.drawText(textRect, flags, caption);
        } else {
            // Disabled captions are embossed: white below right, grey on top.
            p.setPen(light);
            p.drawText(textRect.translated(1, 1), flags, caption);
            p.setPen(shadow);
            p.drawText(textRect, flags, caption);
        }
    }
}

ListBox::ListBox(int itemHeight, ListRows::Decoder decode, QWidget* parent)
    : ListBox(itemHeight, new ListRows(decode, nullptr), parent) {
    // The rows are made without a parent because this object does not exist yet when they are
    // passed on. Adopting them here makes the list delete them; rows handed to the other
    // constructor stay with their holder.
    rows_->setParent(this);
}

ListBox::ListBox(int itemHeight, ListRows* rows, QWidget* parent)
    : QListView(parent), rows_(rows), itemHeight_(itemHeight) {
    setModel(rows_);
    setItemDelegate(new FixedHeightDelegate(itemHeight, this));
    setUniformItemSizes(true);
    // Must follow setModel, which creates the selection model connected here. Setting another
    // model later would bring a new selection model without this connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListBox::SelectionChanged);
}

// Where there is no row, indexAt gives an invalid index, whose row is -1.
int ListBox::RowAt(const QPoint& point) const { return indexAt(point).row(); }

QRect ListBox::RowRect(int row) const { return visualRect(rows_->index(row)); }

void ListBox::clear() {
    // The selection goes first, while its rows still exist, so SelectionChanged reports its loss;
    // a slot run by it still sees the old rows.
    selectionModel()->clear();
    rows_->Clear();
}

void ListBox::setCurrentRow(int row) {
    // Single selection replaces the selected row, and NoSelection moves only the current row. The
    // other modes use SelectCurrent, which has no Clear flag and so does not ask for the whole
    // selection to be emptied first.
    const QItemSelectionModel::SelectionFlags command =
        selectionMode() == SingleSelection ? QItemSelectionModel::ClearAndSelect
        : selectionMode() == NoSelection   ? QItemSelectionModel::NoUpdate
                                           : QItemSelectionModel::SelectCurrent;
    setCurrentRow(row, command);
}

void ListBox::setCurrentRow(int row, QItemSelectionModel::SelectionFlags command) {
    selectionModel()->setCurrentIndex(rows_->index(row), command);
}

bool ListBox::IsSelected(int row) const { return selectionModel()->isSelected(rows_->index(row)); }

void ListBox::SetSelected(int row, bool selected) {
    selectionModel()->select(rows_->index(row), selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

std::vector<int> ListBox::SelectedRows() const {
    std::vector<int> rows;
    // Ranges, not indexes: selecting all of 65,535 rows is one range.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    // Ranges come in the order they were selected and may overlap: 5 to 6 followed by 2 to 3 must
    // still come out as 2, 3, 5, 6, each row once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool ListBox::viewportEvent(QEvent* event) {
    // Answered for the whole list and reported as handled, so the view never asks the delegate for
    // a tooltip of the single row. An empty text also takes down a tip still showing.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = showHint_ ? ShortHint(HintOf(this)) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    // Accepted without reaching QListView, which would select the row; accepting also keeps the
    // press from going on to the parent widget.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

// All rows take the size the view measures on the last row, so new text in
// any other row moves nothing: it is repainted without laying out every row
// again, which on a list of 65,535 names costs more than the edit it shows.
void ListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // With 100 rows, a change ending at row 98 takes the short way past QListView to its base
    // class; one that reaches row 99, the measured row, gets the full handling.
    if (uniformItemSizes() && bottomRight.row() < count() - 1) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    // QListView's own doubleClicked needs a valid index, so this separate signal also covers the
    // empty area below the rows.
    if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

// Mouse events pass through to whatever lies beneath the frame.
Bevel::Bevel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Bevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawFrame(p, rect(), palette().color(QPalette::Dark), palette().color(QPalette::Light));
}

// The background is filled before each paintEvent, which wipes the old text before the new one is
// drawn.
StatusBar::StatusBar(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

int StatusBar::PanelWidth(int panel) const {
    if (panel == 0) return width_[0];
    // Panel 1 takes what panel 0 leaves: 500 of a bar 800 wide, and 0 rather than a negative width
    // when the bar is narrower than panel 0.
    if (panel == 1) return qMax(0, width() - width_[0]);
    return 0;
}

QString StatusBar::PanelText(int panel) const { return panel == 0 || panel == 1 ? text_[panel] : QString(); }

void StatusBar::SetPanelText(int panel, const QString& text) {
    if (panel != 0 && panel != 1) return;
    // Setting the same text again costs no repaint.
    if (text_[panel] == text) return;
    text_[panel] = text;
    update();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Stops two pixels short of panel 1: with a width of 300 it covers 0 to 297, and panel 1
    // starts at 300. Both leave the top two pixels of the bar free.
    const QRect panel0(0, 2, width_[0] - 2, height() - 2);
    const QRect panel1(width_[0], 2, width() - width_[0], height() - 2);
    // The last panel is owner-drawn with nothing drawing it: button face only.
    p.fillRect(panel1.adjusted(1, 1, -1, -1), palette().color(QPalette::Button));
    DrawFrame(p, panel0, shadow, light);
    DrawFrame(p, panel1, shadow, light);
    p.setPen(palette().color(QPalette::WindowText));
    // ElideNone keeps the text whole, so one too long for the panel is clipped at its edge instead
    // of ending in dots.
    p.drawText(panel0.adjusted(3, 1, -3, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fontMetrics().elidedText(text_[0], Qt::ElideNone, panel0.width() - 6));
    p.drawText(panel1.adjusted(3, 1, -3, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_[1]);
}

}  // namespace tarvelo::ui
