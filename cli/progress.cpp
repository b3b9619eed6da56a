/*
 * Keeps a one-line bar on standard error in step with a running edit. The setters store a new
 * maximum or position and pass to Draw, which writes only when the whole percentage differs from
 * the one last shown. Finish wipes the line, and the destructor calls it, so leaving the scope, by
 * an exception too, clears the bar.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"

namespace tarvelo::cli {

namespace {
constexpr int kBarWidth = 30;
}

TerminalProgress::TerminalProgress(std::string label)
    : label_(std::move(label)), enabled_(platform::StandardErrorIsTerminal()) {}

TerminalProgress::~TerminalProgress() { Finish(); }

void TerminalProgress::SetMax(std::int64_t max) {
    max_ = max;
    position_ = 0;
    Draw();
}

void TerminalProgress::Step(std::int64_t amount) {
    position_ += amount;
    Draw();
}

void TerminalProgress::SetPosition(std::int64_t position) {
    position_ = position;
    Draw();
}

void TerminalProgress::Draw() {
    if (!enabled_ || max_ <= 0) return;
    const std::int64_t pos = std::clamp<std::int64_t>(position_, 0, max_);
    const int percent = static_cast<int>(pos * 100 / max_);
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    // Rounds down: 99 percent gives 99 * 30 / 100 = 29 marks, so the bar is full only at 100.
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::Finish() {
    if (!drawn_) return;
    // The 8 counts the two spaces, two brackets, three digits and percent sign that Draw prints
    // around the label and bar.
    platform::EraseTerminalLine(label_.size() + kBarWidth + 8);
    drawn_ = false;
    shownPercent_ = -1;
}

}  // namespace tarvelo::cli
