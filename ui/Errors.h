// Where the window hands errors that no handler catches, when they arise
// outside the dispatch of an event (while the window is being created).
// The application installs its error box here.
#pragma once

#include <exception>
#include <functional>

namespace tarvelo::ui {

using ErrorReporter = std::function<void(std::exception_ptr)>;

// Replaces the reporter; returns the one that was set before.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
// Hands the error to the reporter; without one it is written as a warning.
void ReportError(std::exception_ptr error);

}  // namespace tarvelo::ui
