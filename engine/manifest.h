// The manifest that an unpacked archive's folder carries: everything beyond
// the entries' files that a byte-exact rebuild of the archive needs, as
// plain text a person can read and change. The format is described in
// docs/manifest.md; this is its model, its writer, its reader and the
// choice of the files the entries are unpacked to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive_format.h"

namespace tarvelo::engine {

// The manifest's file in the folder, and the folder below it that holds
// what has no file of its own name: entries renamed on their way to the
// disk, and the bytes that belong to no entry.
inline constexpr const char* kManifestFileName = "tarvelo-manifest.txt";
inline constexpr const char* kManifestExtraFolder = "_tarvelo";

using TextField = std::array<std::uint8_t, kTextFieldSize>;
using RecordTail = std::array<std::uint8_t, kRecordSize - kReservedOffset>;  // 16 bytes, the state byte first
inline constexpr std::size_t kHeaderRestOffset = 520;
using HeaderRest = std::array<std::uint8_t, kHeaderSize - kHeaderRestOffset>;  // bytes 520-531

struct ManifestEntry {
    // Where a rebuild takes the entry's data from.
    enum class Data {
        Own,     // its file, written into the data area in its turn
        Shared,  // bytes that other pieces of the data area hold: the record points into them
        Fixed,   // offset and length as they were, whatever else changes (data outside the data area)
    };
    std::string file;  // path inside the folder, UTF-8, '/' between parts
    std::string name;  // raw archive bytes
    // The whole name field, when it holds more than the name and zeros.
    std::optional<TextField> nameField;
    RecordTail tail{};
    Data data = Data::Own;
    // Where the data lay in the archive unpacked. Own: only to find where a
    // Shared or Fixed record's data lies among the pieces; Shared: where it
    // pointed; Fixed: the fields as they are written.
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> length;
};

// A piece of the data area, in the order the data lies: an Own entry's
// file, or bytes that belong to no entry (fill).
struct ManifestPiece {
    bool fill = false;
    std::string file;
    std::optional<std::uint32_t> offset;  // where it lay in the archive unpacked
    std::optional<std::uint32_t> length;
};

struct Manifest {
    std::string libraryName;  // raw archive bytes
    std::string libraryPath;
    std::optional<TextField> libraryNameField;
    std::optional<TextField> libraryPathField;
    HeaderRest headerRest{};
    // The second count field, when it differed from the first.
    std::optional<std::uint32_t> countCopy;
    std::vector<ManifestEntry> entries;  // table order
    // Empty: the Own entries' files in table order, back to back.
    std::vector<ManifestPiece> dataOrder;
};

// A manifest that cannot be read: the line (from 1) and why.
class ManifestError : public std::runtime_error {
public:
    ManifestError(std::size_t line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    std::size_t line() const noexcept { return line_; }

private:
    std::size_t line_;
};

std::string ManifestText(const Manifest& manifest);
// Throws ManifestError.
Manifest ParseManifest(std::string_view text);

// The file each entry is unpacked to, in table order: the name's own path
// (its parts between \ and /) where that is a safe, portable file name that
// no earlier entry took, letter case aside; otherwise
// "_tarvelo/row-N-<the file-name part made safe>".
std::vector<std::string> ManifestFileNames(const std::vector<std::string>& names);

// FILETIME (100 ns since 1601) as "2021-05-24T10:20:30.1234567Z" and back;
// every 64-bit value has a text that gives it back.
std::string FileTimeText(std::uint64_t fileTime);
std::optional<std::uint64_t> ParseFileTime(std::string_view text);
// Seconds since 1970 as a FILETIME.
std::uint64_t FileTimeFromUnix(std::int64_t seconds);

}  // namespace tarvelo::engine
