/*
 * Keeps one process-wide callback for exceptions and hands them to it, writing to Qt's warning log
 * while none is set.
 */
#include "ui/Errors.h"

#include <QtGlobal>

#include <stdexcept>
#include <utility>

namespace tarvelo::ui {

namespace {
ErrorReporter& Reporter() {
    static ErrorReporter reporter;
    return reporter;
}
}  // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter) { return std::exchange(Reporter(), std::move(reporter)); }

void ReportError(std::exception_ptr error) {
    if (Reporter()) {
        Reporter()(error);
        return;
    }
    // The type and text behind an exception_ptr can only be reached by throwing it again.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("unknown error");
    }
}

}  // namespace tarvelo::ui
