// The engine's refusals in English: the sentence of each ArchiveError kind,
// made from its details. ArchiveError's what() is this text, which the
// command line prints. The window words the same kinds in its own language
// in ui/Refusals.cpp: a new kind gets a sentence in both.
#pragma once

#include <string>

#include "engine/archive_ops.h"

namespace tarvelo::engine {

std::string RefusalText(ArchiveError::Kind kind, const ArchiveError::Details& details);

}  // namespace tarvelo::engine
