// The about box: built anew from its design on each choice of "&О программе",
// modal, closed by OK, Enter and the close box but not by Esc; its contact
// labels turn blue with the pointing hand under the pointer and open the
// mail program or the browser through the shell.
#include "RecordingShell.h"
#include "UiTest.h"

#include "ui/About.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <functional>

using namespace tarvelo;
using test::RecordingShell;
using ui::TAboutBox;
using ui::TForm1;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

std::optional<Qt::CursorShape> AppCursor() { return ui::ScreenCursor(); }

// Chooses "&О программе" and runs inspect while the box is up. A box that
// inspect leaves open is closed with OK afterwards, so a failed check cannot
// hang the test. Returns whether a box was seen and is gone again.
bool WithAboutBox(TForm1& f, const std::function<void(TAboutBox&)>& inspect) {
    QPointer<TAboutBox> seen;
    bool wasSeen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = box;
        wasSeen = true;
        if (!QTest::qWaitForWindowExposed(box)) qWarning("the about box was not shown");
        inspect(*box);
        if (seen && seen->isVisible()) seen->accept();
    });
    f.N4->trigger();
    QCoreApplication::processEvents();  // the check above, had no box come up
    return wasSeen && seen.isNull();
}

// Moves the pointer the way the window system reports it, so that Qt
// works out which widget is entered and which left.
void MoveTo(QWidget* widget, QPoint at = {}) {
    QWidget* top = widget->window();
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, local));
    QCoreApplication::processEvents();
}

}  // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ui::SetScreenCursor(std::nullopt); }
    void builtFromItsDesign();
    void closedByOkEnterAndTheCloseBoxButNotByEsc_data();
    void closedByOkEnterAndTheCloseBoxButNotByEsc();
    void contactLabelsFollowThePointer();
    void cursorIsRestoredOrResetWhenTheBoxCloses();
    void contactLabelsOpenMailAndSiteIgnoringFailures();
};

void AboutTest::builtFromItsDesign() {
    if (!test::FontsToMeasureWith()) QSKIP("no font to measure text with on this platform (Qt's offscreen platform for Windows has none here)");
    test::ShownWindow w;
    TForm1& f = *w.form;
    // A window icon of one colour, to see where the picture comes from.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    f.setWindowIcon(QIcon(red));

    const bool closed = WithAboutBox(f, [&](TAboutBox& box) {
        QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(box.size(), QSize(298, 263));
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(box.isModal());
        QCOMPARE(QApplication::activeModalWidget(), &box);
        const QRect frame = box.frameGeometry();
        const QRect screen = box.screen()->geometry();
        QVERIFY2(qAbs(frame.left() - screen.left() - (screen.right() - frame.right())) <= 1, "not centred across");
        QVERIFY2(qAbs(frame.top() - screen.top() - (screen.bottom() - frame.bottom())) <= 1, "not centred down");
        QCOMPARE(box.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(box.font().pixelSize(), 11);
        QCOMPARE(box.palette().color(QPalette::Window), QColor(231, 234, 241));

        struct Row {
            QWidget* widget;
            QWidget* parent;
            QRect place;
            QString text;
            QString family;  // empty: the dialog's font
            int pixels;
        };
        const Row rows[] = {
            {box.Panel1, &box, {8, 8, 281, 193}, {}, {}, 0},
            {box.ProgramIcon, box.Panel1, {8, 8, 97, 89}, {}, {}, 0},
            {box.ProductName, box.Panel1, {120, 16, 137, 30}, QStringLiteral("Tarvelo"), QStringLiteral("Times New Roman"), 13},
            {box.Version, box.Panel1, {160, 80, 61, 15}, QStringLiteral("Версия  1.1"), QStringLiteral("Times New Roman"), 13},
            {box.Copyright, box.Panel1, {40, 114, 213, 15}, QStringLiteral("Автор:  Команда Tarvelo"),
             QStringLiteral("Microsoft Sans Serif"), 12},
            {box.Label1, box.Panel1, {4, 138, 155, 15}, QStringLiteral("Контактная инфа:  e-mail  "),
             QStringLiteral("Microsoft Sans Serif"), 12},
            {box.MailTo, box.Panel1, {165, 140, 101, 13}, QStringLiteral("tarvelo@example.org"), {}, 0},
            {box.Label2, box.Panel1, {124, 162, 29, 15}, QStringLiteral("Сайт"), QStringLiteral("Microsoft Sans Serif"), 12},
            {box.Syte, box.Panel1, {166, 163, 99, 13}, QStringLiteral("tarvelo.example.org"), {}, 0},
            {box.OKButton, &box, {111, 224, 75, 25}, QStringLiteral("OK"), {}, 0},
        };
        for (const Row& r : rows) {
            const QByteArray name = r.widget->objectName().toUtf8();
            QVERIFY2(r.widget->parentWidget() == r.parent, name);
            if (r.widget == box.MailTo || r.widget == box.Syte) {
                // The contact labels grow to show the whole address, inside the panel.
                const auto* link = static_cast<QLabel*>(r.widget);
                QVERIFY2(link->pos() == r.place.topLeft() && link->height() == r.place.height(), name);
                QVERIFY2(link->width() >= std::max(r.place.width(), link->fontMetrics().horizontalAdvance(link->text())), name);
                QVERIFY2(box.Panel1->rect().contains(link->geometry()), name);
            } else {
                QVERIFY2(r.widget->geometry() == r.place, name);
            }
            QString text;
            if (auto* label = qobject_cast<QLabel*>(r.widget)) text = label->text();
            if (auto* button = qobject_cast<QPushButton*>(r.widget)) text = button->text();
            QVERIFY2(text == r.text, name + " shows " + text.toUtf8());
            const QFont expected = r.family.isEmpty() ? box.font() : QFont(r.family);
            QVERIFY2(r.widget->font().family() == expected.family(), name);
            QVERIFY2(r.widget->font().pixelSize() == (r.pixels ? r.pixels : 11), name);
            QVERIFY2(r.widget->palette().color(QPalette::Window) == QColor(231, 234, 241), name);
        }
        QVERIFY(box.ProductName->alignment() & Qt::AlignHCenter);
        QVERIFY(box.ProductName->wordWrap());
        QVERIFY(box.OKButton->isDefault());

        // The window's icon, as a picture of 100 x 100 stretched to the frame.
        const QPixmap picture = box.ProgramIcon->pixmap();
        QCOMPARE(picture.size(), QSize(100, 100));
        QCOMPARE(picture.toImage().pixelColor(50, 50), QColor(Qt::red));
        QVERIFY(box.ProgramIcon->hasScaledContents());
    });
    QVERIFY(closed);
}

void AboutTest::closedByOkEnterAndTheCloseBoxButNotByEsc_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("close box") << "close";
}

void AboutTest::closedByOkEnterAndTheCloseBoxButNotByEsc() {
    QFETCH(QString, how);
    test::ShownWindow w;
    TForm1& f = *w.form;
    bool leftOpenByEsc = false;
    bool closedAsAsked = false;
    const bool gone = WithAboutBox(f, [&](TAboutBox& box) {
        QTest::keyClick(&box, Qt::Key_Escape);
        leftOpenByEsc = box.isVisible();
        if (how == u"ok")
            QTest::mouseClick(box.OKButton, Qt::LeftButton);
        else if (how == u"enter")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            box.close();
        closedAsAsked = !box.isVisible();
    });
    QVERIFY(leftOpenByEsc);
    QVERIFY(closedAsAsked);
    QVERIFY(gone);
    QVERIFY(f.isVisible());
}

void AboutTest::contactLabelsFollowThePointer() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QVERIFY(WithAboutBox(f, [&](TAboutBox& box) {
        const QColor windowText = TextColour(box.MailTo);
        QVERIFY(windowText != kBlue);
        QCOMPARE(AppCursor(), std::nullopt);

        MoveTo(box.MailTo);
        QCOMPARE(TextColour(box.MailTo), kBlue);
        QCOMPARE(AppCursor(), Qt::PointingHandCursor);
        // Straight onto the OK button: the label is left.
        MoveTo(box.OKButton);
        QCOMPARE(TextColour(box.MailTo), kBlack);
        QCOMPARE(AppCursor(), std::nullopt);

        MoveTo(box.Syte);
        QCOMPARE(TextColour(box.Syte), kBlue);
        QCOMPARE(AppCursor(), Qt::PointingHandCursor);
        // Something else resets the cursor meanwhile; the next move over
        // the label takes it again.
        ui::SetScreenCursor(std::nullopt);
        MoveTo(box.Syte, box.Syte->rect().center() + QPoint(2, 0));
        QCOMPARE(AppCursor(), Qt::PointingHandCursor);
        MoveTo(box.Panel1, QPoint(200, 20));
        QCOMPARE(TextColour(box.Syte), kBlack);
        QCOMPARE(AppCursor(), std::nullopt);
        // Left labels stay black.
        MoveTo(box.ProductName);
        QCOMPARE(TextColour(box.MailTo), kBlack);
        QCOMPARE(TextColour(box.Syte), kBlack);
    }));
    // A new box starts from its design again.
    QVERIFY(WithAboutBox(f, [&](TAboutBox& box) {
        QCOMPARE(TextColour(box.MailTo), box.palette().color(QPalette::WindowText));
        QCOMPARE(TextColour(box.Syte), box.palette().color(QPalette::WindowText));
    }));
}

void AboutTest::cursorIsRestoredOrResetWhenTheBoxCloses() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    // Left alone, the box gives back the cursor it found.
    ui::SetScreenCursor(Qt::WaitCursor);
    QVERIFY(WithAboutBox(f, [&](TAboutBox&) { QCOMPARE(AppCursor(), std::nullopt); }));
    QCOMPARE(AppCursor(), Qt::WaitCursor);

    // Closed with Enter while the pointer rests on a contact label: the
    // normal cursor over the main window.
    QVERIFY(WithAboutBox(f, [&](TAboutBox& box) {
        MoveTo(box.MailTo);
        QCOMPARE(AppCursor(), Qt::PointingHandCursor);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }));
    QCOMPARE(AppCursor(), std::nullopt);
}

void AboutTest::contactLabelsOpenMailAndSiteIgnoringFailures() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    RecordingShell shell;
    QVERIFY(WithAboutBox(f, [&](TAboutBox& box) {
        QTest::mouseClick(box.MailTo, Qt::LeftButton);
        QTest::mouseClick(box.Syte, Qt::LeftButton);
        QTest::mouseClick(box.Label1, Qt::LeftButton);
        shell.failWith = ENOENT;  // no mail program, no browser
        QTest::mouseClick(box.MailTo, Qt::LeftButton);
        QVERIFY(box.isVisible());
    }));
    const std::vector<RecordingShell::Call> expected = {
        {"mailto:tarvelo@example.org", ""},
        {"http://tarvelo.example.org", ""},
        {"mailto:tarvelo@example.org", ""},
    };
    QCOMPARE(shell.calls, expected);
    QVERIFY(w.dialogs.calls().empty());
}

TARVELO_UI_TEST_MAIN(AboutTest)
#include "about_test.moc"
