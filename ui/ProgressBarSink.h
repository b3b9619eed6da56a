// Shows an engine operation's progress in a progress bar. The bar repaints
// itself at once whenever its filled part grows by a pixel, so it moves
// while the operation runs on the window's own thread.
#pragma once

#include "engine/archive_ops.h"

#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tarvelo::ui {

class ProgressBarSink : public engine::ProgressSink {
public:
    explicit ProgressBarSink(QProgressBar* bar) : bar_(bar) {}

    void SetMax(std::int64_t max) override {
        // A range of 0..0 would turn the bar into a busy indicator; an empty
        // operation shows an empty bar instead.
        bar_->setRange(0, static_cast<int>(std::clamp<std::int64_t>(max, 1, INT_MAX)));
        SetPosition(0);
    }
    void Step(std::int64_t amount) override { SetPosition(position_ + amount); }
    void SetPosition(std::int64_t position) override {
        position_ = position;
        bar_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, bar_->maximum())));
    }

private:
    QProgressBar* bar_;
    std::int64_t position_ = 0;
};

}  // namespace tarvelo::ui
