// SPDX-License-Identifier: MIT
#include "display/terminal/KeyDecoder.h"

namespace osp::rt::term {
namespace {

constexpr char kEsc = '\x1b';
// Longer than any key sequence: a run this long without an end is noise.
constexpr std::size_t kMaxSequence = 32;
// Above any key number a terminal sends; a longer run of digits means no key.
constexpr int kMaxParam = 9999;

void key(std::vector<KeyPress>& out, Key k) { out.push_back({k}); }

// Modifier bits (4 Shift, 8 Alt, 16 Ctrl) and motion (32) aside, 0-2 are
// the buttons, 64 and 65 the wheel.
void mouse(std::vector<KeyPress>& out, int code, int col, int row, bool release) {
    if (code & 32) return;  // motion: not asked for, never a click
    const int b = code & ~(4 | 8 | 16);
    Button button = b == 0    ? Button::Left
                    : b == 1  ? Button::Middle
                    : b == 2  ? Button::Right
                    : b == 64 ? Button::WheelUp
                    : b == 65 ? Button::WheelDown
                              : Button::Other;
    if (col < 0 || row < 0) return;
    out.push_back({Key::Mouse, 0, {button, release, col, row}});
}

// SGR: "<" code ";" column ";" row, then M (pressed) or m (let go); cells count from 1.
void sgr_mouse(std::string_view params, char final, std::vector<KeyPress>& out) {
    int n[3] = {0, 0, 0}, at = 0;
    for (char c : params.substr(1)) {
        if (c == ';') {
            if (++at > 2) return;
        } else if (c >= '0' && c <= '9') {
            if (n[at] <= kMaxParam) n[at] = n[at] * 10 + (c - '0');
        } else {
            return;
        }
    }
    // No terminal has a cell past the bound: such a report is noise.
    if (at != 2 || n[0] > kMaxParam || n[1] > kMaxParam || n[2] > kMaxParam) return;
    mouse(out, n[0], n[1] - 1, n[2] - 1, final == 'm');
}

// CSI ... final: cursor keys, Home/End ("H"/"F", or "1~"/"4~" and rxvt's
// "7~"/"8~"), PageUp/PageDown, F1/F2 (xterm's "11~", "12~", with modifiers
// "1;2P"), the Linux console's "[[A"/"[[B" for F1/F2.
void csi(std::string_view params, char final, std::vector<KeyPress>& out) {
    if (!params.empty() && params[0] == '<') {
        if (final == 'M' || final == 'm') sgr_mouse(params, final, out);
        return;
    }
    int first = 0;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        // Stops growing past the bound, so any number of digits is no key.
        if (first <= kMaxParam) first = first * 10 + (c - '0');
    }
    switch (final) {
    case 'A': key(out, Key::Up); break;
    case 'B': key(out, Key::Down); break;
    case 'H': key(out, Key::Home); break;
    case 'F': key(out, Key::End); break;
    case 'P': key(out, Key::F1); break;
    case 'Q': key(out, Key::F2); break;
    case 'Z': key(out, Key::BackTab); break;
    case '~':
        if (first == 1 || first == 7)
            key(out, Key::Home);
        else if (first == 4 || first == 8)
            key(out, Key::End);
        else if (first == 5)
            key(out, Key::PageUp);
        else if (first == 6)
            key(out, Key::PageDown);
        else if (first == 11)
            key(out, Key::F1);
        else if (first == 12)
            key(out, Key::F2);
        break;
    default: break;  // other keys have no use here
    }
}

}  // namespace

std::size_t KeyDecoder::escape(std::string_view s, std::vector<KeyPress>& out) {
    if (s.size() < 2) return 0;
    if (s[1] == 'O') {  // SS3: F1-F4 and application-mode cursor keys
        if (s.size() < 3) return 0;
        switch (s[2]) {
        case 'P': key(out, Key::F1); break;
        case 'Q': key(out, Key::F2); break;
        case 'A': key(out, Key::Up); break;
        case 'B': key(out, Key::Down); break;
        case 'H': key(out, Key::Home); break;
        case 'F': key(out, Key::End); break;
        case 'M': key(out, Key::Enter); break;
        default: break;
        }
        return 3;
    }
    if (s[1] == '[') {
        if (s.size() < 3) return 0;
        if (s[2] == 'M') {  // X10 mouse: three bytes, each 32 more than its value
            if (s.size() < 6) return 0;
            const int code = static_cast<unsigned char>(s[3]) - 32;
            mouse(out, (code & 3) == 3 ? 0 : code, static_cast<unsigned char>(s[4]) - 33,
                  static_cast<unsigned char>(s[5]) - 33, (code & 3) == 3 && !(code & 64));
            return 6;
        }
        if (s[2] == '[') {  // Linux console function keys
            if (s.size() < 4) return 0;
            if (s[3] == 'A') key(out, Key::F1);
            if (s[3] == 'B') key(out, Key::F2);
            return 4;
        }
        for (std::size_t i = 2; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x40 && c <= 0x7E) {
                csi(s.substr(2, i - 2), char(c), out);
                return i + 1;
            }
            if (c < 0x20 || c > 0x3F) return i;  // not a CSI after all: drop what came before
            if (i + 1 >= kMaxSequence) return i + 1;
        }
        return 0;
    }
    // ESC then an ordinary key (Alt+key, or Escape pressed alone before
    // another key): the Escape is dropped and the key stands.
    return 1;
}

std::vector<KeyPress> KeyDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<KeyPress> out;
    std::string_view s = pending_;
    std::size_t pos = 0;
    while (pos < s.size()) {
        char c = s[pos];
        if (c == kEsc) {
            std::size_t n = escape(s.substr(pos), out);
            if (n == 0) break;
            pos += n;
            continue;
        }
        ++pos;
        switch (c) {
        case '\r': key(out, Key::Enter); break;
        case '\n':
            // CR LF from a terminal that sends both is one Enter.
            if (pos < 2 || s[pos - 2] != '\r') key(out, Key::Enter);
            break;
        case '\t': key(out, Key::Tab); break;
        case '\x03': key(out, Key::CtrlC); break;
        case '\x0c': key(out, Key::CtrlL); break;
        case '\x1a': key(out, Key::CtrlZ); break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back({Key::Char, c});
            break;
        }
    }
    pending_.erase(0, pos);
    return out;
}

std::vector<KeyPress> KeyDecoder::flush() {
    std::vector<KeyPress> out;
    if (pending_.empty()) return out;
    const std::string rest = pending_.substr(1);
    pending_.clear();
    out.push_back({Key::Escape});
    for (const KeyPress& k : feed(rest)) out.push_back(k);
    return out;
}

}  // namespace osp::rt::term
