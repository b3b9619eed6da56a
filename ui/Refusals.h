// The engine's refusals in the window's own words. The engine says why it
// refused in English for the command line; the window words each kind in
// Russian from the refusal's details and lets it travel, like a file
// error, to the application's error box.
#pragma once

#include "engine/archive_ops.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace tarvelo::ui {

// The text the window shows for a refusal.
QString RefusalText(const engine::ArchiveError& refusal);

// An error whose message is already the window's text (UTF-8).
class WindowError : public std::runtime_error {
public:
    explicit WindowError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Runs an engine call; a refusal leaves it as a WindowError with its text.
template <class Call>
void CallEngine(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const engine::ArchiveError& refusal) {
        throw WindowError(RefusalText(refusal));
    }
}

}  // namespace tarvelo::ui
