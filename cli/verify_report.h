// How verify words what the engine finds in an archive: as lines of text or
// as one JSON document.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/verify.h"

namespace tarvelo::cli {

class NameCodec;

// "rows 1 (a), 4 (b) and 7 (c)": each row with its name, given as archive
// bytes by nameOf and shown through names.
std::string RowsText(const std::vector<std::size_t>& rows, const std::function<std::string(std::size_t)>& nameOf,
                     const NameCodec& names);

// One finding in one sentence, names decoded for the terminal.
std::string FindingText(const engine::Finding& finding, const NameCodec& names);

// "warning: ..." and "problem: ..." lines, or the one line of a sound
// archive.
void PrintVerifyText(std::ostream& out, const std::string& archive, const engine::VerifyFindings& findings,
                     const NameCodec& names);
void PrintVerifyJson(std::ostream& out, const std::string& archive, const engine::VerifyFindings& findings,
                     const NameCodec& names);

}  // namespace tarvelo::cli
