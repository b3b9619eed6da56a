// A progress bar on standard error, drawn only when standard error is a
// terminal; otherwise it stays silent so that scripts see clean output.
#pragma once

#include <cstdint>
#include <string>

#include "engine/archive_ops.h"

namespace tarvelo::cli {

class TerminalProgress : public engine::ProgressSink {
public:
    explicit TerminalProgress(std::string label);
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void SetMax(std::int64_t max) override;
    void Step(std::int64_t amount) override;
    void SetPosition(std::int64_t position) override;
    // Takes the bar off the screen.
    void Finish();

private:
    void Draw();

    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    std::int64_t max_ = 0;
    std::int64_t position_ = 0;
    int shownPercent_ = -1;
};

}  // namespace tarvelo::cli
