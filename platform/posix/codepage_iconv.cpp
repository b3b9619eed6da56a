#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <string>

namespace tarvelo::platform {

namespace {

class Converter {
public:
    Converter(std::string_view to, std::string_view from)
        : cd_(::iconv_open(std::string(to).c_str(), std::string(from).c_str())) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    void Reset() {
        if (ok()) ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

    // Converts all of in; on an input byte that cannot be converted calls
    // onBad(out) and skips one byte when it returns true, or fails.
    template <class OnBad>
    bool Run(std::string_view in, std::string& out, OnBad onBad) {
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[1024];
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t r = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                if (!onBad(out)) return false;
                ++src;
                --srcLeft;
                ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return true;
    }

private:
    iconv_t cd_;
};

std::string_view Effective(std::string_view codePage) {
    return codePage.empty() ? DefaultAnsiCodePage() : codePage;
}

// Opening a converter costs far more than converting one name, and a list
// decodes tens of thousands of them: each thread keeps the last converter
// of each direction open, reset to its initial state before every use.
class CachedConverter {
public:
    Converter* Get(std::string_view to, std::string_view from) {
        if (!conv_ || to_ != to || from_ != from) {
            conv_.reset();
            to_.assign(to);
            from_.assign(from);
            conv_ = std::make_unique<Converter>(to_, from_);
        } else {
            conv_->Reset();
        }
        return conv_.get();
    }

private:
    std::string to_, from_;
    std::unique_ptr<Converter> conv_;
};

Converter* Decoder(std::string_view codePage) {
    thread_local CachedConverter cache;
    return cache.Get("UTF-8", Effective(codePage));
}

Converter* Encoder(std::string_view codePage) {
    thread_local CachedConverter cache;
    return cache.Get(Effective(codePage), "UTF-8");
}

// True when every byte is ASCII, which the code pages of the game's
// archives (the Windows ANSI code pages) all keep as they are.
bool PlainAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string_view DefaultAnsiCodePage() { return "WINDOWS-1251"; }

bool IsKnownCodePage(std::string_view codePage) {
    return Converter("UTF-8", Effective(codePage)).ok();
}

std::string AnsiToUtf8(std::string_view bytes, std::string_view codePage) {
    std::string out;
    AppendAnsiAsUtf8(out, bytes, codePage);
    return out;
}

void AppendAnsiAsUtf8(std::string& out, std::string_view bytes, std::string_view codePage) {
    if (codePage.empty() && PlainAscii(bytes)) {
        out.append(bytes);
        return;
    }
    Converter& conv = *Decoder(codePage);
    if (!conv.ok()) {
        out.append(bytes);  // unknown code page: pass bytes through
        return;
    }
    conv.Run(bytes, out, [](std::string& o) {
        o += "\xEF\xBF\xBD";
        return true;
    });
}

bool Utf8ToAnsi(std::string_view utf8, std::string& out, std::string_view codePage) {
    out.clear();
    if (codePage.empty() && PlainAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    Converter& conv = *Encoder(codePage);
    if (!conv.ok()) return false;
    if (!conv.Run(utf8, out, [](std::string&) { return false; })) {
        out.clear();
        return false;
    }
    return true;
}

std::string FileNameToAnsi(const std::filesystem::path& fileName) {
    const std::string native = fileName.string();  // the locale's bytes, UTF-8 here
    std::string ansi;
    if (Utf8ToAnsi(native, ansi)) return ansi;
    // One character at a time: one that has no byte in the code page, or
    // bytes that are not UTF-8, stay as the disk name gives them.
    ansi.clear();
    for (std::size_t i = 0; i < native.size();) {
        const auto lead = static_cast<unsigned char>(native[i]);
        const std::size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view one = std::string_view(native).substr(i, width);
        std::string converted;
        ansi += Utf8ToAnsi(one, converted) ? converted : std::string(one);
        i += one.size();
    }
    return ansi;
}

}  // namespace tarvelo::platform
