// The engine's refusals in the window's own words. The engine says why it
// refused in English for the command line; the window words each kind in
// its own language (the designed Russian, or its translation) from the
// refusal's details and lets it travel, like a file error, to the
// application's error box. The English sentences are the engine's
// (engine/refusal_text.cpp): a new kind gets a sentence in both.
#pragma once

#include "engine/archive_ops.h"
#include "platform/file.h"

#include <QString>

#include <stdexcept>
#include <utility>

namespace tarvelo::ui {

// The text the window shows for a refusal.
QString RefusalText(const engine::ArchiveError& refusal);

// Why a new entry's name (as typed) is not added: what is wrong with it.
QString UnsafeNameText(const QString& name, engine::NameFault fault);

// An error whose message is already the window's text (UTF-8).
class WindowError : public std::runtime_error {
public:
    explicit WindowError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Runs an engine call; a refusal leaves it as a WindowError with its text.
// An edit that was made but that the system could not confirm on disk is no
// failure: the archive holds the change, so the call returns false and the
// caller shows the change before it says so (ThrowIfUnconfirmed).
template <class Call>
[[nodiscard]] bool CallEngine(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const engine::ArchiveError& refusal) {
        throw WindowError(RefusalText(refusal));
    } catch (const platform::DurabilityError&) {
        return false;
    }
    return true;
}

// Says, through the error box, that the change of archive just shown is
// made but not known to be on disk.
void ThrowIfUnconfirmed(bool confirmed, const QString& archive);

}  // namespace tarvelo::ui
