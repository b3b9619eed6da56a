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
        // The bar is told of a new position only once it has moved by about
        // a pixel (or reached an end): 65,535 steps would otherwise cost the
        // bar's own work 65,535 times for a few hundred pixels.
        stride_ = std::max<std::int64_t>(1, bar_->maximum() / std::max(1, bar_->width()));
        shown_ = -1;
        SetPosition(0);
    }
    void Step(std::int64_t amount) override { SetPosition(position_ + amount); }
    void SetPosition(std::int64_t position) override {
        position_ = position;
        const std::int64_t value = std::clamp<std::int64_t>(position, 0, bar_->maximum());
        if (shown_ >= 0 && value > shown_ && value < shown_ + stride_ && value < bar_->maximum()) return;
        shown_ = value;
        bar_->setValue(static_cast<int>(value));
    }

private:
    QProgressBar* bar_;
    std::int64_t position_ = 0;
    std::int64_t stride_ = 1;
    std::int64_t shown_ = -1;  // the position the bar shows; -1: none yet
};

}  // namespace tarvelo::ui
