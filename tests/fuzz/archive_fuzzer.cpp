// libFuzzer target: arbitrary bytes as an archive (and, at times, as a
// journal beside it), then listing, extraction, the layout check of verify
// and the three edits. Beyond what the sanitizers catch, it checks what every
// edit promises: an edit that succeeds keeps every entry's name and bytes
// where the edit says, keeps a sound archive sound, and leaves nothing
// beside the archive; an edit that fails leaves the archive as it was.
//
// Input: [operation][row: 2 bytes][journal length: 2 bytes][journal][archive]
//
//   build/fuzz/tests/fuzz/archive_fuzzer -max_total_time=600 CORPUS_DIR tests/fuzz/corpus
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/names.h"
#include "cli/verify_report.h"
#include "engine/archive_format.h"
#include "engine/archive_ops.h"
#include "engine/move_journal.h"
#include "engine/verify.h"
#include "platform/file.h"

namespace fs = std::filesystem;
using namespace tarvelo;

namespace {

// Runs each input in a scratch folder, gDir, that is made once per process and emptied before the
// next input. The bytes become an archive and perhaps a journal. Listing comes first, because it
// may undo the journal, and only then are the reference bytes taken and one operation run. Edits
// go through TryEdit, which parses the archive before and after and compares the result with a
// model: the same edit done on a plain vector of entries. Extraction and the verify report are
// handled in the switch itself.
fs::path gDir;

// Aborts instead of throwing, so no catch block can swallow a broken promise and libFuzzer keeps
// the input as a crash. Unlike assert, it also works in builds with NDEBUG.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// A file that cannot be opened reads as an empty string, so an archive that vanished differs from
// any non-empty earlier content.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offsets are left out on purpose: an edit may lay the data out anew, and entries still compare
// equal while order, names and bytes agree.
struct Entry {
    std::string name;  // as listing reads it
    std::string data;
    bool operator==(const Entry&) const = default;
};

// Every entry of an archive the engine agreed to edit: its data lies in the
// file, so it can be read straight from the bytes.
std::optional<std::vector<Entry>> Entries(const std::string& file) {
    if (file.size() < engine::kHeaderSize) return std::nullopt;
    const auto* b = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::uint32_t count = engine::ReadU32(b + engine::kCountOffset);
    // The count comes from the input, so the table's size is worked out in 64 bits and compared
    // with the file before any record is read.
    if (count > engine::kMaxEntries || engine::kHeaderSize + std::int64_t{count} * engine::kRecordSize >
                                           static_cast<std::int64_t>(file.size())) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    // The table is found from the end of the file: with a count of 3, the last record starts one
    // kRecordSize before the end.
    const std::size_t table = file.size() - std::size_t{count} * engine::kRecordSize;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* r = b + table + k * engine::kRecordSize;
        const std::uint32_t off = engine::ReadU32(r + engine::kDataOffsetOffset);
        const std::uint32_t len = engine::ReadU32(r + engine::kDataLengthOffset);
        // An empty entry may carry any offset. That is also why substr is skipped for it below: an
        // offset past the end would make substr throw.
        if (len > 0 && std::size_t{off} + len > table) return std::nullopt;
        entries.push_back({engine::ReadTextField(r), len ? file.substr(off, len) : std::string()});
    }
    return entries;
}

bool Sound(const fs::path& archive) {
    // A table that does not fit is no sound archive; the scan would fill
    // up to 65,535 missing records first.
    if (!Entries(Read(archive))) return false;
    try {
        const engine::VerifyFindings v = engine::VerifyArchive(archive);
        // Warnings, and problems that are not layout faults, leave an archive sound.
        return std::none_of(v.problems.begin(), v.problems.end(),
                            [](const engine::Finding& f) { return engine::IsLayoutFault(f.kind); });
    } catch (const std::exception&) {
        return false;
    }
}

bool OnlyTheArchiveIsLeft() {
    for (const auto& e : fs::directory_iterator(gDir)) {
        const std::string name = e.path().filename().string();
        if (name != "a.slf" && name != "one.bin" && name != "two.bin") return false;
    }
    return true;
}

// Only ArchiveError and FileError count as a refusal; any other exception escapes and ends the run
// as a crash. The expected function is called only after the edit succeeded and both tables
// parsed.
template <class Edit>
void TryEdit(const fs::path& archive, const std::string& before, Edit edit,
             const std::function<std::vector<Entry>(std::vector<Entry>)>& expected) {
    const std::optional<std::vector<Entry>> entriesBefore = Entries(before);
    // Must come before the edit, since it reads the archive from disk and not from the bytes in
    // before.
    const bool soundBefore = Sound(archive);
    bool made = false;
    try {
        edit();
        made = true;
    } catch (const engine::ArchiveError&) {
    } catch (const platform::FileError&) {
    }
    const std::string after = Read(archive);
    if (!made) {
        Check(after == before, "a refused edit changed the archive");
        return;
    }
    Check(entriesBefore.has_value(), "an edit went on with data outside the file");
    const std::optional<std::vector<Entry>> entriesAfter = Entries(after);
    Check(entriesAfter.has_value(), "an edit left data outside the file");
    Check(*entriesAfter == expected(*entriesBefore), "an edit lost or moved an entry's bytes");
    if (soundBefore) Check(Sound(archive), "an edit turned a sound archive into a damaged one");
    Check(OnlyTheArchiveIsLeft(), "an edit left a file behind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps fuzzers running side by side out of each other's folder.
    gDir = base / ("tarvelo-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(gDir);
    // The error_code overload keeps a failed removal from throwing during exit. After an abort
    // this handler does not run, so the folder stays.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gDir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int operation = data[0] % 8;
    // The row is signed so that negative rows are tried too: bytes FF FF give 65535, which becomes
    // -1.
    const int row = static_cast<std::int16_t>(data[1] | (data[2] << 8));
    // Cut to what is there: a length of 300 in an input of 105 bytes takes 100 bytes as the
    // journal and leaves the archive empty.
    const std::size_t journalLength = std::min<std::size_t>(data[3] | (data[4] << 8), size - 5);
    const std::string journal(reinterpret_cast<const char*>(data) + 5, journalLength);
    const std::string archiveBytes(reinterpret_cast<const char*>(data) + 5 + journalLength, size - 5 - journalLength);

    // Leftovers such as out.bin or a journal would make a result depend on earlier inputs, and a
    // crash could not be repeated from its input alone.
    for (const auto& e : fs::directory_iterator(gDir)) fs::remove_all(e.path());
    const fs::path archive = gDir / "a.slf";
    Write(archive, archiveBytes);
    Write(gDir / "one.bin", "first added file");
    Write(gDir / "two.bin", std::string(300, 'x'));
    const fs::path journalPath = engine::JournalPathFor(archive);
    if (!journal.empty()) Write(journalPath, journal);

    // Reading undoes what a journal asks, when it fits.
    const engine::ListResult listed = engine::ListArchive(archive);
    Check(!listed.opened || listed.names.size() == listed.entryCount, "a listing whose names miss their count");
    if (!listed.opened) return 0;
    // Read again from disk, because undoing the journal may have changed the bytes written above.
    const std::string before = Read(archive);
    const auto n = listed.entryCount;
    // A journal that was not undone stays as it was.
    if (!journal.empty() && fs::exists(journalPath)) {
        Check(Read(journalPath) == journal, "a journal was changed without being undone");
        // Removed so that the operation starts without a journal and OnlyTheArchiveIsLeft does not
        // take it for something the edit left.
        fs::remove(journalPath);
    }

    switch (operation) {
        case 0:
            break;
        case 1: {
            // The number of listed entries after the row. The entry is looked up from the table's
            // end, so n and the table's own count need not agree: with n 5 and row 3 the tail is
            // 1, which is index 3 of 5 entries, or index 5 of 7.
            const std::int64_t tail = std::int64_t{n} - row - 1;
            try {
                if (engine::ExtractEntry(archive, row, n, gDir / "out.bin") == engine::ExtractOutcome::Written) {
                    const std::optional<std::vector<Entry>> entries = Entries(before);
                    if (entries && tail >= 0 && static_cast<std::size_t>(tail) < entries->size()) {
                        Check(Read(gDir / "out.bin") == (*entries)[entries->size() - 1 - static_cast<std::size_t>(tail)].data,
                              "extraction wrote other bytes than the entry's");
                    }
                } else {
                    Check(!fs::exists(gDir / "out.bin"), "a failed extraction left a file");
                }
            } catch (const engine::ArchiveError&) {
                Check(!fs::exists(gDir / "out.bin"), "a refused extraction left a file");
            } catch (const platform::FileError&) {
                Check(!fs::exists(gDir / "out.bin"), "a failed extraction left a file");
            }
            Check(Read(archive) == before, "extraction changed the archive");
            break;
        }
        case 2:
            try {
                const engine::VerifyFindings v = engine::VerifyArchive(archive);
                const cli::NameCodec names(false, "");
                // The texts are thrown away; making them runs the formatting code on whatever
                // names and numbers the input produced.
                for (const engine::Finding& f : v.warnings) (void)cli::FindingText(f, names);
                for (const engine::Finding& f : v.problems) (void)cli::FindingText(f, names);
            } catch (const platform::FileError&) {
            }
            break;
        case 3:
        case 4:
            TryEdit(
                archive, before,
                [&] {
                    if (operation == 3) {
                        engine::InsertEntry(archive, gDir / "one.bin", "one.bin", n, row);
                    } else {
                        engine::InsertEntries(archive, {{gDir / "one.bin", "one.bin"}, {gDir / "two.bin", "two.bin"}},
                                              n, row);
                    }
                },
                [&](std::vector<Entry> e) {
                    // New entries go after the row: row 2 puts the first at index 3, row -1 at the
                    // front. In an empty archive the row does not matter.
                    const std::size_t at = n == 0 ? 0 : static_cast<std::size_t>(row + 1);
                    e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), Entry{"one.bin", Read(gDir / "one.bin")});
                    if (operation == 4) {
                        e.insert(e.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                 Entry{"two.bin", Read(gDir / "two.bin")});
                    }
                    return e;
                });
            break;
        case 5:
        case 6:
            TryEdit(
                archive, before, [&] { engine::RemoveEntry(archive, row, n); },
                [&](std::vector<Entry> e) {
                    // The row serves as an index directly, since this runs only once RemoveEntry
                    // has accepted it.
                    e.erase(e.begin() + row);
                    return e;
                });
            break;
        case 7:
            TryEdit(
                archive, before, [&] { engine::SwapWithNext(archive, row, n); },
                [&](std::vector<Entry> e) {
                    // Name and bytes change places together; where the data lies in the file is
                    // not compared.
                    std::swap(e[static_cast<std::size_t>(row)], e[static_cast<std::size_t>(row) + 1]);
                    return e;
                });
            break;
    }
    return 0;
}
