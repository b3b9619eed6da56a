// list: the entry names in table order, alone, with their places (--long)
// or as one JSON document (--json).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/names.h"
#include "cli/shared.h"
#include "engine/archive_format.h"
#include "engine/archive_ops.h"

namespace tarvelo::cli {

namespace {

class ListCommand final : public Command {
public:
    CLI::App* Declare(CLI::App& app) override {
        auto* cmd = app.add_subcommand("list", "Print the entry names in table order");
        cmd->add_option("ARCHIVE", archive_, "The archive to list")->required();
        auto* longFlag = cmd->add_flag(
            "--long", longFormat_,
            "First the LibraryPath and the count, then row, data offset, length and name of each entry, "
            "separated by tabs");
        cmd->add_flag("--json", json_,
                      "The same as --long as one JSON document; with --raw every byte from 0x80 up in a name is "
                      "written as \\u00XX of its own value")
            ->excludes(longFlag);
        AddNameOptions(cmd, names_);
        return cmd;
    }

    int Run() override;

private:
    std::string archive_;
    bool longFormat_ = false;
    bool json_ = false;
    NameOptions names_;
};

int ListCommand::Run() {
    const NameCodec codec = MakeCodec(names_);
    const bool escapeHigh = codec.raw();
    // The listing is printed as the table is read, a few hundred KiB at a
    // time, so that its memory does not grow with the table. A read that
    // fails half-way leaves the rows printed so far and says so (exit 1);
    // a listing that fits in one piece is printed only once all is read.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    std::string out;
    out.reserve(kPiece + 1024);
    auto flush = [&out] {
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        out.clear();
    };
    auto number = [&out](std::uint64_t v) {
        char buf[24];
        out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    };
    // Offsets are shown when the header's count is the count of rows; a
    // count above 65535 leaves the rows without any.
    bool offsetsKnown = true;
    const engine::HeaderVisitor onHeader = [&](const engine::ListResult& h) {
        offsetsKnown = h.headerCount == h.entryCount;
        if (longFormat_) {
            codec.AppendToTerminal(out, h.libraryPath);
            out += '\t';
            number(h.entryCount);
            out += '\n';
        } else if (json_) {
            out += "{\n  \"libraryPath\": ";
            AppendJsonString(out, codec.ToTerminal(h.libraryPath), escapeHigh);
            out += ",\n  \"entryCount\": ";
            number(h.entryCount);
            out += ",\n  \"damaged\": ";
            out += h.damaged ? "true" : "false";
            out += ",\n  \"entries\": [";
        }
    };
    std::string text;  // a name as the terminal shows it, before JSON escapes
    const engine::RecordVisitor onRecord = [&](std::size_t row, const std::uint8_t* record) {
        if (out.size() >= kPiece) flush();
        std::string_view name;
        if (record) {
            const auto* bytes = reinterpret_cast<const char*>(record + engine::kNameOffset);
            name = std::string_view(bytes, ::strnlen(bytes, engine::kMaxTextLength));
        }
        if (!longFormat_ && !json_) {
            codec.AppendToTerminal(out, name);
            out += '\n';
            return;
        }
        // Offsets and lengths come from the records the file really holds.
        const bool present = offsetsKnown && record != nullptr;
        if (longFormat_) {
            number(row);
            out += '\t';
            if (present) {
                number(engine::ReadU32(record + engine::kDataOffsetOffset));
                out += '\t';
                number(engine::ReadU32(record + engine::kDataLengthOffset));
            } else {
                out += "-\t-";
            }
            out += '\t';
            codec.AppendToTerminal(out, name);
            out += '\n';
        } else {
            // The fields before the name go into a line of their own and
            // join the listing in one piece.
            char line[128];
            char* end = line;
            auto put = [&end, &line](std::string_view piece) {
                const auto room = static_cast<std::size_t>(line + sizeof line - end);  // always enough
                end = std::copy_n(piece.data(), std::min(piece.size(), room), end);
            };
            auto putNumber = [&end, &line](std::uint64_t v) { end = std::to_chars(end, line + sizeof line, v).ptr; };
            put(row ? ",\n    {\"row\": " : "\n    {\"row\": ");
            putNumber(row);
            put(", \"offset\": ");
            if (present) {
                putNumber(engine::ReadU32(record + engine::kDataOffsetOffset));
                put(", \"length\": ");
                putNumber(engine::ReadU32(record + engine::kDataLengthOffset));
            } else {
                put("null, \"length\": null");
            }
            put(", \"name\": ");
            out.append(line, static_cast<std::size_t>(end - line));
            AppendJsonString(out, codec.TerminalText(name, text), escapeHigh);
            out += '}';
        }
    };
    const engine::ListResult r = engine::ReadTable(DiskPath(archive_), onRecord, nullptr, onHeader);
    if (!r.opened) {
        // Rows already printed stay; the piece not yet printed is dropped
        // with the rest of what could not be read.
        std::cout.flush();
        throw CommandError(r.failure.empty() ? "Cannot open file " + archive_ : r.failure);
    }
    if (json_) out += r.entryCount == 0 ? "]\n}\n" : "\n  ]\n}\n";
    flush();
    if (FinishOutput() != 0) return 1;
    PrintWarning(r);
    if (r.damaged) {
        PrintError(archive_ + ": the archive is damaged: its header promises more than the file holds (see verify)");
        return 1;
    }
    return 0;
}

}  // namespace

std::unique_ptr<Command> MakeListCommand() { return std::make_unique<ListCommand>(); }

}  // namespace tarvelo::cli
