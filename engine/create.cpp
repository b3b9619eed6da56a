#include <optional>

#include "engine/archive_ops.h"
#include "platform/codepage.h"
#include "platform/path_text.h"
#include "platform/stop.h"

namespace tarvelo::engine {

using platform::File;
using platform::FileError;
using platform::Share;

std::string LibraryPathForName(const std::string& fileName) {
    const std::string upper = AsciiUpper(fileName);
    std::string stem;
    if (upper.size() >= 4) {
        stem = upper.substr(0, upper.size() - 4);  // a dot and a three-letter extension
    } else {
        const auto dot = upper.rfind('.');
        stem = dot == std::string::npos ? upper : upper.substr(0, dot);
    }
    return AsciiLower(stem) + "\\";
}

void CreateArchive(const std::filesystem::path& archive) {
    platform::StopScope stop;
    // Like every name inside an archive, the header's names are in the ANSI
    // code page, whatever the disk's own encoding of the file name.
    const std::string fileName = platform::FileNameToAnsi(archive.filename());
    ArchiveHeader header;
    header.setLibraryName(AsciiUpper(fileName));
    header.setLibraryPath(LibraryPathForName(fileName));
    header.setCount(0);
    auto& b = header.bytes;
    b[520] = 0xFF;
    b[521] = 0xFF;
    b[522] = 0x00;
    b[523] = 0x02;
    b[524] = 0x01;

    // A file made here is taken away again when its bytes cannot all be
    // written, so that a failure leaves no broken archive where there was none.
    std::optional<File> made = File::CreateNew(archive, Share::SoleUse);
    const bool created = made.has_value();
    File file = created ? std::move(*made) : File::Create(archive, Share::SoleUse);
    try {
        file.WriteAt(0, b.data(), b.size());
        file.Flush();
    } catch (const FileError&) {
        if (created) {
            file.Close();
            platform::RemoveFile(archive);
        }
        throw;
    }
}

}  // namespace tarvelo::engine
