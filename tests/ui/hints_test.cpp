// Hints in panel 0 of the status bar, the name of the archive row under the
// pointer, and the list's tooltip after a right-click on a row.
#include "UiTest.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

using namespace tarvelo;
using ui::TForm1;

namespace {

// Lets the window reach its idle state (where hints are looked at).
void Idle() {
    QCoreApplication::processEvents();
    QTest::qWait(5);
}

void MoveTo(QWidget* widget, QPoint point = {}) {
    if (point.isNull()) point = widget->rect().center();
    QTest::mouseMove(widget, point);
    Idle();
}

QString Panel0(const TForm1& f) { return f.StatusBar->PanelText(0); }

QPoint RowCenter(const TForm1& f, int row) { return f.FileList->RowRect(row).center(); }

// Three rows; the middle one's name has Windows-1251 letters and a folder.
void FillList(TForm1& f) {
    f.FileListAdd(QByteArray("a.sti"));
    f.FileListAdd(QByteArray("maps\\\xCA\xE0\xF0\xF2\xE0.edt"));
    f.FileListAdd(QByteArray("c.sti"));
}

QString ToolTipOver(TForm1& f, QPoint point) {
    QHelpEvent help(QEvent::ToolTip, point, f.FileList->viewport()->mapToGlobal(point));
    QCoreApplication::sendEvent(f.FileList->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class HintsTest : public QObject {
    Q_OBJECT

private slots:
    void controlUnderPointerGivesItsLongHintOnlyWhenItChanges();
    void highlightedMenuItemGivesItsHint();
    void rowUnderPointerIsNamedAndEmptyBelowTheLastRow();
    void rightClickOnARowBecomesTheListTooltip();
    void rightClickWhereThereIsNoRowChangesNothing();
    void rightButtonLeavesTheSelectionAndTheCurrentRow();
};

void HintsTest::controlUnderPointerGivesItsLongHintOnlyWhenItChanges() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    MoveTo(f.ExitBn);
    QCOMPARE(Panel0(f), QStringLiteral("Quits the application"));
    MoveTo(f.OpenBn);
    QCOMPARE(Panel0(f), QStringLiteral("Opens an existing file"));

    // Something else writes panel 0; a control with the same hint (the
    // disabled AddBn) does not give it again.
    f.StatusBar->SetPanelText(0, QStringLiteral("written directly"));
    MoveTo(f.AddBn);
    QCOMPARE(Panel0(f), QStringLiteral("written directly"));

    // Controls without a hint take the window's, which has none.
    MoveTo(f.GenPath);
    QCOMPARE(Panel0(f), QString());
    MoveTo(f.ExportBn);
    QCOMPARE(Panel0(f), QStringLiteral("Saves the active file with a new name"));
    MoveTo(f.Client, QPoint(480, 20));  // bare window
    QCOMPARE(Panel0(f), QString());
    MoveTo(f.DeleteBn);  // a button of its own, with no action behind it
    QCOMPARE(Panel0(f), QString());
}

void HintsTest::highlightedMenuItemGivesItsHint() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    f.N1->popup(f.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(f.N1));
    f.N1->setActiveAction(f.N11);
    Idle();
    QCOMPARE(Panel0(f), QStringLiteral("Quits the application"));
    f.N1->setActiveAction(f.N9);
    Idle();
    QCOMPARE(Panel0(f), QStringLiteral("Opens an existing file"));
    f.N1->setActiveAction(f.ContentSave);  // disabled items give theirs too
    Idle();
    QCOMPARE(Panel0(f), QStringLiteral("Saves the active file with a new name"));
    f.N1->close();

    f.N3->popup(f.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(f.N3));
    f.N3->setActiveAction(f.N4);
    Idle();
    QCOMPARE(Panel0(f), QString());
    f.N3->setActiveAction(f.N5);
    Idle();
    QCOMPARE(Panel0(f), QStringLiteral("Runs an application"));
    f.N3->close();
}

void HintsTest::rowUnderPointerIsNamedAndEmptyBelowTheLastRow() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QWidget* viewport = f.FileList->viewport();

    // An empty list writes empty text.
    f.StatusBar->SetPanelText(0, QStringLiteral("x"));
    MoveTo(viewport, QPoint(20, 5));
    QCOMPARE(Panel0(f), QString());

    FillList(f);
    MoveTo(viewport, RowCenter(f, 1));
    QCOMPARE(Panel0(f), QStringLiteral("maps\\Карта.edt"));
    MoveTo(viewport, RowCenter(f, 2));
    QCOMPARE(Panel0(f), QStringLiteral("c.sti"));
    MoveTo(viewport, RowCenter(f, 2) + QPoint(0, 15));  // just below the last row
    QCOMPARE(Panel0(f), QString());
    QCOMPARE(f.FileList->ItemHeight(), 15);
    QCOMPARE(f.FileList->RowRect(1).height(), 15);
}

void HintsTest::rightClickOnARowBecomesTheListTooltip() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    FillList(f);
    QWidget* viewport = f.FileList->viewport();
    QCOMPARE(ToolTipOver(f, RowCenter(f, 0)), QString());  // tooltips are off at start

    QTest::mouseClick(viewport, Qt::RightButton, {}, RowCenter(f, 1));
    QVERIFY(f.FileList->ShowHint());
    QCOMPARE(ToolTipOver(f, RowCenter(f, 2)), QStringLiteral("maps\\Карта.edt"));

    // A left click changes nothing; the next right-click on a row does.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCenter(f, 0));
    QCOMPARE(ToolTipOver(f, RowCenter(f, 0)), QStringLiteral("maps\\Карта.edt"));
    QTest::mouseClick(viewport, Qt::RightButton, {}, RowCenter(f, 2));
    QCOMPARE(ToolTipOver(f, RowCenter(f, 0)), QStringLiteral("c.sti"));

    // The list's hint now counts as the control's hint for panel 0: given
    // once when it changes; after that the row under the pointer shows.
    Idle();
    QCOMPARE(Panel0(f), QStringLiteral("c.sti"));
    MoveTo(viewport, RowCenter(f, 0));
    QCOMPARE(Panel0(f), QStringLiteral("a.sti"));
}

void HintsTest::rightClickWhereThereIsNoRowChangesNothing() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QWidget* viewport = f.FileList->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(20, 5));  // empty list
    QVERIFY(!f.FileList->ShowHint());

    FillList(f);
    QTest::mouseClick(viewport, Qt::RightButton, {}, RowCenter(f, 0));
    QTest::mouseClick(viewport, Qt::RightButton, {}, RowCenter(f, 2) + QPoint(0, 40));
    QVERIFY(f.FileList->ShowHint());
    QCOMPARE(ToolTipOver(f, RowCenter(f, 1)), QStringLiteral("a.sti"));
}

// The right button only names a row: the selection, the current row and
// what depends on them (GenPath) stay as the left button left them.
void HintsTest::rightButtonLeavesTheSelectionAndTheCurrentRow() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    FillList(f);
    f.EnableArchiveReadyGroup();
    QWidget* viewport = f.FileList->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCenter(f, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowCenter(f, 2));
    QCOMPARE(f.FileListSelectedRows(), (std::vector<int>{0, 2}));
    QVERIFY(!f.GenPath->isEnabled());

    QTest::mouseClick(viewport, Qt::RightButton, {}, RowCenter(f, 1));
    QTest::mousePress(viewport, Qt::RightButton, {}, RowCenter(f, 1));
    QTest::mouseMove(viewport, RowCenter(f, 0));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, RowCenter(f, 0));
    QCOMPARE(ToolTipOver(f, RowCenter(f, 1)), QStringLiteral("a.sti"));
    QCOMPARE(f.FileListSelectedRows(), (std::vector<int>{0, 2}));
    QCOMPARE(f.FileListCurrentRow(), 2);
    QVERIFY(!f.GenPath->isEnabled());
}

TARVELO_UI_TEST_MAIN(HintsTest)
#include "hints_test.moc"
