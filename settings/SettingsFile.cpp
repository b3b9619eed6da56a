/*
 * Keeps settings as "key=value" lines of a text file. Reading splits the text into Lines, which
 * FindKey() and ValueOf() search. Saving does not write those lines back over an existing file:
 * SaveKey() reads the file again, changes the one key in its text and puts the result in place
 * through a temporary file. LoadOrCreate() decides which file is used and may change the caller's
 * path to the fallback, so later saves need the path it leaves behind.
 */
#include "settings/SettingsFile.h"

#include "platform/file.h"

#include <QCoreApplication>

#include <cctype>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarvelo::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The text that is read: everything before the first zero byte.
std::size_t TextEnd(std::string_view text) {
    const std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text.size() : zero;
}

// Walks the lines of text[0, end): calls visit(start, stop) for each line's
// content; stops early when visit returns true and returns that start.
template <typename Visit>
std::optional<std::pair<std::size_t, std::size_t>> ForEachLine(std::string_view text, std::size_t end, Visit visit) {
    std::size_t pos = 0;
    while (pos < end) {
        std::size_t stop = text.find_first_of("\r\n", pos);
        // The search runs over the whole text, so a break found past end is cut back to it.
        if (stop == std::string_view::npos || stop > end) stop = end;
        if (visit(pos, stop)) return std::pair{pos, stop};
        if (stop == end) break;
        // CR LF counts as one break, a lone CR or LF as one each: "a\r\n\nb" gives "a", "" and
        // "b". A break at the very end adds no empty line, because the loop stops at end.
        pos = stop + ((text[stop] == '\r' && stop + 1 < end && text[stop + 1] == '\n') ? 2 : 1);
    }
    return std::nullopt;
}

bool IsKeyLine(std::string_view line, std::string_view key) {
    // The name is everything before the first '=', spaces included; a line without one matches no
    // key.
    const std::size_t eq = line.find('=');
    return eq != std::string_view::npos && SameKey(line.substr(0, eq), key);
}

// Reads the bytes in the C locale's encoding. False means an invalid or cut-off sequence, and
// SameKey() then compares bytes instead.
bool Decode(std::string_view bytes, std::wstring& out) {
    out.clear();
    std::mbstate_t state{};
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        wchar_t wc = 0;
        std::size_t used = std::mbrtowc(&wc, p, left, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) return false;
        // mbrtowc returns 0 for a zero character, so without this step the loop would never move
        // on.
        if (used == 0) used = 1;  // a zero byte
        out.push_back(wc);
        p += used;
        left -= used;
    }
    return true;
}

std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

std::string ReadText(const platform::File& file) {
    const std::int64_t size = file.Size();
    std::string text(static_cast<std::size_t>(size), '\0');
    // Cuts the buffer to the bytes really read, which may be fewer than the size asked for
    // earlier.
    text.resize(file.ReadSomeAt(0, text.data(), text.size()));
    return text;
}

[[noreturn]] void SaveFailed(const fs::path& path, const std::string& reason) {
    // The path and the reason go in as the bytes they are, whatever the
    // language of the text around them.
    std::string text =
        QCoreApplication::translate("tarvelo::settings", "Не удалось сохранить настройки в файл %1: %2").toStdString();
    const std::size_t pathAt = text.find("%1");
    if (pathAt != std::string::npos) text.replace(pathAt, 2, path.string());
    // The search starts behind the inserted path, so a "%2" in a file name is not mistaken for the
    // placeholder.
    const std::size_t reasonAt = text.find("%2", pathAt == std::string::npos ? 0 : pathAt + path.string().size());
    if (reasonAt != std::string::npos) text.replace(reasonAt, 2, reason);
    throw std::runtime_error(text);
}

std::string Reason(const platform::FileError& e) {
    return e.systemError() != 0 ? platform::SystemErrorText(e.systemError()) : std::string(e.what());
}

}  // namespace

const Lines& NewFileLines() {
    static const Lines lines{"Tarvelo: CONFIGURATION FILE", "", "[Tools]"};
    return lines;
}

Lines SplitLines(std::string_view text) {
    Lines lines;
    ForEachLine(text, TextEnd(text), [&](std::size_t start, std::size_t stop) {
        lines.emplace_back(text.substr(start, stop - start));
        return false;
    });
    return lines;
}

std::string JoinLines(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kLineEnd;
    }
    return text;
}

// Compares without regard to case, character by character in wide form when both names decode,
// otherwise byte by byte. One name that does not decode is enough to send both to the byte
// comparison.
bool SameKey(std::string_view name, std::string_view key) {
    std::wstring wideName, wideKey;
    if (Decode(name, wideName) && Decode(key, wideKey)) {
        if (wideName.size() != wideKey.size()) return false;
        for (std::size_t i = 0; i < wideName.size(); ++i)
            if (std::towlower(static_cast<std::wint_t>(wideName[i])) != std::towlower(static_cast<std::wint_t>(wideKey[i])))
                return false;
        return true;
    }
    if (name.size() != key.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

// The first match wins. WithKey() also changes the first one, so reading and saving agree when a
// key is repeated.
std::optional<std::size_t> FindKey(const Lines& lines, std::string_view key) {
    for (std::size_t row = 0; row < lines.size(); ++row)
        if (IsKeyLine(lines[row], key)) return row;
    return std::nullopt;
}

// The result points into the line and is valid only as long as the line is. Only the first '='
// separates: "a=b=c" gives "b=c".
std::string_view ValueOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

void SetKey(Lines& lines, std::string_view key, std::string_view value) {
    if (const auto row = FindKey(lines, key))
        lines[*row] = KeyLine(key, value);
    else
        lines.push_back(KeyLine(key, value));
}

// Changes one line and keeps the other bytes as they are: setting A to 5 in "A=1\nB=2" gives
// "A=5\nB=2", with the line's own break kept.
std::string WithKey(std::string_view text, std::string_view key, std::string_view value) {
    const std::size_t end = TextEnd(text);
    const auto found = ForEachLine(text, end, [&](std::size_t start, std::size_t stop) {
        return IsKeyLine(text.substr(start, stop - start), key);
    });
    std::string out;
    if (found) {
        out.append(text.substr(0, found->first));
        out += KeyLine(key, value);
        out.append(text.substr(found->second));
        return out;
    }
    out.append(text.substr(0, end));
    // An unfinished last line is closed first, or the new key would run on from it: "A=1" becomes
    // "A=1\r\nB=2\r\n".
    if (end > 0 && text[end - 1] != '\r' && text[end - 1] != '\n') out += kLineEnd;
    out += KeyLine(key, value);
    out += kLineEnd;
    // The new line went in before the first zero byte, where reading stops; what follows that byte
    // is kept behind it.
    out.append(text.substr(end));
    return out;
}

Lines ReadLines(const fs::path& path) {
    const platform::File file = platform::File::Open(path, platform::Access::Read, platform::Share::Shared);
    return SplitLines(ReadText(file));
}

bool CreateWithLines(const fs::path& path, const Lines& lines) {
    std::optional<platform::File> file = platform::File::CreateNew(path, platform::Share::SoleUse);
    if (!file) return false;
    const std::string text = JoinLines(lines);
    try {
        file->WriteAt(0, text.data(), text.size());
        file->Flush();
    } catch (const platform::FileError& e) {
        // A half-written file left here would be read as the settings at the next start. It is
        // closed first because Windows can refuse to delete an open file.
        file->Close();
        platform::RemoveFile(path);
        throw platform::FileError(platform::FileError::Kind::Create, "Cannot create file " + path.string(), e.systemError());
    }
    return true;
}

// The lines are used only when the file does not exist, and are then written as they stand, so the
// caller must already have set the key in them.
void SaveKey(const fs::path& path, const Lines& lines, std::string_view key, std::string_view value) {
    // A line break would split the value into two lines, and a zero byte would hide the rest of
    // the file. The length 3 is needed to get the zero byte into the set.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        SaveFailed(path, QCoreApplication::translate(
                             "tarvelo::settings", "путь с переводом строки или нулевым байтом не помещается в строку файла")
                             .toStdString());

    std::error_code ec;
    fs::path target = path;
    // Renaming over a link would replace the link itself, so the file it leads to is written
    // instead. If it cannot be resolved, the given path stays the target.
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::canonical(path, ec);
        if (!ec) target = resolved;
    }

    std::optional<platform::File> old;
    std::string text;
    try {
        if (platform::FileExists(target)) {
            old = platform::File::Open(target, platform::Access::Read, platform::Share::Shared);
            text = WithKey(ReadText(*old), key, value);
        } else {
            text = JoinLines(lines);
        }
    } catch (const platform::FileError& e) {
        SaveFailed(path, Reason(e));
    }

    // A name no one else uses, beside the file so that the rename stays on
    // its volume.
    std::random_device random;
    fs::path temporary;
    std::optional<platform::File> out;
    try {
        // A taken name leaves out empty and another number is tried, up to 100 times.
        for (int attempt = 0; attempt < 100 && !out; ++attempt) {
            std::string suffix = ".";
            suffix += std::to_string(random() % 1000000);
            suffix += ".tmp";
            temporary = target;
            temporary += suffix;
            out = platform::File::CreateNew(temporary, platform::Share::SoleUse);
        }
        // This throws std::runtime_error, which the handler below does not catch, so the message
        // is not wrapped a second time.
        if (!out)
            SaveFailed(path, QCoreApplication::translate("tarvelo::settings", "нет свободного имени для временного файла")
                                 .toStdString());
    } catch (const platform::FileError& e) {
        SaveFailed(path, Reason(e));
    }

    try {
        out->WriteAt(0, text.data(), text.size());
        // The permissions are taken over before the rename, so the file does not appear under its
        // real name without them.
        if (old) out->AdoptPermissionsOf(*old);
        out->Flush();
        out->Close();
        // On Windows an open handle can block replacing the file.
        if (old) old->Close();
        platform::ReplaceFile(temporary, target);
    } catch (const platform::FileError& e) {
        out->Close();
        // Keeps a failed save from leaving its temporary file beside the settings.
        platform::RemoveFile(temporary);
        SaveFailed(path, Reason(e));
    }
}

// Looks a value up without creating a file. The fallback counts only when the first path has no
// file; a missing file, a missing key and a read error all give an empty string.
std::string PeekKey(const fs::path& path, const fs::path& fallback, std::string_view key) {
    try {
        const fs::path& file = platform::FileExists(path) || fallback.empty() ? path : fallback;
        if (!platform::FileExists(file)) return {};
        const Lines lines = ReadLines(file);
        const auto row = FindKey(lines, key);
        return row ? std::string(ValueOf(lines[*row])) : std::string();
    } catch (const platform::FileError&) {
        return {};
    }
}

// Reading replaces the contents of lines, while the lines of a new file are added to what is
// already there.
void LoadOrCreate(fs::path& path, const fs::path& fallback, Lines& lines) {
    const auto appendNewLines = [&] { lines.insert(lines.end(), NewFileLines().begin(), NewFileLines().end()); };
    if (platform::FileExists(path)) {
        lines = ReadLines(path);
        return;
    }
    // The file in the user's own folder, when the program's folder cannot
    // take one.
    const auto useFallback = [&] {
        path = fallback;
        if (platform::FileExists(path)) {
            lines = ReadLines(path);
            return;
        }
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        // Filled in before the file is made, so the caller has usable lines even if creating it
        // throws.
        appendNewLines();
        if (CreateWithLines(path, NewFileLines())) return;
        lines = ReadLines(path);  // made by someone else in the meantime
    };
    // A fallback equal to the path would only repeat the same failed attempt.
    const bool canFallBack = !fallback.empty() && fallback != path;
    bool created = false;
    try {
        created = CreateWithLines(path, NewFileLines());
    } catch (const platform::FileError&) {
        if (!canFallBack) {
            appendNewLines();
            throw;
        }
        useFallback();
        return;
    }
    if (created) {
        appendNewLines();
        return;
    }
    // Made by someone else in the meantime; or a folder or the like stands
    // under the name, which no file can be made in place of.
    if (!platform::FileExists(path) && canFallBack) {
        useFallback();
        return;
    }
    // With no fallback to turn to, whatever stands under the name is opened here, and a failure
    // goes to the caller.
    lines = ReadLines(path);
}

}  // namespace tarvelo::settings
