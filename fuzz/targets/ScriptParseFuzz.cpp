// SPDX-License-Identifier: MIT
// The launcher's script reader on arbitrary text. Beyond not crashing: an
// error names a real line and everything before that line parses; a parsed
// script, written back out one command a line, parses to the same commands.
#include "FuzzCheck.h"
#include "Script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using osp::launcher::ScriptCommand;
using osp::launcher::ScriptParse;

namespace {

// A final newline closes its line and does not open another: "a\nb" and "a\nb\n" both count 2, and
// empty text counts 0.
int line_count(std::string_view text) {
    const auto newlines = std::count(text.begin(), text.end(), '\n');
    return int(newlines) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Offset of the first byte of 1-based line n.
std::size_t line_start(std::string_view text, int n) {
    // Line n must exist. Past the last newline find gives npos, and adding 1 wraps that to 0; the
    // caller checks errorLine against the line count first.
    std::size_t pos = 0;
    for (int line = 1; line < n; ++line) pos = text.find('\n', pos) + 1;
    return pos;
}

// Writes a command in one fixed spelling, whatever spacing or comments the input had, so the
// second parse is compared by values and not by text.
std::string render(const ScriptCommand& c) {
    using K = ScriptCommand::Kind;
    switch (c.kind) {
    case K::Wait: return "wait " + std::to_string(c.a);
    case K::Battery: return "battery " + std::to_string(c.a);
    case K::Charger: return c.a ? "charger on" : "charger off";
    case K::Softkey: return "softkey " + std::to_string(c.a);
    case K::Tap: return "tap " + std::to_string(c.a) + " " + std::to_string(c.b);
    case K::Dump: return "dump";
    case K::Screenshot: return "screenshot " + c.path;
    }
    return {};
}

void check_command(const ScriptCommand& c) {
    using K = ScriptCommand::Kind;
    // Wait is held only to be non-negative, while battery levels and tap coordinates must also fit
    // 32 bits.
    constexpr std::int64_t intMin = INT32_MIN, intMax = INT32_MAX;
    switch (c.kind) {
    case K::Wait: FUZZ_REQUIRE(c.a >= 0); break;
    case K::Battery: FUZZ_REQUIRE(c.a >= intMin && c.a <= intMax); break;
    // render writes any non-zero value as "on", so a 2 here would come back as 1 and fail the
    // later comparison.
    case K::Charger: FUZZ_REQUIRE(c.a == 0 || c.a == 1); break;
    case K::Softkey: FUZZ_REQUIRE(c.a == 0 || c.a == 1); break;
    case K::Tap: FUZZ_REQUIRE(c.a >= intMin && c.a <= intMax && c.b >= intMin && c.b <= intMax); break;
    case K::Dump: break;
    case K::Screenshot:
        // A path with a blank, or one starting with '#', could not be written back as a single
        // word. A carriage return is let through.
        FUZZ_REQUIRE(!c.path.empty() && c.path.front() != '#');
        FUZZ_REQUIRE(c.path.find_first_of(" \t\n") == std::string::npos);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = line_count(text);
    const ScriptParse parsed = osp::launcher::parse_script(text);

    if (!parsed.ok) {
        FUZZ_REQUIRE(parsed.commands.empty());
        FUZZ_REQUIRE(!parsed.error.empty());
        FUZZ_REQUIRE(parsed.errorLine >= 1 && parsed.errorLine <= lines);
        const ScriptParse before = osp::launcher::parse_script(text.substr(0, line_start(text, parsed.errorLine)));
        FUZZ_REQUIRE(before.ok);
        return 0;
    }

    FUZZ_REQUIRE(parsed.errorLine == 0 && parsed.error.empty());
    std::string again;
    // Starting at 0 and demanding a strict rise means lines count from 1 and no line yields two
    // commands; gaps are allowed.
    int previous = 0;
    for (const ScriptCommand& c : parsed.commands) {
        FUZZ_REQUIRE(c.line > previous && c.line <= lines);
        previous = c.line;
        check_command(c);
        // The comment keeps a path's own trailing CR from reading as a CRLF ending.
        again += render(c) + " # again\n";
    }
    const ScriptParse reparsed = osp::launcher::parse_script(again);
    FUZZ_REQUIRE(reparsed.ok);
    FUZZ_REQUIRE(reparsed.commands.size() == parsed.commands.size());
    for (std::size_t i = 0; i < parsed.commands.size(); ++i) {
        const ScriptCommand& a = parsed.commands[i];
        const ScriptCommand& b = reparsed.commands[i];
        FUZZ_REQUIRE(b.line == int(i) + 1);
        FUZZ_REQUIRE(a.kind == b.kind && a.a == b.a && a.b == b.b && a.path == b.path);
    }
    return 0;
}
