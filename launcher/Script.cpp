// SPDX-License-Identifier: MIT
#include "Script.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace osp::launcher {
namespace {

// Turns script text into a checked list of commands, and reads that text from a file or pipe under
// a size and silence limit. parse_script cuts the text into lines, tokens_of cuts a line into
// blank-separated tokens, and parse_line matches them against kShapes and fills one ScriptCommand.
// Tokens are views into the caller's text, so they must not outlive it; what a command keeps is
// copied out. The first bad line discards the commands already gathered, so a script is either
// wholly accepted or not run at all.
std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A # counts only where a token would begin: "screenshot a#1.png" keeps its whole file
        // name.
        if (i == line.size() || line[i] == '#') break;  // a comment runs to the end of the line
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Accepts t only if the whole token is a decimal number within lo..hi; "12ms", a lone "+" and
// values past 64 bits all fail. out is written only on success.
bool to_int(std::string_view t, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    const char* first = t.data();
    const char* last = first + t.size();
    // std::from_chars takes a minus sign but no plus, so "+5" needs its sign skipped.
    if (first != last && *first == '+') ++first;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last || v < lo || v > hi) return false;
    out = v;
    return true;
}

// One row of the command table; args is an exact count, neither a minimum nor a maximum.
struct Shape {
    const char* name;
    ScriptCommand::Kind kind;
    std::size_t args;
    const char* usage;
};

// A new command needs a row here and a case in parse_line's switch. Names match exactly, so "Wait"
// is unknown.
const Shape kShapes[] = {
    {"wait", ScriptCommand::Kind::Wait, 1, "wait MS"},
    {"battery", ScriptCommand::Kind::Battery, 1, "battery LEVEL"},
    {"charger", ScriptCommand::Kind::Charger, 1, "charger on|off"},
    {"softkey", ScriptCommand::Kind::Softkey, 1, "softkey 0|1"},
    {"tap", ScriptCommand::Kind::Tap, 2, "tap X Y"},
    {"dump", ScriptCommand::Kind::Dump, 0, "dump"},
    {"screenshot", ScriptCommand::Kind::Screenshot, 1, "screenshot FILE"},
};

// Fills cmd from the tokens, or returns what is wrong.
std::string parse_line(const std::vector<std::string_view>& tok, ScriptCommand& cmd) {
    // tok must hold at least one token; parse_script skips blank and comment lines before calling.
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes)
        if (tok[0] == s.name) shape = &s;
    if (!shape) return "unknown command '" + std::string(tok[0]) + "'";
    // Both count checks come before the switch, which then indexes tok[1] and tok[2] without
    // looking at the size.
    std::size_t given = tok.size() - 1;
    if (given < shape->args) return "missing argument (usage: " + std::string(shape->usage) + ")";
    if (given > shape->args) return "too many arguments (usage: " + std::string(shape->usage) + ")";

    constexpr std::int64_t intMin = std::numeric_limits<int>::min();
    constexpr std::int64_t intMax = std::numeric_limits<int>::max();
    // Quotes the offending token with the row's usage: "softkey 2" gives "bad softkey '2' (usage:
    // softkey 0|1)".
    auto bad = [&](std::string_view t, const char* what) {
        return "bad " + std::string(what) + " '" + std::string(t) + "' (usage: " + shape->usage + ")";
    };
    cmd.kind = shape->kind;
    switch (shape->kind) {
    case ScriptCommand::Kind::Wait:
        // Parsed against the full 64-bit range first, so that 31536000001 gets the message about a
        // year below instead of a plain "bad duration". Negative waits fail here.
        if (!to_int(tok[1], 0, std::numeric_limits<std::int64_t>::max(), cmd.a)) return bad(tok[1], "duration");
        if (cmd.a > kMaxWaitMs)
            return "wait of " + std::string(tok[1]) + " ms is longer than a year (at most " +
                   std::to_string(kMaxWaitMs) + ")";
        break;
    case ScriptCommand::Kind::Battery:
        // Only the range of int is enforced, because ScriptRunner narrows the value to int; a
        // level such as 250 passes the parser.
        if (!to_int(tok[1], intMin, intMax, cmd.a)) return bad(tok[1], "level");
        break;
    case ScriptCommand::Kind::Charger:
        if (tok[1] == "on")
            cmd.a = 1;
        else if (tok[1] == "off")
            cmd.a = 0;
        else
            return bad(tok[1], "charger state");
        break;
    case ScriptCommand::Kind::Softkey:
        if (!to_int(tok[1], 0, 1, cmd.a)) return bad(tok[1], "softkey");
        break;
    case ScriptCommand::Kind::Tap:
        if (!to_int(tok[1], intMin, intMax, cmd.a)) return bad(tok[1], "x");
        if (!to_int(tok[2], intMin, intMax, cmd.b)) return bad(tok[2], "y");
        break;
    case ScriptCommand::Kind::Dump: break;
    // Copied into a string, since the command outlives the text that the token points into.
    case ScriptCommand::Kind::Screenshot: cmd.path = std::string(tok[1]); break;
    }
    return {};
}

}  // namespace

ScriptParse parse_script(std::string_view text) {
    ScriptParse result;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Steps past the newline, so "dump\n" is one line, not two. Empty text gives ok with no
        // commands.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Counts blank and comment lines too, so that messages agree with an editor's numbering.
        ++lineNo;
        // Must happen before the split: tokens_of does not treat a carriage return as blank, and
        // "dump\r" would be an unknown command.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // scripts written on Windows
        auto tok = tokens_of(line);
        if (tok.empty()) continue;
        ScriptCommand cmd;
        cmd.line = lineNo;
        std::string why = parse_line(tok, cmd);
        if (!why.empty()) {
            result.ok = false;
            result.commands.clear();
            result.errorLine = lineNo;
            result.error = std::move(why);
            return result;
        }
        result.commands.push_back(std::move(cmd));
    }
    return result;
}

bool read_script_file(const std::string& path, std::string& text, std::string& why, std::size_t maxBytes, int idleMs) {
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the type and size belong to the very file
    // that is read.
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Opening a folder for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        why = "it is a folder";
        return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    // Whole mebibytes are named as such: 1048576 gives "larger than 1 MiB", 1000 gives "larger
    // than 1000 bytes".
    const std::string tooLarge = "larger than " + (maxBytes % (1 << 20) == 0 ? std::to_string(maxBytes >> 20) + " MiB"
                                                                             : std::to_string(maxBytes) + " bytes");
    // An early answer only. The loop counts bytes as well, for pipes and for a file that grows
    // while it is read.
    if (regular && std::uint64_t(st.st_size) > maxBytes) {
        why = tooLarge;
        return false;
    }
    // Failures above leave the caller's text alone; later ones may leave part of the input in it.
    text.clear();
    char buf[65536];
    for (;;) {
        // Without this wait, reading a FIFO that has no writer yet would return 0 and pass for an
        // empty script.
        if (!regular) {
            pollfd p{fd, POLLIN, 0};
            // idleMs starts afresh on each round, so it bounds each silence and not the total time
            // of a slow writer.
            int n = poll(&p, 1, idleMs);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                why = "nothing came to read for " +
                      (idleMs % 1000 == 0 ? std::to_string(idleMs / 1000) + " s" : std::to_string(idleMs) + " ms");
                return false;
            }
        }
        // One byte past the bound says that there is more.
        std::size_t want = std::min(sizeof buf, maxBytes + 1 - text.size());
        // text never exceeds maxBytes here, so want is at least 1 and a result of 0 can only mean
        // the end. With a bound of 1048576, sixteen full reads reach it exactly; the next asks for
        // one byte, and getting it means too large.
        ssize_t got = read(fd, buf, want);
        if (got < 0) {
            // A pipe can be reported ready and still have nothing to give; going round again
            // returns it to poll.
            if (errno == EINTR || errno == EAGAIN) continue;
            why = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        text.append(buf, std::size_t(got));
        if (text.size() > maxBytes) {
            why = tooLarge;
            return false;
        }
    }
}

}  // namespace osp::launcher
