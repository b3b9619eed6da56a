// The keyboard map: every key press meant for the window is offered to the
// main menu's items first; the first item carrying the key takes it, is
// clicked when enabled and swallows the key when disabled.
#include "UiTest.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>

using namespace tarvelo;
using ui::ScriptedDialogs;
using ui::TForm1;

namespace {

void Press(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), mods);
}

// A letter key of a non-Latin layout, which QTest::keyClick cannot name.
void PressLetter(char16_t upper) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    const QString text(QChar(upper).toLower());
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key(upper), text, Qt::ControlModifier);
    QTest::sendKeyEvent(QTest::Release, target, Qt::Key(upper), text, Qt::ControlModifier);
}

}  // namespace

class KeysTest : public QObject {
    Q_OBJECT

private slots:
    void keysRunTheFirstMenuItemCarryingThem_data();
    void keysRunTheFirstMenuItemCarryingThem();
    void ctrlXClosesTheWindowEvenWhileDeleteShowsIt();
    void f1ReachesTheManualItem();
    void editFieldWithFocusGivesMenuKeysToTheMenu();
    void disabledItemsSwallowTheirKeysInEditFields();
    void otherKeysStillReachTheFocusedControl();
    void russianLayoutKeysActAsTheirLatinKeys();
    void fileMenuDroppingDownSettlesTheRunFileItems();
    void fileMenuShortcutSettlesTheRunFileItems();
};

// Keys that open a dialog: nothing while the item is disabled, the action's
// dialog once the archive-ready group is on.
void KeysTest::keysRunTheFirstMenuItemCarryingThem_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("enabledAtStart");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("filter");
    QTest::newRow("Ctrl+O opens an archive") << int(Qt::Key_O) << true << false
                                             << QStringLiteral("Пакетные файлы (*.slf)|*.slf");
    QTest::newRow("Ctrl+P saves the contents") << int(Qt::Key_P) << false << true
                                               << QStringLiteral("Текстовый файл (*.txt)|*.txt");
    QTest::newRow("Ctrl+Ins exports") << int(Qt::Key_Insert) << false << true << QString();
    QTest::newRow("Ctrl+V adds a file") << int(Qt::Key_V) << false << false << QString();
}

void KeysTest::keysRunTheFirstMenuItemCarryingThem() {
    QFETCH(int, key);
    QFETCH(bool, enabledAtStart);
    QFETCH(bool, save);
    QFETCH(QString, filter);
    test::ShownWindow w;
    TForm1& f = *w.form;

    w.dialogs.answerFile(std::nullopt);
    Press(key);
    QCOMPARE(w.dialogs.calls().size(), std::size_t(enabledAtStart ? 1 : 0));

    // As after opening an archive of one entry (export takes the current row).
    f.EnableArchiveReadyGroup();
    f.FileListAdd(QByteArray("a.sti"));
    f.FileList->setCurrentRow(0);
    w.dialogs.clear();
    w.dialogs.answerFile(std::nullopt);
    Press(key);
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    const auto& call = w.dialogs.calls().front();
    QCOMPARE(call.kind, save ? ScriptedDialogs::Kind::SaveFile : ScriptedDialogs::Kind::OpenFile);
    QCOMPARE(call.dialog.filter, filter);
    QVERIFY(w.dialogs.unexpected().isEmpty());
    QVERIFY(f.isVisible());
}

void KeysTest::ctrlXClosesTheWindowEvenWhileDeleteShowsIt() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    f.EnableArchiveReadyGroup();
    QVERIFY(f.MI_Del->isEnabled());
    QCOMPARE(f.MI_Del->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    QSignalSpy deleteClicks(f.MI_Del, &QAction::triggered);
    Press(Qt::Key_X);
    QVERIFY(!f.isVisible());
    QCOMPARE(deleteClicks.count(), 0);
}

void KeysTest::f1ReachesTheManualItem() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    QSignalSpy manual(f.N5, &QAction::triggered);
    w.dialogs.answer(ui::MessageButton::Ok);
    Press(Qt::Key_F1, Qt::NoModifier);
    QCOMPARE(manual.count(), 1);
    // The item tests for the manual first (there is none beside this
    // program); the action's own F1 would start the viewer unasked.
    QCOMPARE(w.dialogs.messages().size(), std::size_t(1));
    QCOMPARE(w.dialogs.messages().front().text, QStringLiteral("Не нашёл файла SLFManual.chm"));
}

void KeysTest::editFieldWithFocusGivesMenuKeysToTheMenu() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    f.EnableArchiveReadyGroup();
    f.AddedPath->setEnabled(true);
    f.AddedPath->setText(QStringLiteral("tiles\\"));
    f.AddedPath->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.AddedPath);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    w.dialogs.answerFile(std::nullopt);
    Press(Qt::Key_V);
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    QCOMPARE(w.dialogs.calls().front().kind, ScriptedDialogs::Kind::OpenFile);
    QCOMPARE(f.AddedPath->text(), QStringLiteral("tiles\\"));

    // Ctrl+X in the edit field closes the window and cuts nothing.
    f.AddedPath->selectAll();
    Press(Qt::Key_X);
    QVERIFY(!f.isVisible());
    QCOMPARE(f.AddedPath->text(), QStringLiteral("tiles\\"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pasted"));
}

void KeysTest::disabledItemsSwallowTheirKeysInEditFields() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    // The edit field is usable while the menu items are still disabled.
    f.AddedPath->setEnabled(true);
    f.AddedPath->setText(QStringLiteral("abc"));
    f.AddedPath->setFocus();
    f.AddedPath->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    Press(Qt::Key_V);       // MI_Add disabled: no paste
    Press(Qt::Key_Insert);  // MI_Extract disabled: no copy
    QCOMPARE(f.AddedPath->text(), QStringLiteral("abc"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pasted"));
    QVERIFY(w.dialogs.calls().empty());
}

void KeysTest::otherKeysStillReachTheFocusedControl() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    f.AddedPath->setEnabled(true);
    f.AddedPath->setFocus();
    QTest::keyClicks(f.AddedPath, QStringLiteral("maps"));
    Press(Qt::Key_A);  // select all: no menu item carries Ctrl+A
    QTest::keyClick(f.AddedPath, Qt::Key_Backslash);
    QCOMPARE(f.AddedPath->text(), QStringLiteral("\\"));
    QVERIFY(f.isVisible());
}

void KeysTest::russianLayoutKeysActAsTheirLatinKeys() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    w.dialogs.answerFile(std::nullopt);
    PressLetter(u'Щ');  // on the O key
    QCOMPARE(w.dialogs.calls().size(), std::size_t(1));
    QCOMPARE(w.dialogs.calls().front().dialog.filter, QStringLiteral("Пакетные файлы (*.slf)|*.slf"));
    PressLetter(u'Ж');  // on the ";" key: no shortcut
    QVERIFY(f.isVisible());
    PressLetter(u'Ч');  // on the X key
    QVERIFY(!f.isVisible());
}

void KeysTest::fileMenuDroppingDownSettlesTheRunFileItems() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    // As the settings step does for a key with an empty value.
    f.MI_RunSTI->setEnabled(true);
    f.MI_RunEDT->setEnabled(true);
    f.RunSTI->SetFileName(QStringLiteral("/usr/bin/sti-editor"));
    QVERIFY(f.RunEDT->FileName().isEmpty());

    f.N1->popup(f.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(f.N1));
    QVERIFY(f.MI_RunSTI->isEnabled());
    QVERIFY(!f.MI_RunEDT->isEnabled());
    QVERIFY(!f.RunEDT->Enabled());
    f.N1->close();

    // Once a program is set, the next drop enables it again.
    f.RunEDT->SetFileName(QStringLiteral("/usr/bin/edt-editor"));
    f.N1->popup(f.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(f.N1));
    QVERIFY(f.MI_RunEDT->isEnabled());
    f.N1->close();
}

void KeysTest::fileMenuShortcutSettlesTheRunFileItems() {
    test::ShownWindow w;
    TForm1& f = *w.form;
    f.MI_RunSTI->setEnabled(true);
    QVERIFY(f.RunSTI->FileName().isEmpty());
    w.dialogs.answerFile(std::nullopt);
    Press(Qt::Key_O);
    QVERIFY(!f.MI_RunSTI->isEnabled());
    // A key of another menu leaves the File menu's items alone.
    f.MI_RunEDT->setEnabled(true);
    w.dialogs.answer(ui::MessageButton::Ok);  // no manual beside this program
    Press(Qt::Key_F1, Qt::NoModifier);
    QVERIFY(f.MI_RunEDT->isEnabled());
}

TARVELO_UI_TEST_MAIN(KeysTest)
#include "keys_test.moc"
