// The application object and its error box: every error that escapes an
// event handler ends there and is shown in one modal box titled with the
// application title; then the program goes on.
#pragma once

#include "ui/Dialogs.h"

#include <QApplication>
#include <QString>

#include <exception>

namespace tarvelo::app {

// The text shown for an error message: a full stop is appended when the
// message is not empty and the code of its last character is greater than
// that of the full stop (46), so "!", ")", ",", "-", "." and a blank at the
// end get none.
QString ErrorBoxText(const QString& message);

// The message of an error: what() of a standard exception (UTF-8), empty
// text for anything else.
QString ErrorMessageOf(std::exception_ptr error);

// The box itself: application title, the error's text, error icon, OK,
// owned by the application and modal to all of its windows.
ui::MessageSpec ErrorBoxSpec(const QString& title, std::exception_ptr error);

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* Instance();

    QString Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    void SetDialogs(ui::Dialogs* dialogs) { dialogs_ = dialogs; }
    ui::Dialogs* Messages() const { return dialogs_; }

    // Shows the error box for the error; never throws.
    void HandleException(std::exception_ptr error) noexcept;

    // The one place events are dispatched: an error escaping a handler ends
    // that handler here and is shown.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString title_ = QStringLiteral("Tarvelo");
    ui::Dialogs* dialogs_ = nullptr;
};

}  // namespace tarvelo::app
