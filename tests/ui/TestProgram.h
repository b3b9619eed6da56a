// What every window test program does first, before Qt starts.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tarvelo::test {

// Qt's platform for a test program, when the test names it in
// TARVELO_QPA_PLATFORM: Wine hands a Windows program none of the Unix
// environment's QT_ variables, so QT_QPA_PLATFORM alone would not reach
// the window tests run under it. On Windows, Qt Test's log goes to standard
// output even without a console (Qt would send it to a debugger instead, and
// under Wine a test's output would be lost).
inline void SetUpTestProgram() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("TARVELO_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qgetenv("TARVELO_QPA_PLATFORM"));
    }
#ifdef _WIN32
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
#endif
}

}  // namespace tarvelo::test
