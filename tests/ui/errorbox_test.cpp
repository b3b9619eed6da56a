// The application's error box: the text rule, and errors escaping event
// handlers, the window's creation or its first showing end up in one box and
// the program goes on.
#include "UiTest.h"

#include "ui/Errors.h"

#include <QWidget>

#include <stdexcept>

using namespace tarvelo;
using ui::MessageSpec;

namespace {

// Throws from its event handler for custom events, counts the others.
class Thrower : public QObject {
public:
    // Counts only User + 2 events. A test posts one after a throwing event, so a count of 1 proves
    // the event loop survived the throw.
    int handled = 0;
    // User throws a standard exception whose text belongs in the box, and User + 1 throws an int,
    // which a handler for std::exception does not catch. Events that don't throw go on to
    // QObject::event.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("Cannot open file /x/a.slf");
        if (e->type() == QEvent::Type(QEvent::User + 1)) throw 42;
        if (e->type() == QEvent::Type(QEvent::User + 2)) ++handled;
        return QObject::event(e);
    }
};

// Fails inside show() itself: QWidget calls showEvent while the call is still running.
class FailingOnShow : public QWidget {
protected:
    void showEvent(QShowEvent*) override { throw std::runtime_error("Stream read error"); }
};

// Builds the whole box, so a test that compares with it also checks title, icon, buttons, owner
// and modality. The text is taken as given: callers must already include the full stop they
// expect.
MessageSpec ExpectedBox(const QString& text) {
    MessageSpec request;
    request.text = text;
    request.title = QStringLiteral("Tarvelo");
    request.icon = ui::MessageIcon::Error;
    request.buttons = ui::MessageButtons::Ok;
    request.owner = ui::MessageOwner::Application;
    request.modality = ui::Modality::ApplicationModal;
    return request;
}

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one, and feeds
// the rows of a _data slot to the test of the same name.
class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullStopIsAddedAfterCharactersAboveIt_data();
    void fullStopIsAddedAfterCharactersAboveIt();
    void errorInAHandlerIsShownOnceAndTheLoopGoesOn();
    void errorThatIsNoStandardErrorShowsAnEmptyText();
    void errorWhileShowingLeavesTheWindowOpen();
    void errorDuringCreationIsReportedTheSameWay();

private:
    // The application holds only a pointer to this object between init and cleanup. All tests
    // share it.
    ui::ScriptedDialogs dialogs_;
};

void ErrorBoxTest::init() {
    // Drops answers and recorded boxes left by the test before, which would otherwise upset the
    // counts below.
    dialogs_.clear();
    app::Application::Instance()->SetDialogs(&dialogs_);
}

void ErrorBoxTest::cleanup() { app::Application::Instance()->SetDialogs(nullptr); }

// The last character is compared with the full stop, code 46, and only a higher code gets one
// added. So "/" (47) gains a full stop, while "-" (45), "," (44), ")" (41), "!" (33) and a blank
// (32) do not.
void ErrorBoxTest::fullStopIsAddedAfterCharactersAboveIt_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("Cannot open file C:\\a.slf") << QStringLiteral("Cannot open file C:\\a.slf.");
    QTest::newRow("cyrillic letter") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка.");
    // Ends in "3", code 51, because the closing parenthesis is left out on purpose; the row with
    // it stays unchanged.
    QTest::newRow("digit") << QStringLiteral("List index out of bounds (3") << QStringLiteral("List index out of bounds (3.");
    QTest::newRow("slash, 47") << QStringLiteral("a/") << QStringLiteral("a/.");
    QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("exclamation mark") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    QTest::newRow("closing parenthesis") << QStringLiteral("List index out of bounds (3)")
                                         << QStringLiteral("List index out of bounds (3)");
    QTest::newRow("comma") << QStringLiteral("a,") << QStringLiteral("a,");
    QTest::newRow("hyphen") << QStringLiteral("a-") << QStringLiteral("a-");
    QTest::newRow("blank") << QStringLiteral("a ") << QStringLiteral("a ");
    // There is no last character to compare, so an empty text must stay empty rather than become a
    // lone full stop.
    QTest::newRow("empty") << QString() << QString();
}

void ErrorBoxTest::fullStopIsAddedAfterCharactersAboveIt() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(app::ErrorBoxText(message), shown);
}

void ErrorBoxTest::errorInAHandlerIsShownOnceAndTheLoopGoesOn() {
    Thrower target;
    // The answer has to be queued first, because the box is asked for while processEvents is still
    // running.
    dialogs_.answer(ui::MessageButton::Ok);
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Posted events of equal priority arrive in posting order, so this one is delivered after the
    // throw. The queue owns both events.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 2)));
    QCoreApplication::processEvents();

    const auto boxes = dialogs_.messages();
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes.front(), ExpectedBox(QStringLiteral("Cannot open file /x/a.slf.")));
    QCOMPARE(target.handled, 1);
    QVERIFY(dialogs_.unexpected().isEmpty());
}

void ErrorBoxTest::errorThatIsNoStandardErrorShowsAnEmptyText() {
    Thrower target;
    dialogs_.answer(ui::MessageButton::Ok);
    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
    QCoreApplication::processEvents();
    const auto boxes = dialogs_.messages();
    QCOMPARE(boxes.size(), std::size_t(1));
    // An int carries no message, so the text is empty and, by the rule above, gains no full stop.
    QCOMPARE(boxes.front(), ExpectedBox(QString()));
}

void ErrorBoxTest::errorWhileShowingLeavesTheWindowOpen() {
    FailingOnShow window;
    dialogs_.answer(ui::MessageButton::Ok);
    window.show();
    // The error must not undo the showing: the window stays visible although its handler never
    // finished.
    QVERIFY(window.isVisible());
    const auto boxes = dialogs_.messages();
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes.front(), ExpectedBox(QStringLiteral("Stream read error.")));
}

void ErrorBoxTest::errorDuringCreationIsReportedTheSameWay() {
    // The window hands errors of its creation handler to ReportError.
    dialogs_.answer(ui::MessageButton::Ok);
    // make_exception_ptr gives the same kind of pointer a catch block would capture, so the
    // reporting is tested without making a window fail.
    ui::ReportError(std::make_exception_ptr(std::runtime_error("Cannot create file /ro/tarvelo.ini")));
    const auto boxes = dialogs_.messages();
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes.front(), ExpectedBox(QStringLiteral("Cannot create file /ro/tarvelo.ini.")));
}

TARVELO_UI_TEST_MAIN(ErrorBoxTest)
#include "errorbox_test.moc"
