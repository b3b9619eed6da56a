// Unpacking with a manifest: every entry to a file, and what a byte-exact
// rebuild needs besides (engine/manifest.h).
#include <algorithm>
#include <numeric>
#include <set>

#include "engine/archive_ops.h"
#include "engine/manifest.h"
#include "platform/path_text.h"

namespace tarvelo::engine {

namespace fs = std::filesystem;
using platform::File;
using platform::FileError;
using platform::Share;

namespace {

// Describes the archive's layout in the manifest's terms: the pieces of
// the data area in the order they lie (each entry whose data begins after
// the bytes taken so far, and the bytes of no entry between them), and each
// record as its own piece, pointing into the others, or fixed.
Manifest Describe(const ArchiveHeader& header, const EntryTable& table, std::int64_t dataEnd,
                  const std::vector<std::string>& files) {
    Manifest m;
    m.libraryName = header.libraryName();
    m.libraryPath = header.libraryPath();
    TextField field{};
    std::copy_n(header.bytes.begin() + kLibraryNameOffset, kTextFieldSize, field.begin());
    // The raw field is kept only when writing the decoded text into a zeroed field does not give
    // back the same bytes; otherwise the text alone is enough to rebuild it.
    if (field != [&] { TextField f{}; WriteTextField(f.data(), m.libraryName); return f; }()) m.libraryNameField = field;
    std::copy_n(header.bytes.begin() + kLibraryPathOffset, kTextFieldSize, field.begin());
    if (field != [&] { TextField f{}; WriteTextField(f.data(), m.libraryPath); return f; }()) m.libraryPathField = field;
    std::copy(header.bytes.begin() + kHeaderRestOffset, header.bytes.end(), m.headerRest.begin());
    const std::uint32_t copy = ReadU32(header.bytes.data() + kCountCopyOffset);
    if (copy != header.count()) m.countCopy = copy;

    const std::size_t n = table.size();
    m.entries.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        ManifestEntry& e = m.entries[k];
        e.file = files[k];
        e.name = table.name(k);
        std::copy_n(table.record(k) + kNameOffset, kTextFieldSize, field.begin());
        TextField again{};
        WriteTextField(again.data(), e.name);
        if (field != again) e.nameField = field;
        std::copy_n(table.record(k) + kReservedOffset, e.tail.size(), e.tail.begin());
        e.offset = table.offset(k);
        e.length = table.length(k);
        // The sum is made in 64 bits, so a large offset plus length cannot wrap round and pass for
        // a place inside the data area.
        const std::int64_t off = table.offset(k), end = off + table.length(k);
        const bool inside = off >= kHeaderSize && end <= dataEnd;
        // Shared is provisional: the walk below turns an entry into Own when it is the first to
        // take its bytes. Fixed entries take no part in that walk.
        e.data = inside ? ManifestEntry::Data::Shared : ManifestEntry::Data::Fixed;
    }

    std::vector<std::size_t> byPlace;
    for (std::size_t k = 0; k < n; ++k) {
        // Empty entries take no bytes, so one inside the data area stays Shared and gets no piece.
        if (table.length(k) != 0 && m.entries[k].data == ManifestEntry::Data::Shared) byPlace.push_back(k);
    }
    // Stable, so of several entries at the same offset the lowest row comes first and owns the
    // bytes; the later ones point into it.
    std::stable_sort(byPlace.begin(), byPlace.end(),
                     [&](std::size_t a, std::size_t b) { return table.offset(a) < table.offset(b); });
    // Everything before cursor is already described by a piece. With entries at 532 (100 bytes),
    // 600 (50) and 700 (10), the first moves cursor to 632, the second begins before that and
    // stays Shared, then a fill takes 632 to 700 and the third moves cursor to 710. The second
    // entry's last 18 bytes thus lie in the fill.
    std::int64_t cursor = kHeaderSize;
    int fills = 0;
    auto fill = [&](std::int64_t to) {
        if (to <= cursor) return;
        m.dataOrder.push_back({true, std::string(kManifestExtraFolder) + "/fill-" + std::to_string(++fills) + ".bin",
                               static_cast<std::uint32_t>(cursor), static_cast<std::uint32_t>(to - cursor)});
        cursor = to;
    };
    for (const std::size_t k : byPlace) {
        if (table.offset(k) < cursor) continue;  // begins inside data already taken: it points there
        fill(table.offset(k));
        m.entries[k].data = ManifestEntry::Data::Own;
        m.dataOrder.push_back({false, files[k], {}, {}});
        cursor = m.entries[k].offset.value() + std::int64_t{table.length(k)};
    }
    // Takes the bytes after the last owned entry, or the whole data area when no entry owns any.
    // The pieces now cover it from the header to dataEnd without gap or overlap.
    fill(dataEnd);

    // Own data in table order, back to back, needs no data lines.
    std::vector<std::size_t> ownRows;
    for (std::size_t k = 0; k < n; ++k) {
        if (m.entries[k].data == ManifestEntry::Data::Own) ownRows.push_back(k);
    }
    // Without fills the owned entries alone cover the data area, so their order is all that is
    // left to record. If row 1 lies before row 0, the lines stay.
    if (fills == 0 && m.dataOrder.size() == ownRows.size()) {
        bool sameOrder = true;
        for (std::size_t i = 0; i < ownRows.size(); ++i) sameOrder = sameOrder && m.dataOrder[i].file == files[ownRows[i]];
        if (sameOrder) m.dataOrder.clear();
    }
    return m;
}

// Makes the folders of a file below folder, through no link, and gives the
// file's path; a link at the file's own place is refused too.
fs::path PrepareFile(const fs::path& folder, const std::string& file, std::set<fs::path>& made) {
    // The folder itself is neither checked nor created: it must exist, since create_directory
    // makes one level only. It may be a link; just the parts added below it are looked at.
    fs::path p = folder;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = file.find('/', start);
        p /= platform::PathFromUtf8(file.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        std::error_code ec;
        // symlink_status looks at the link itself instead of following it. The check comes before
        // the lookup in made, so folders made by earlier calls are looked at again.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (fs::is_symlink(st)) {
            throw FileError(FileError::Kind::Create,
                            "Cannot create file " + platform::PathToUtf8(folder / platform::PathFromUtf8(file)) +
                                ": " + platform::PathToUtf8(p) + " is a link, which may lead outside " +
                                platform::PathToUtf8(folder));
        }
        // The last part is the file's own name: checked for a link like the folders, but left for
        // the caller to create.
        if (slash == std::string::npos) return p;
        if (!made.contains(p)) {
            // create_directory also returns false without an error when the folder is already
            // there, so only a set error code counts as failure.
            if (!fs::exists(st) && !fs::create_directory(p, ec) && ec) throw platform::CreateError(p, ec.value());
            made.insert(p);
        }
        start = slash + 1;
    }
}

// Copies [offset, offset + length) of the archive, as far as the file holds
// it, to a new file.
void WriteFile(const File& archive, std::int64_t size, std::int64_t offset, std::int64_t length, const fs::path& to) {
    File out = File::Create(to, Share::SoleUse);
    // Records may point past the end of the file. With size 1000, offset 900 and length 300, 100
    // bytes are copied; an offset at or past the end gives an empty file.
    const std::int64_t count = offset >= size ? 0 : std::min(length, size - offset);
    try {
        if (count > 0) platform::CopyBlock(archive, offset, out, 0, count);
    } catch (...) {
        // Closed before removal, because Windows can refuse to delete a file that is still open.
        // The copy's own error is the one passed on.
        out.Close();
        platform::RemoveFile(to);
        throw;
    }
}

}  // namespace

// All checks and the whole layout plan come before the first file is created, so a refused archive
// leaves the folder untouched. A failure later on leaves the files already finished in place.
UnpackResult UnpackWithManifest(const fs::path& archive, const fs::path& folder, ProgressSink* progress) {
    const File file = OpenArchiveForReading(archive);
    const std::int64_t size = file.Size();
    if (size < kHeaderSize) {
        throw ArchiveError(ArchiveError::Kind::TooShort, {.archive = archive, .doing = ArchiveError::Doing::Unpacking});
    }
    ArchiveHeader header;
    file.ReadAt(0, header.bytes.data(), header.bytes.size());
    const std::uint32_t count = header.count();
    if (count > kMaxEntries) {
        throw ArchiveError(ArchiveError::Kind::TooManyEntries, {.archive = archive,
                                                                .count = count,
                                                                .limit = kMaxEntries,
                                                                .doing = ArchiveError::Doing::Unpacking});
    }
    const std::int64_t dataEnd = size - std::int64_t{count} * kRecordSize;
    // A dataEnd equal to the header size is accepted: the data area is then empty and the table
    // follows the header directly.
    if (dataEnd < kHeaderSize) {
        throw ArchiveError(ArchiveError::Kind::TableDoesNotFit,
                           {.archive = archive, .count = count, .doing = ArchiveError::Doing::Unpacking});
    }
    EntryTable table(count);
    if (count > 0) file.ReadAt(dataEnd, table.data(), table.byteSize());

    std::vector<std::string> names(count);
    for (std::size_t k = 0; k < count; ++k) names[k] = table.name(k);
    const std::vector<std::string> files = ManifestFileNames(names);
    const Manifest manifest = Describe(header, table, dataEnd, files);

    UnpackResult result;
    result.entries = count;
    for (std::size_t k = 0; k < count; ++k) {
        if (files[k].starts_with(std::string(kManifestExtraFolder) + "/")) result.renamed.push_back({k, names[k], files[k]});
    }
    std::size_t fills = 0;
    // Counting from dataOrder is sound even though Describe may clear it, as it does so only when
    // there are no fills.
    for (const ManifestPiece& p : manifest.dataOrder) fills += p.fill;
    result.fills = fills;
    // Progress counts files, not bytes; the manifest is not among them.
    if (progress) progress->SetMax(static_cast<std::int64_t>(count + fills));

    std::set<fs::path> made;
    // Each row gets its own file, Shared and Fixed ones included, so bytes that several entries
    // share are written more than once.
    for (std::size_t k = 0; k < count; ++k) {
        WriteFile(file, size, table.offset(k), table.length(k), PrepareFile(folder, files[k], made));
        if (progress) progress->Step(1);
    }
    for (const ManifestPiece& p : manifest.dataOrder) {
        // Owned pieces were written by the loop above and carry no offset or length, so this test
        // must come before the two are dereferenced.
        if (!p.fill) continue;
        WriteFile(file, size, *p.offset, *p.length, PrepareFile(folder, p.file, made));
        if (progress) progress->Step(1);
    }
    // The manifest is created last, once the files it names have been written.
    const std::string text = ManifestText(manifest);
    File out = File::Create(PrepareFile(folder, kManifestFileName, made), Share::SoleUse);
    out.WriteAt(0, text.data(), text.size());
    out.Flush();
    return result;
}

}  // namespace tarvelo::engine
