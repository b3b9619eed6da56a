/*
 * Lays out a fixed-size modal box with two clickable address labels and manages one
 * application-wide cursor for it. An event filter on the two labels turns mouse moves, leaves and
 * releases into colour changes, cursor changes and shell calls. ShowModal() clears the cursor,
 * runs the dialog and then uses the shared change counter to decide whether the earlier cursor
 * comes back. Cursor changes must therefore go through SetScreenCursor(), or the counter misses
 * them.
 */
#include "ui/About.h"

#include "platform/shell.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <qdrawutil.h>

#include <algorithm>

namespace tarvelo::ui {

namespace {

// Counts the changes of the application-wide cursor, so that closing the
// box can tell whether it was changed while the box was up.
unsigned screenCursorChanges = 0;

const QColor kBackground(231, 234, 241);
const QColor kLinkColour(0, 0, 255);
const QColor kLeftColour(0, 0, 0);

// A panel with a lowered outer and a raised inner bevel.
class Panel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        qDrawShadeRect(&p, rect(), palette(), true, 1);
        // One pixel further in on each side: a 281 by 193 panel gets its inner bevel on 279 by
        // 191.
        qDrawShadeRect(&p, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void OpenThroughShell(const QString& target) {
    // Called from an event filter, and Qt does not support exceptions passing through its event
    // dispatch, so none may leave here.
    try {
        platform::ShellOpen(target.toStdString(), {});
    } catch (...) {
        // A missing mail program or browser shows nothing.
    }
}

}  // namespace

std::optional<Qt::CursorShape> ScreenCursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (!cursor) return std::nullopt;
    return cursor->shape();
}

void SetScreenCursor(std::optional<Qt::CursorShape> shape) {
    // Mouse moves over a link call this again and again; asking for the shape already set must not
    // count as a change.
    if (ScreenCursor() == shape) return;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    // Qt stacks override cursors. With the stack emptied first, this shape is its single entry and
    // nothing older shows when it is removed.
    if (shape) QGuiApplication::setOverrideCursor(QCursor(*shape));
    ++screenCursorChanges;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("О программе"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    RegisterFontSubstitutes();
    // Set before the controls are built: the link labels have no font of their own, inherit this
    // one and are sized from it.
    setFont(DesignFont("MS Sans Serif", 11));  // 8 pt at 96 dpi
    setFixedSize(kClientWidth, kClientHeight);
    BuildControls();
    PlaceAtScreenCentre();
    FormCreate();
}

void TAboutBox::BuildControls() {
    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(left, top, width, height);
    };
    // Panel1 must exist by the first call, as it becomes the label's parent. A null font leaves
    // the inherited one.
    auto label = [&](const char* name, const QString& text, int l, int t, int w, int h, const QFont* font) {
        auto* lab = new QLabel(text, Panel1);
        place(lab, name, l, t, w, h);
        if (font) lab->setFont(*font);
        lab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return lab;
    };

    Panel1 = new Panel(this);
    place(Panel1, "Panel1", 8, 8, 281, 193);

    ProgramIcon = new QLabel(Panel1);
    place(ProgramIcon, "ProgramIcon", 8, 8, 97, 89);
    ProgramIcon->setScaledContents(true);
    const QIcon icon = parentWidget() ? parentWidget()->windowIcon() : QApplication::windowIcon();
    // QIcon::pixmap() does not enlarge: a 32 by 32 icon comes back at that size and is stretched
    // below. Without any icon the picture is null and the label stays blank.
    QPixmap picture = icon.pixmap(QSize(100, 100));
    if (!picture.isNull() && picture.size() != QSize(100, 100))
        picture = picture.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ProgramIcon->setPixmap(picture);

    const QFont times = DesignFont("Times New Roman", 13);
    const QFont sans = DesignFont("Microsoft Sans Serif", 12);
    ProductName = label("ProductName", QStringLiteral("Tarvelo"), 120, 16, 137, 30, &times);
    ProductName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ProductName->setWordWrap(true);
    Version = label("Version", tr("Версия  ") + QStringLiteral(TARVELO_VERSION), 160, 80, 61, 15, &times);
    Copyright = label("Copyright", tr("Автор:  Команда Tarvelo"), 40, 114, 213, 15, &sans);
    Label1 = label("Label1", tr("Контактная инфа:  e-mail  "), 4, 138, 155, 15, &sans);
    MailTo = label("MailTo", QStringLiteral(TARVELO_CONTACT_MAIL), 165, 140, 101, 13, nullptr);
    Label2 = label("Label2", tr("Сайт"), 124, 162, 29, 15, &sans);
    Syte = label("Syte", QStringLiteral(TARVELO_CONTACT_SITE), 166, 163, 99, 13, nullptr);
    for (QLabel* link : {MailTo, Syte}) {
        // Without tracking, moves arrive only while a button is held, and hovering would not light
        // up the link.
        link->setMouseTracking(true);
        link->installEventFilter(this);
        // As wide as the address, which is longer than the design's was.
        link->resize(std::max(link->width(), link->sizeHint().width()), link->height());
    }

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    place(OKButton, "OKButton", 111, 224, 75, 25);
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

void TAboutBox::PlaceAtScreenCentre() {
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame is known once the window system has the box; until then
    // the client area stands for it.
    const QRect frame = frameGeometry();
    const QRect area = screen->geometry();
    // The screen's origin matters with several monitors: a 300-wide frame on a 1920-wide screen
    // starting at x = 1920 goes to 1920 + 810 = 2730.
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Comes after QDialog's handler, which may position the box itself.
    PlaceAtScreenCentre();
}

void TAboutBox::FormCreate() {
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
}

int TAboutBox::ShowModal() {
    const std::optional<Qt::CursorShape> before = ScreenCursor();
    SetScreenCursor(std::nullopt);
    // Read after the reset above, so that the reset does not count. With a wait cursor before, the
    // counter goes from 0 to 1; if no link is hovered it is still 1 at the end and the wait cursor
    // returns. One hover and leave makes it 3, and the default stays.
    const unsigned changesAtOpening = screenCursorChanges;
    const int result = exec();
    SetScreenCursor(screenCursorChanges == changesAtOpening ? before : std::nullopt);
    return result;
}

void TAboutBox::OKButtonClick() { accept(); }

void TAboutBox::MailToMouseMove() {
    SetTextColour(MailTo, kLinkColour);
    SetScreenCursor(Qt::PointingHandCursor);
}

void TAboutBox::MailToMouseLeave() {
    SetTextColour(MailTo, kLeftColour);
    SetScreenCursor(std::nullopt);
}

void TAboutBox::MailToClick() { OpenThroughShell(QStringLiteral("mailto:") + MailTo->text()); }

void TAboutBox::SyteMouseMove() {
    SetTextColour(Syte, kLinkColour);
    SetScreenCursor(Qt::PointingHandCursor);
}

void TAboutBox::SyteMouseLeave() {
    SetTextColour(Syte, kLeftColour);
    SetScreenCursor(std::nullopt);
}

// The label's text doubles as the target, so it must carry no scheme of its own.
void TAboutBox::SyteClick() { OpenThroughShell(QStringLiteral("http://") + Syte->text()); }

// Only watches: after a link handler has run, the event still goes to the base class, whose result
// decides whether the label receives it.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    const bool mail = watched == MailTo;
    if (!mail && watched != Syte) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseMove:
            mail ? MailToMouseMove() : SyteMouseMove();
            break;
        case QEvent::Leave:
            mail ? MailToMouseLeave() : SyteMouseLeave();
            break;
        case QEvent::MouseButtonRelease: {
            const auto* me = static_cast<QMouseEvent*>(event);
            // A click counts on release and only inside the label: with a height of 13, a release
            // at y = 20 does nothing, so dragging off cancels it.
            if (me->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(me->position().toPoint()))
                mail ? MailToClick() : SyteClick();
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // The box has no cancel button: Esc does not close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tarvelo::ui
