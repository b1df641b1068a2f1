// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends into keys and mouse reports (xterm's SGR
// form, and the older X10 one, whose bytes must never pass for keys).
// Escape sequences may arrive split across reads: an unfinished one waits
// for the next feed, or for flush once the terminal has sent nothing more
// for a while (a lone ESC is then the Escape key, as in vim).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace osp::rt::term {

enum class Key {
    Char,
    F1,
    F2,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Tab,
    BackTab,
    Enter,
    Escape,
    CtrlC,
    CtrlL,
    CtrlZ,
    Mouse
};

// A mouse report: which button (0 left, 1 middle, 2 right; the wheel is
// WheelUp and WheelDown), pressed or let go, at a cell (0-based).
enum class Button { Left, Middle, Right, WheelUp, WheelDown, Other };
struct MouseReport {
    Button button = Button::Other;
    bool release = false;
    int col = 0, row = 0;
    bool operator==(const MouseReport&) const = default;
};

struct KeyPress {
    Key key;
    char ch = 0;          // for Key::Char: the byte (multi-byte characters arrive byte by byte)
    MouseReport mouse{};  // for Key::Mouse
    bool operator==(const KeyPress&) const = default;
};

class KeyDecoder {
public:
    std::vector<KeyPress> feed(std::string_view bytes);
    // Bytes held back as the start of an escape sequence.
    bool pending() const { return !pending_.empty(); }
    // The rest of the held sequence is not coming: its ESC is the Escape
    // key and what followed it ordinary keys.
    std::vector<KeyPress> flush();
    // How long a terminal's sequence may take to arrive whole: longer than
    // any terminal takes over ssh, short enough to feel at once.
    static constexpr int kEscapeWaitMs = 50;

private:
    // Decodes the sequence at s[0] (an ESC); 0 when it is not complete yet.
    static std::size_t escape(std::string_view s, std::vector<KeyPress>& out);
    std::string pending_;
};

}  // namespace osp::rt::term
