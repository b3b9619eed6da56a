// Packing a folder into a new archive, from its manifest when it has one
// (engine/manifest.h), else from its files.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/archive_ops.h"
#include "engine/edit/held_archive.h"
#include "engine/edit/rebuild.h"
#include "engine/lookup_order.h"
#include "engine/manifest.h"
#include "platform/codepage.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

namespace fs = std::filesystem;
using platform::Access;
using platform::File;
using platform::Share;
using Problem = PackProblem::Kind;

PackError::PackError(std::vector<PackProblem> problems)
    : std::runtime_error([&] {
          std::string text = "Cannot pack:";
          for (const PackProblem& p : problems) text += "\n  " + PackProblemText(p);
          return text;
      }()),
      problems_(std::move(problems)) {}

std::string PackProblemText(const PackProblem& p) {
    const std::string name = p.name.empty() ? std::string() : " (" + platform::AnsiToUtf8(p.name) + ")";
    switch (p.kind) {
        case Problem::TooManyFiles:
            return std::to_string(p.value) + " files, more than the " + std::to_string(kMaxEntries) +
                   " entries an archive holds";
        case Problem::NameTooLong:
            return p.file + ": its name" + name + " is " + std::to_string(p.value) +
                   " bytes long; an entry's name holds at most 255";
        case Problem::NameOutsideCodePage:
            return p.file + ": its name has characters without a byte in Windows-1251";
        case Problem::UnsafeName: return p.file + ": not a path inside the folder";
        case Problem::UnsafeEntryName:
            return p.file + ": its name" + name + " could not be extracted safely: " + NameFaultText(p.fault, p.name);
        case Problem::NotAFile: return p.file + ": not a regular file (a link, a device, ...)";
        case Problem::Missing: return p.file + ": not there";
        case Problem::TooLarge:
            return "the archive would be " + std::to_string(p.value) + " bytes long; at most " +
                   std::to_string(kMaxFileSize) + " fit its 32-bit fields";
        case Problem::Manifest:
            return std::string(kManifestFileName) + (p.value ? " line " + std::to_string(p.value) : std::string()) +
                   ": " + p.reason;
        case Problem::ArchiveExists: return p.file + " already exists";
        case Problem::Changed: return p.file + ": changed while it was packed";
    }
    return {};
}

namespace {

// The pieces of a plan lie back to back from the end of the header, in the order of their vector.
// newStart can be set only when the sizes of the pieces before it are known.
struct Piece {
    fs::path path;
    std::string file;  // as the problems name it
    std::int64_t size = 0;
    std::int64_t newStart = 0;
    std::optional<std::uint32_t> oldStart, oldLength;  // where it lay in the archive unpacked
};

// When nameField is set it is written as it stands and name is not; PlanFromManifest sets it only
// while the two still agree.
struct PlannedRecord {
    std::string name;
    std::optional<TextField> nameField;
    RecordTail tail{};
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Pieces and records are separate lists: a fill piece has no record, and a Shared or Fixed record
// has no piece. PlanFromFolder makes one of each per file, at the same index. dataBytes is filled
// in by PackFolder.
struct Plan {
    ArchiveHeader header;
    std::optional<std::uint32_t> countCopy;
    std::vector<Piece> pieces;
    std::vector<PlannedRecord> records;
    std::int64_t dataBytes = 0;
    bool usedManifest = false;
};

void PutFileTime(RecordTail& tail, std::uint64_t time) {
    // The tail starts with the state byte, and the time takes its bytes 4-11, lowest first: 0x0102
    // puts 0x02 into tail[4] and 0x01 into tail[5].
    for (std::size_t b = 0; b < 8; ++b) tail[4 + b] = static_cast<std::uint8_t>(time >> (8 * b));
}

// The header as CreateArchive writes it for the archive's file name.
ArchiveHeader NewHeader(const fs::path& archive) {
    const std::string fileName = platform::FileNameToAnsi(archive.filename());
    ArchiveHeader header;
    header.setLibraryName(AsciiUpper(fileName));
    header.setLibraryPath(LibraryPathForName(fileName));
    auto& b = header.bytes;
    b[520] = 0xFF;
    b[521] = 0xFF;
    b[522] = 0x00;
    b[523] = 0x02;
    b[524] = 0x01;
    return header;
}

// A regular file's size, or the problem with it. A link is not followed:
// what goes into the archive is what lies in the folder.
std::optional<std::int64_t> SizeOf(const fs::path& path, const std::string& file, std::vector<PackProblem>& problems) {
    // An empty result comes with a problem added, so callers can go on with size 0 and gather
    // further problems; PackFolder gives up before anything is written.
    const platform::NameFacts facts = platform::LookAt(path);
    if (facts.kind == platform::NameFacts::Kind::Missing) {
        problems.push_back({.kind = Problem::Missing, .file = file});
        return std::nullopt;
    }
    if (facts.kind != platform::NameFacts::Kind::Regular) {
        problems.push_back({.kind = Problem::NotAFile, .file = file});
        return std::nullopt;
    }
    return facts.size;
}

void CheckName(const std::string& name, const std::string& file, std::vector<PackProblem>& problems) {
    if (name.size() > kMaxTextLength) {
        problems.push_back({.kind = Problem::NameTooLong, .file = file, .name = name, .value = name.size()});
    }
}

// A file found in the folder to pack.
struct Found {
    fs::path path;
    std::string file;  // UTF-8, its folders joined by '/', as the problems name it
    std::string name;  // the entry's name: bytes in the code page, its folders joined by '\'
    bool encoded = true;  // false when the name has characters without a byte in the code page
    std::int64_t size = 0;
    std::uint64_t writeTime = 0;
};

// Walks the folder depth first, each folder's names in byte order, so that
// the files come out in the order of their paths compared folder by folder:
// the order the game's order starts from, and the order offenders are
// listed in. A link is not followed but named. A file of the archive's
// size that is the archive itself (another name for it) is left out: only
// such a file costs a question more.
void WalkFolder(const fs::path& dir, const std::string& filePrefix, const std::string& namePrefix, bool prefixEncoded,
                const fs::path* archive, std::uintmax_t archiveSize, std::vector<Found>& found,
                std::vector<PackProblem>& problems) {
    std::vector<platform::FolderEntry> entries = platform::ListFolder(dir);
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
    using Kind = platform::NameFacts::Kind;
    for (platform::FolderEntry& e : entries) {
        std::string file = filePrefix + e.name;
        std::string bytes;
        const bool encoded = prefixEncoded && platform::Utf8ToAnsi(e.name, bytes);
        std::string name = namePrefix + bytes;
        fs::path path = dir / platform::PathFromUtf8(e.name);
        if (e.facts.kind == Kind::Folder) {
            WalkFolder(path, file + '/', name + '\\', encoded, archive, archiveSize, found, problems);
            continue;
        }
        if (e.facts.kind != Kind::Regular) {
            problems.push_back({.kind = Problem::NotAFile, .file = std::move(file)});
            continue;
        }
        if (archive && static_cast<std::uintmax_t>(e.facts.size) == archiveSize && platform::SameFile(path, *archive)) {
            continue;
        }
        found.push_back({std::move(path), std::move(file), std::move(name), encoded, e.facts.size, e.facts.writeTime});
    }
}

Plan PlanFromFolder(const fs::path& folder, const fs::path& archive, const PackOptions& o,
                    std::vector<PackProblem>& problems) {
    Plan plan;
    plan.header = NewHeader(archive);
    if (o.libraryPath) plan.header.setLibraryPath(*o.libraryPath);
    std::error_code ec;
    const std::uintmax_t archiveSize = fs::file_size(archive, ec);
    const bool archiveThere = !ec;

    // The folder named may itself be a link to the folder to pack; below
    // it, no link is followed.
    const fs::path root =
        platform::LookAt(folder).kind == platform::NameFacts::Kind::Link ? platform::ResolvedPath(folder) : folder;
    std::vector<Found> found;
    WalkFolder(root, {}, {}, true, archiveThere ? &archive : nullptr, archiveSize, found, problems);
    if (found.size() > kMaxEntries) {
        problems.push_back({.kind = Problem::TooManyFiles, .value = found.size()});
    }
    std::vector<LookupRecord> lookup;
    lookup.reserve(found.size());
    for (Found& f : found) {
        if (!f.encoded) {
            problems.push_back({.kind = Problem::NameOutsideCodePage, .file = f.file});
        } else if (const NameFault fault = CheckEntryName(f.name); fault != NameFault::None) {
            // Where a file name may hold a backslash, the archive reads it as
            // a folder: a file named "..\x" would be a trap for whoever
            // extracts the archive, as a name add refuses.
            problems.push_back({.kind = Problem::UnsafeEntryName, .file = f.file, .name = f.name, .fault = fault});
        } else {
            CheckName(f.name, f.file, problems);
        }
        lookup.push_back({std::move(f.name), true});
    }
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (o.order == PackOrder::Lookup) order = LookupOrder(plan.header.libraryPath(), lookup);

    plan.records.reserve(order.size());
    plan.pieces.reserve(order.size());
    for (const std::size_t i : order) {
        Found& f = found[i];
        PlannedRecord r;
        r.name = std::move(lookup[i].name);
        PutFileTime(r.tail, o.time ? FileTimeFromUnix(*o.time) : f.writeTime);
        plan.records.push_back(std::move(r));
        plan.pieces.push_back({std::move(f.path), std::move(f.file), f.size, 0, {}, {}});
    }
    // Each file's data in the order of the table, back to back.
    std::int64_t pos = kHeaderSize;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        plan.pieces[i].newStart = pos;
        plan.records[i].offset = static_cast<std::uint32_t>(std::min<std::int64_t>(pos, kMaxFileSize));
        plan.records[i].length = static_cast<std::uint32_t>(std::min<std::int64_t>(plan.pieces[i].size, kMaxFileSize));
        pos += plan.pieces[i].size;
    }
    return plan;
}

Plan PlanFromManifest(const fs::path& folder, const Manifest& m, const PackOptions& o,
                      std::vector<PackProblem>& problems) {
    Plan plan;
    plan.usedManifest = true;
    // A raw field is used only while it still reads as the text beside it. Whoever edits a name in
    // the manifest and leaves its field alone gets the new name, not the old bytes.
    auto useField = [](const std::optional<TextField>& field, const std::string& text) {
        return field && ReadTextField(field->data()) == text;
    };
    if (useField(m.libraryNameField, m.libraryName)) {
        std::copy(m.libraryNameField->begin(), m.libraryNameField->end(), plan.header.bytes.begin() + kLibraryNameOffset);
    } else {
        CheckName(m.libraryName, "library-name", problems);
        plan.header.setLibraryName(m.libraryName);
    }
    if (o.libraryPath) {
        plan.header.setLibraryPath(*o.libraryPath);
    } else if (useField(m.libraryPathField, m.libraryPath)) {
        std::copy(m.libraryPathField->begin(), m.libraryPathField->end(), plan.header.bytes.begin() + kLibraryPathOffset);
    } else {
        CheckName(m.libraryPath, "library-path", problems);
        plan.header.setLibraryPath(m.libraryPath);
    }
    std::copy(m.headerRest.begin(), m.headerRest.end(), plan.header.bytes.begin() + kHeaderRestOffset);
    plan.countCopy = m.countCopy;
    if (m.entries.size() > kMaxEntries) problems.push_back({.kind = Problem::TooManyFiles, .value = m.entries.size()});

    // The folders a file lies in must be folders of the tree, not links to
    // somewhere else: each is looked at once, and a link or other oddity is
    // named once, as the walk of a folder without a manifest names it.
    std::unordered_map<std::string, bool> folderOk;
    auto inFolders = [&](const std::string& file) {
        // For "a/b/c.txt" this looks at "a", then "a/b", but not at the file itself. A later file
        // below a bad folder gets false without a second problem.
        for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
            const std::string sub = file.substr(0, slash);
            auto [at, fresh] = folderOk.try_emplace(sub, true);
            if (fresh) {
                const platform::NameFacts facts = platform::LookAt(folder / platform::PathFromUtf8(sub));
                using Kind = platform::NameFacts::Kind;
                // A missing folder passes here, since SizeOf then reports the file itself as
                // missing, by its full name.
                at->second = facts.kind == Kind::Folder || facts.kind == Kind::Missing;
                if (!at->second) problems.push_back({.kind = Problem::NotAFile, .file = sub});
            }
            if (!at->second) return false;
        }
        return true;
    };
    auto pathOf = [&](const std::string& file) -> std::optional<fs::path> {
        // The name is judged before the disk is touched, so a bad one is never joined to the
        // folder. A backslash is refused as well, because manifest paths divide their parts with
        // '/' only.
        if (CheckEntryName(file) != NameFault::None || file.find('\\') != std::string::npos) {
            problems.push_back({.kind = Problem::UnsafeName, .file = file});
            return std::nullopt;
        }
        if (!inFolders(file)) return std::nullopt;
        return folder / platform::PathFromUtf8(file);
    };

    // The pieces of the data area: the data lines in their order, then every
    // Own entry they leave out, in table order.
    std::vector<std::optional<std::size_t>> pieceOf(m.entries.size());
    // A data line takes the first entry in table order with its own data in
    // that file and not placed yet: each file's such entries, in table order.
    std::unordered_map<std::string_view, std::deque<std::size_t>> ownOf;
    // The keys are views of the strings in m.entries, which outlives the map. Two entries may name
    // the same file: each then gets a piece of its own, and the file's bytes are written twice.
    for (std::size_t k = 0; k < m.entries.size(); ++k) {
        if (m.entries[k].data == ManifestEntry::Data::Own) ownOf[m.entries[k].file].push_back(k);
    }
    auto addOwn = [&](std::size_t k) {
        const ManifestEntry& e = m.entries[k];
        Piece piece{{}, e.file, 0, 0, e.offset, e.length};
        // A piece with a problem is still added, with size 0, because each Own record later looks
        // up its piece through pieceOf without a test. The problem stops the pack before the piece
        // is opened.
        if (const auto path = pathOf(e.file)) {
            piece.path = *path;
            piece.size = SizeOf(*path, e.file, problems).value_or(0);
        }
        pieceOf[k] = plan.pieces.size();
        plan.pieces.push_back(std::move(piece));
    };
    for (const ManifestPiece& p : m.dataOrder) {
        if (p.fill) {
            Piece piece{{}, p.file, 0, 0, p.offset, p.length};
            if (const auto path = pathOf(p.file)) {
                piece.path = *path;
                piece.size = SizeOf(*path, p.file, problems).value_or(0);
            }
            plan.pieces.push_back(std::move(piece));
            continue;
        }
        const auto own = ownOf.find(p.file);
        if (own != ownOf.end() && !own->second.empty()) {
            // Taking the entry off its queue sends a second data line for the same file to the
            // next such entry; with two entries, a third line finds none and is a problem.
            addOwn(own->second.front());
            own->second.pop_front();
        } else {
            problems.push_back({.kind = Problem::Manifest,
                                .reason = "data \"" + p.file + "\" names no entry with its own data that is not placed already"});
        }
    }
    // Own entries without a data line come last. With an empty dataOrder that is all of them, in
    // table order. Afterwards each Own entry has its piece.
    for (std::size_t k = 0; k < m.entries.size(); ++k) {
        if (m.entries[k].data == ManifestEntry::Data::Own && !pieceOf[k]) addOwn(k);
    }

    // After this loop pos is the end of the data, where the table will start; newPlace returns it
    // for an offset at the old end.
    std::int64_t pos = kHeaderSize;
    for (Piece& p : plan.pieces) {
        p.newStart = pos;
        pos += p.size;
    }
    // Where the data of a record that points into other pieces goes: the
    // same place in the piece it pointed into, wherever that piece is now.
    std::vector<const Piece*> byOld;
    std::int64_t oldEnd = kHeaderSize;
    for (const Piece& p : plan.pieces) {
        // Pieces without a former place cannot be pointed into, and empty ones held no byte: one
        // with the same old start as a full piece could hide that piece from the search below.
        if (!p.oldStart || !p.oldLength || *p.oldLength == 0) continue;
        // The vector of pieces must not grow from here on, or these pointers would dangle.
        byOld.push_back(&p);
        oldEnd = std::max(oldEnd, std::int64_t{*p.oldStart} + *p.oldLength);
    }
    std::sort(byOld.begin(), byOld.end(), [](const Piece* a, const Piece* b) { return *a->oldStart < *b->oldStart; });
    auto newPlace = [&](std::uint32_t old) -> std::optional<std::int64_t> {
        // This finds the first piece that began after old, so the one before it is the candidate.
        // If that piece had 1000 bytes at 532 and now starts at 2000, old offset 600 becomes 2000
        // + 68 = 2068. An offset in a gap between pieces gives nothing.
        auto it = std::upper_bound(byOld.begin(), byOld.end(), old,
                                   [](std::uint32_t v, const Piece* p) { return v < *p->oldStart; });
        if (it != byOld.begin()) {
            const Piece& p = **std::prev(it);
            if (old < std::int64_t{*p.oldStart} + *p.oldLength) return p.newStart + (old - *p.oldStart);
        }
        // An offset right at the old end of the data, as an empty record may have, moves to the
        // new end instead of counting as a problem.
        if (old == oldEnd) return pos;
        return std::nullopt;
    };

    for (std::size_t k = 0; k < m.entries.size(); ++k) {
        const ManifestEntry& e = m.entries[k];
        PlannedRecord r{e.name, useField(e.nameField, e.name) ? e.nameField : std::nullopt, e.tail, 0, 0};
        if (!r.nameField) CheckName(e.name, e.file, problems);
        switch (e.data) {
            case ManifestEntry::Data::Own: {
                const Piece& p = plan.pieces[*pieceOf[k]];
                r.offset = static_cast<std::uint32_t>(std::min<std::int64_t>(p.newStart, kMaxFileSize));
                r.length = static_cast<std::uint32_t>(std::min<std::int64_t>(p.size, kMaxFileSize));
                break;
            }
            case ManifestEntry::Data::Shared:
                // Shared and Fixed entries must carry both offset and length by now; the values
                // are read directly.
                if (const auto at = newPlace(*e.offset)) {
                    r.offset = static_cast<std::uint32_t>(std::min<std::int64_t>(*at, kMaxFileSize));
                } else {
                    problems.push_back({.kind = Problem::Manifest,
                                        .file = e.file,
                                        .reason = "the shared data of " + e.file + " at offset " +
                                                  std::to_string(*e.offset) + " lies in no piece of the data"});
                }
                r.length = *e.length;
                break;
            case ManifestEntry::Data::Fixed:
                r.offset = *e.offset;
                r.length = *e.length;
                break;
        }
        plan.records.push_back(std::move(r));
    }
    return plan;
}

// The data area's work in items: a run of small files gathered into one
// block and written with one call, or one larger file copied alone.
struct DataItem {
    std::size_t first = 0, end = 0;  // pieces [first, end)
    std::int64_t at = 0;             // where the first one's bytes go
    std::int64_t bytes = 0;
    bool gathered = false;
};

// Small files are gathered and written together: a folder of many small
// files costs one write per block, not one per file.
constexpr std::size_t kGather = std::size_t{1} << 20;
// and in runs of at most so many files, so that both workers have a share
// of a folder of tiny ones.
constexpr std::size_t kGatherFiles = 256;

std::vector<DataItem> DataItems(const std::vector<Piece>& pieces) {
    std::vector<DataItem> items;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::int64_t size = pieces[i].size;
        const bool small = static_cast<std::uint64_t>(size) < kGather;
        if (small && !items.empty() && items.back().gathered &&
            static_cast<std::uint64_t>(items.back().bytes + size) <= kGather &&
            items.back().end - items.back().first < kGatherFiles) {
            items.back().end = i + 1;
            items.back().bytes += size;
        } else {
            items.push_back({i, i + 1, pieces[i].newStart, size, small});
        }
    }
    return items;
}

// Opened without following a link, and it must still be the regular file
// of the size planned.
File OpenPiece(const Piece& piece) {
    platform::FoundFile found = platform::OpenWithoutFollowing(piece.path);
    if (!found.file || found.size != piece.size) throw PackError({{.kind = Problem::Changed, .file = piece.file}});
    return std::move(*found.file);
}

void WriteItem(const DataItem& item, const std::vector<Piece>& pieces, File& out, std::vector<std::uint8_t>& block,
               const std::atomic<bool>& failed) {
    if (!item.gathered) {
        platform::ThrowIfStopRequested();
        const Piece& piece = pieces[item.first];
        platform::CopyBlock(OpenPiece(piece), 0, out, item.at, piece.size);
        return;
    }
    block.resize(static_cast<std::size_t>(item.bytes));
    std::size_t filled = 0;
    for (std::size_t i = item.first; i < item.end && !failed; ++i) {
        platform::ThrowIfStopRequested();
        const Piece& piece = pieces[i];
        const File source = OpenPiece(piece);
        const auto size = static_cast<std::size_t>(piece.size);
        if (size > 0) source.ReadAt(0, block.data() + filled, size);
        filled += size;
    }
    if (!failed && filled > 0) out.WriteAt(item.at, block.data(), filled);
}

// Writes every piece's bytes in its place. Two workers share the items, this
// thread and one more: opening and reading many small files is mostly the
// system's work, which two cores do in about half the time, and while one
// worker writes a block the other reads the next. Items go to whichever
// worker is free, so their order on disk is the plan's, not the order they
// are written in. The first failure ends both; it is what is thrown.
void WriteData(const std::vector<Piece>& pieces, File& out, ProgressSink* progress) {
    const std::vector<DataItem> items = DataItems(pieces);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> helperDone{false};
    std::mutex mutex;
    std::exception_ptr failure;
    std::int64_t reported = 0;
    auto report = [&] {
        if (!progress) return;
        const std::int64_t now = written.load();
        if (now > reported) progress->Step(now - reported);
        reported = now;
    };
    auto work = [&](bool here) noexcept {
        try {
            std::vector<std::uint8_t> block;
            block.reserve(kGather);
            for (std::size_t k = next++; k < items.size() && !failed; k = next++) {
                WriteItem(items[k], pieces, out, block, failed);
                written += items[k].bytes;
                if (here) report();
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    std::thread helper;
    if (items.size() > 1 && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::thread([&] {
                work(false);
                helperDone = true;
            });
        } catch (const std::system_error&) {
            // No second thread to be had: this one does it all.
        }
    }
    work(true);
    if (helper.joinable()) {
        // The other worker may still be copying a large file.
        while (!helperDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            report();
        }
        helper.join();
    }
    if (failure) std::rethrow_exception(failure);
    report();
}

void WriteArchive(const Plan& plan, File& out, ProgressSink* progress) {
    ArchiveHeader header = plan.header;
    const auto n = static_cast<std::uint32_t>(plan.records.size());
    header.setCount(n);
    if (plan.countCopy) WriteU32(header.bytes.data() + kCountCopyOffset, *plan.countCopy);
    out.WriteAt(0, header.bytes.data(), header.bytes.size());
    WriteData(plan.pieces, out, progress);
    std::int64_t pos = kHeaderSize + plan.dataBytes;
    constexpr std::size_t kBlock = 1024;
    EntryTable block(std::min<std::size_t>(n, kBlock));
    for (std::size_t first = 0; first < n; first += kBlock) {
        const std::size_t count = std::min<std::size_t>(kBlock, n - first);
        for (std::size_t i = 0; i < count; ++i) {
            const PlannedRecord& r = plan.records[first + i];
            std::uint8_t* rec = block.record(i);
            if (r.nameField) {
                std::copy(r.nameField->begin(), r.nameField->end(), rec + kNameOffset);
            } else {
                WriteTextField(rec + kNameOffset, r.name);
            }
            WriteU32(rec + kDataOffsetOffset, r.offset);
            WriteU32(rec + kDataLengthOffset, r.length);
            std::copy(r.tail.begin(), r.tail.end(), rec + kReservedOffset);
        }
        out.WriteAt(pos, block.data(), count * kRecordSize);
        pos += static_cast<std::int64_t>(count * kRecordSize);
    }
}

}  // namespace

PackResult PackFolder(const fs::path& folder, const fs::path& archive, const PackOptions& options,
                      ProgressSink* progress) {
    platform::StopScope stop;
    // Problems found while planning are gathered and thrown together, so that the caller sees them
    // at once and no archive has been written yet. Only a plan without problems reaches
    // WriteArchive.
    std::vector<PackProblem> problems;
    std::error_code ec;
    // symlink_status looks at the name itself: a link whose target is gone still counts as there,
    // and needs the replace option too.
    const bool archiveThere = fs::exists(fs::symlink_status(archive, ec));
    if (archiveThere && !options.replace) {
        problems.push_back({.kind = Problem::ArchiveExists, .file = platform::PathToUtf8(archive)});
    }
    // Here a link to a folder is followed. Without a folder there is nothing more to check, so
    // this throws at once, along with an archive problem found before.
    if (!fs::is_directory(fs::status(folder, ec))) {
        problems.push_back({.kind = Problem::Missing, .file = platform::PathToUtf8(folder)});
        throw PackError(std::move(problems));
    }

    Plan plan;
    const fs::path manifestPath = folder / kManifestFileName;
    if (platform::FileExists(manifestPath)) {
        const File file = File::Open(manifestPath, Access::Read, Share::Shared);
        std::string text(static_cast<std::size_t>(file.Size()), '\0');
        file.ReadAt(0, text.data(), text.size());
        try {
            const Manifest manifest = ParseManifest(text);
            plan = PlanFromManifest(folder, manifest, options, problems);
        } catch (const ManifestError& e) {
            const std::string what = e.what();
            problems.push_back({.kind = Problem::Manifest, .value = e.line(), .reason = what.substr(what.find(": ") + 2)});
        }
    } else {
        plan = PlanFromFolder(folder, archive, options, problems);
    }
    for (const Piece& p : plan.pieces) plan.dataBytes += p.size;
    // Two files of 100 and 50 bytes make 532 + 150 + 2 * 280 = 1242 bytes. The sum is 64-bit, so
    // it stays right beyond the limit it is tested against.
    const std::int64_t total =
        kHeaderSize + plan.dataBytes + static_cast<std::int64_t>(plan.records.size()) * kRecordSize;
    if (total > kMaxFileSize) problems.push_back({.kind = Problem::TooLarge, .value = static_cast<std::uint64_t>(total)});
    if (!problems.empty()) throw PackError(std::move(problems));

    if (progress) progress->SetMax(plan.dataBytes);
    auto write = [&](File& out) { WriteArchive(plan, out, progress); };
    if (archiveThere) {
        HeldArchive held = OpenForEdit(archive);
        RebuildBeside(held, write);
    } else {
        BuildNew(archive, write);
    }
    return {plan.usedManifest, plan.records.size()};
}

}  // namespace tarvelo::engine
