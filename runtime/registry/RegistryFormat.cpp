// SPDX-License-Identifier: MIT
#include "registry/RegistryFormat.h"

#include "base/Utf16.h"

#include <string_view>

namespace osp::rt {

namespace {

// Converts registry values to and from a text of key=value lines, escaping whatever would break
// that layout. serialise writes this header and then one line per entry through append_escaped;
// parse splits the text into lines and runs unescape on the key and then on the value. The two
// directions must change together, as each escape written has to be one that unescape knows. The
// header starts with '#', so parse skips it as a comment and does not require it.
constexpr std::string_view kHeader = "# osp registry 1\n";

void append_unit_escape(std::string& out, char32_t unit) {
    static const char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

void append_escaped(std::string& out, const std::u16string& units, bool isKey) {
    for (std::size_t i = 0; i < units.size();) {
        const char16_t u = units[i];
        // '#' matters only as the first character of a key, where parse would take the whole line
        // for a comment. '=' leaves this path for values too, but is written plain there.
        if (u >= 0x20 && u < 0x7F && u != u'\\' && u != u'=' && !(u == u'#' && isKey && i == 0)) {
            out.push_back(static_cast<char>(u));  // the common case, kept cheap
            ++i;
            continue;
        }
        char32_t cp;
        i += next_code_point(units, i, cp);
        switch (cp) {
        case U'\\': out += "\\\\"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\0': out += "\\0"; continue;
        case U'=': out += isKey ? "\\=" : "="; continue;
        case U'#':
            // i has already moved past the '#', so 1 means that it stood first.
            if (isKey && i == 1) {
                append_unit_escape(out, cp);
                continue;
            }
            break;
        default: break;
        }
        // A lone surrogate has no valid UTF-8 form, so it is written as its unit and unescape puts
        // the same unit back. The control characters caught here also fit in four digits.
        if (is_surrogate(cp) || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            append_unit_escape(out, cp);
        else
            append_utf8(out, cp);
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one side of a line. For the key, stops at the first unescaped '='
// and sets end to its position; for the value, reads to the end.
bool unescape(std::string_view text, bool isKey, std::u16string& out, std::size_t& end, std::string& why) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isKey && c == '=') {
            end = i;
            return true;
        }
        if (c != '\\') {
            // Plain text is converted a run at a time. Backslash and '=' are ASCII and cannot
            // occur inside a multi-byte sequence, so a run never splits one.
            std::size_t run = i;
            while (run < text.size() && text[run] != '\\' && !(isKey && text[run] == '=')) ++run;
            if (!utf16_from_utf8(text.substr(i, run - i), out)) {
                why = "invalid UTF-8";
                return false;
            }
            i = run;
            continue;
        }
        if (i + 1 >= text.size()) {
            why = "a backslash at the end of the line";
            return false;
        }
        const char e = text[i + 1];
        i += 2;
        switch (e) {
        case '\\': out.push_back(u'\\'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case '0': out.push_back(u'\0'); break;
        case '=': out.push_back(u'='); break;
        case 'u': {
            char32_t unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int v = i < text.size() ? hex_value(text[i]) : -1;
                if (v < 0) {
                    why = "a \\u escape without four hex digits";
                    return false;
                }
                unit = (unit << 4) | static_cast<char32_t>(v);
                ++i;
            }
            // Stored as a bare UTF-16 unit, so two escapes in a row can form a surrogate pair.
            out.push_back(static_cast<char16_t>(unit));
            break;
        }
        default: why = std::string("an unknown escape \\") + e; return false;
        }
    }
    // The text ran out before an unescaped '=' was met; a value may end here, a key may not.
    if (isKey) {
        why = "no '='";
        return false;
    }
    end = i;
    return true;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::string RegistryFormat::serialise(const Values& values) {
    std::string out(kHeader);
    for (const auto& [key, value] : values) {
        append_escaped(out, key, true);
        out.push_back('=');
        append_escaped(out, value, false);
        out.push_back('\n');
    }
    return out;
}

bool RegistryFormat::parse(const std::string& text, Values& out, std::string* why) {
    // On failure out keeps the entries of the lines before the bad one, so callers must go by the
    // return value.
    out.clear();
    std::string_view rest(text);
    // Some editors start a UTF-8 file with a byte-order mark; it is no part of the first key.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    // Skipped lines are counted too, so the number in a message matches what an editor shows.
    for (int lineNo = 1; !rest.empty(); ++lineNo) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a newline is still parsed, and then ends the loop.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // A file edited by hand may end its lines with CRLF; a CR we wrote is escaped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_blank(line) || line.front() == '#') continue;

        std::u16string key, value;
        std::size_t keyEnd = 0, valueEnd = 0;
        std::string problem;
        // The order matters: the value starts just past the '=' that the key's pass found. For
        // "a\=b=c" keyEnd is 4, giving key "a=b" and value "c". Spaces are kept, so "k = v" has
        // the key "k " and the value " v".
        if (!unescape(line, true, key, keyEnd, problem) ||
            !unescape(line.substr(keyEnd + 1), false, value, valueEnd, problem)) {
            if (why != nullptr) *why = "line " + std::to_string(lineNo) + ": " + problem;
            return false;
        }
        if (!out.emplace(std::move(key), std::move(value)).second) {
            if (why != nullptr) *why = "line " + std::to_string(lineNo) + ": a key seen before";
            return false;
        }
    }
    return true;
}

}  // namespace osp::rt
