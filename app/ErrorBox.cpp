/*
 * Turns an exception into an application-modal error box, or into a log line while no dialogs
 * object is set. HandleException does this for exceptions caught by notify, passed on by the
 * reporter the constructor registers with ui, or handed over directly. The text goes from
 * ErrorMessageOf through ErrorBoxText into the spec.
 */
#include "app/ErrorBox.h"

#include "ui/Errors.h"

#include <QtGlobal>

namespace tarvelo::app {

QString ErrorBoxText(const QString& message) {
    // The empty test comes first because back() needs a character. "Disk full" ends in code 108,
    // above 46, so it gains a stop.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
    return message;
}

QString ErrorMessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

ui::MessageSpec ErrorBoxSpec(const QString& title, std::exception_ptr error) {
    ui::MessageSpec request;
    request.text = ErrorBoxText(ErrorMessageOf(error));
    request.title = title;
    request.icon = ui::MessageIcon::Error;
    request.buttons = ui::MessageButtons::Ok;
    request.owner = ui::MessageOwner::Application;
    request.modality = ui::Modality::ApplicationModal;
    return request;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(title_);
    ui::SetErrorReporter([this](std::exception_ptr error) { HandleException(error); });
}

// The reporter's lambda holds this, so it is cleared before the object goes.
Application::~Application() { ui::SetErrorReporter({}); }

Application* Application::Instance() { return qobject_cast<Application*>(QCoreApplication::instance()); }

void Application::HandleException(std::exception_ptr error) noexcept {
    try {
        const ui::MessageSpec request = ErrorBoxSpec(title_, error);
        if (dialogs_)
            dialogs_->message(request);
        else
            qWarning("%s: %s", qPrintable(request.title), qPrintable(request.text));
    } catch (...) {
        // An exception leaving this noexcept method would end the program, so one thrown while
        // building or showing the box stops here.
        qWarning("the error box could not be shown");
    }
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

}  // namespace tarvelo::app
