// Byte layout of an SLF archive.
//
//   ArchiveHeader   532 bytes at offset 0
//   data area       every entry's bytes, back to back
//   EntryTable      one 280-byte EntryRecord per entry, the last bytes of the file
//
// All integers are little-endian. Positions inside the program are 64-bit;
// the file's own fields are unsigned 32-bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo::engine {

inline constexpr std::int64_t kHeaderSize = 532;
inline constexpr std::int64_t kRecordSize = 280;
inline constexpr std::size_t kTextFieldSize = 256;
inline constexpr std::size_t kMaxTextLength = 255;  // the last byte of a field is never read

inline constexpr std::size_t kLibraryNameOffset = 0;
inline constexpr std::size_t kLibraryPathOffset = 256;
inline constexpr std::size_t kCountOffset = 512;
inline constexpr std::size_t kCountCopyOffset = 516;

inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kDataOffsetOffset = 256;
inline constexpr std::size_t kDataLengthOffset = 260;
inline constexpr std::size_t kReservedOffset = 264;  // 16 bytes carried unchanged

inline constexpr std::uint32_t kMaxEntries = 0xFFFF;
inline constexpr std::int64_t kMaxFileSize = 0xFFFFFFFF;  // what a 32-bit field can point to

// Little-endian unsigned 32-bit fields. Inline: a walk over a table of
// 65,535 records calls them for every record.
inline std::uint32_t ReadU32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline void WriteU32(std::uint8_t* p, std::uint32_t value) noexcept {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// A text field: the bytes up to the first NUL, at most 255 of them.
std::string ReadTextField(const std::uint8_t* field) noexcept;
// The text's bytes, then zeros up to 256; a longer text is cut at 256 bytes
// and then has no NUL.
void WriteTextField(std::uint8_t* field, std::string_view text) noexcept;

// Start of the record with TailIndex t (0 = the last record).
constexpr std::int64_t RecordPosFromTail(std::int64_t fileSize, std::int64_t tailIndex) noexcept {
    return fileSize - (tailIndex + 1) * kRecordSize;
}
// Start of the record of a row (0 = the first record).
constexpr std::int64_t RecordPosFromRow(std::int64_t fileSize, std::int64_t entryCount,
                                        std::int64_t row) noexcept {
    return fileSize - (entryCount - row) * kRecordSize;
}
// The offset field of the record with TailIndex t.
constexpr std::int64_t OffsetFieldPosFromTail(std::int64_t fileSize, std::int64_t tailIndex) noexcept {
    return fileSize - (tailIndex * kRecordSize + 24);
}

// Where a record's data lies: its offset and length fields.
struct RecordPlace {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    friend bool operator==(const RecordPlace&, const RecordPlace&) = default;
};

// True when data at `offset` of `length` bytes lies in the data area, which
// runs from the end of the header to dataEnd, the start of the table. Empty
// records hold no data, so any offset does for them.
constexpr bool DataInside(std::int64_t offset, std::int64_t length, std::int64_t dataEnd) noexcept {
    return length == 0 || (offset >= kHeaderSize && offset + length <= dataEnd);
}

struct ArchiveHeader {
    std::array<std::uint8_t, kHeaderSize> bytes{};

    std::string libraryName() const { return ReadTextField(bytes.data() + kLibraryNameOffset); }
    std::string libraryPath() const { return ReadTextField(bytes.data() + kLibraryPathOffset); }
    std::uint32_t count() const { return ReadU32(bytes.data() + kCountOffset); }
    void setLibraryName(std::string_view text) { WriteTextField(bytes.data() + kLibraryNameOffset, text); }
    void setLibraryPath(std::string_view text) { WriteTextField(bytes.data() + kLibraryPathOffset, text); }
    // Both count fields always receive the same value.
    void setCount(std::uint32_t n) {
        WriteU32(bytes.data() + kCountOffset, n);
        WriteU32(bytes.data() + kCountCopyOffset, n);
    }
};

struct EntryRecord {
    std::array<std::uint8_t, kRecordSize> bytes{};

    std::string name() const { return ReadTextField(bytes.data() + kNameOffset); }
    std::uint32_t offset() const { return ReadU32(bytes.data() + kDataOffsetOffset); }
    std::uint32_t length() const { return ReadU32(bytes.data() + kDataLengthOffset); }
    std::int64_t end() const { return std::int64_t{offset()} + length(); }
    void setName(std::string_view text) { WriteTextField(bytes.data() + kNameOffset, text); }
    void setOffset(std::uint32_t v) { WriteU32(bytes.data() + kDataOffsetOffset, v); }
    void setLength(std::uint32_t v) { WriteU32(bytes.data() + kDataLengthOffset, v); }
};

// A run of records as they lie in the file, edited in place in one buffer.
class EntryTable {
public:
    EntryTable() = default;
    explicit EntryTable(std::size_t count) : bytes_(count * kRecordSize, std::uint8_t{0}) {}

    std::size_t size() const noexcept { return bytes_.size() / kRecordSize; }
    std::uint8_t* data() noexcept { return bytes_.data(); }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::size_t byteSize() const noexcept { return bytes_.size(); }

    // `records` records; new ones are left as they come, for a read to fill:
    // a table of 65,535 records is not written twice.
    void resizeForRead(std::size_t records) { bytes_.resize(records * kRecordSize); }

    std::uint8_t* record(std::size_t k) noexcept { return bytes_.data() + k * kRecordSize; }
    const std::uint8_t* record(std::size_t k) const noexcept { return bytes_.data() + k * kRecordSize; }
    std::string name(std::size_t k) const { return ReadTextField(record(k) + kNameOffset); }
    std::uint32_t offset(std::size_t k) const { return ReadU32(record(k) + kDataOffsetOffset); }
    std::uint32_t length(std::size_t k) const { return ReadU32(record(k) + kDataLengthOffset); }
    void setOffset(std::size_t k, std::uint32_t v) { WriteU32(record(k) + kDataOffsetOffset, v); }

private:
    // Bytes that a resize leaves uninitialised unless a value is given.
    struct Allocator : std::allocator<std::uint8_t> {
        template <class U>
        struct rebind {
            using other = Allocator;
        };
        using std::allocator<std::uint8_t>::allocator;
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    std::vector<std::uint8_t, Allocator> bytes_;
};

// ASCII-only case changes; every other byte stays as it is.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

}  // namespace tarvelo::engine
