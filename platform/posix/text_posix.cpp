/*
 * Converts between text and paths by copying the bytes unchanged, since POSIX paths store plain
 * chars; UTF-8 is not validated.
 */
#include "platform/path_text.h"

namespace tarvelo::platform {

std::filesystem::path PathFromUtf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::filesystem::path PathFromNativeBytes(std::string_view bytes) {
    return std::filesystem::path(std::string(bytes));
}

std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace tarvelo::platform
