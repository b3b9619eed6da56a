// Takes the program's shell requests in place of the system and records
// them, so that no mail program, browser, viewer or editor is started.
#pragma once

#include "platform/file.h"
#include "platform/shell.h"

#include <QByteArray>

#include <utility>
#include <vector>

namespace tarvelo::test {

class RecordingShell {
public:
    struct Call {
        QByteArray target;
        QByteArray parameters;
        bool operator==(const Call&) const = default;
    };

    RecordingShell() {
        previous_ = platform::SetShellHandler([this](const std::string& target, const std::string& parameters) {
            calls.push_back({QByteArray::fromStdString(target), QByteArray::fromStdString(parameters)});
            if (failWith != 0) throw platform::ShellError(platform::SystemErrorText(failWith), failWith);
        });
    }
    ~RecordingShell() { platform::SetShellHandler(std::move(previous_)); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    std::vector<Call> calls;
    int failWith = 0;  // when set, each request fails with this system error

private:
    platform::ShellHandler previous_;
};

}  // namespace tarvelo::test
