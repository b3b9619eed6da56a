/*
 * Carries program text between UTF-8 and the Windows console. Command-line arguments are taken
 * from the system as UTF-16 and narrowed; std::cout and std::cerr get a stream buffer that gathers
 * bytes and, on overflow or sync, widens them for a console or passes them on unchanged to a file
 * or pipe. Text written before UseUtf8StandardStreams goes through the old buffers, so call it
 * before the first non-ASCII output.
 */
#include "platform/console.h"

#include <iostream>
#include <streambuf>
#include <string>

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace tarvelo::platform {

namespace {

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so redirected output counts as no console.
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// A standard stream that takes UTF-8 text. A console gets the characters
// through WriteConsoleW, whatever its code page; anything else gets the
// bytes unchanged, without the C runtime's "\r\n" line ends.
class StandardStreamBuf : public std::streambuf {
public:
    explicit StandardStreamBuf(DWORD which) : handle_(::GetStdHandle(which)), console_(IsConsole(handle_)) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }

protected:
    int_type overflow(int_type c) override {
        if (!Flush()) return traits_type::eof();
        // Flush has emptied the buffer, so there is room for c; with eof there is nothing to store
        // and the call is only a flush.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush() {
        std::string text = pending_;
        text.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        // Reset before any write can fail: text that cannot be written is dropped, not tried again
        // at the next flush.
        setp(buffer_, buffer_ + sizeof buffer_);
        pending_.clear();
        if (text.empty()) return true;
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return false;
        if (!console_) return WriteAll(text.data(), text.size());
        // A character cut at the end of the buffer waits for its other bytes.
        std::size_t whole = text.size();
        // Looks back for the last lead byte. Text ending in E2 82 finds E2 at back 2 with width 3,
        // so both bytes are held in pending_ and go out ahead of the next flush's text.
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            const auto c = static_cast<unsigned char>(text[text.size() - back]);
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte
            const std::size_t width = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (width > back) whole = text.size() - back;
            break;
        }
        pending_ = text.substr(whole);
        const std::wstring wide = win32::Widen(std::string_view(text).substr(0, whole));
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            // Zero characters written counts as failure, or the loop would never end.
            if (!::WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0) return false;
            done += written;
        }
        return true;
    }

    bool WriteAll(const char* data, std::size_t size) {
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 20));
            if (!::WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) return false;
            data += written;
            size -= written;
        }
        return true;
    }

    // Declared before console_, whose initializer reads it.
    HANDLE handle_;
    bool console_;
    char buffer_[16384];
    std::string pending_;
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Without the wide command line, the arguments keep the bytes the C runtime gave.
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

void UseUtf8StandardStreams() {
    // Never destroyed: the streams are flushed at exit after statics go.
    static auto* const out = new StandardStreamBuf(STD_OUTPUT_HANDLE);
    static auto* const err = new StandardStreamBuf(STD_ERROR_HANDLE);
    // What the old buffers still hold must go out before the new ones write.
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
}

bool StandardErrorIsTerminal() { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

void EraseTerminalLine(std::size_t width) {
    // Older consoles know no escape sequences: the line is overwritten.
    std::cerr << '\r' << std::string(width, ' ') << '\r' << std::flush;
}

}  // namespace tarvelo::platform
