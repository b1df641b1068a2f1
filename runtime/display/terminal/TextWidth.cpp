// SPDX-License-Identifier: MIT
#include "display/terminal/TextWidth.h"

#include "draw/Utf8.h"

namespace osp::rt::term {
namespace {

// Measures UTF-8 text in terminal columns and cuts or pads it to a width. char_width settles one
// character by a search in two tables of Ranges, one for characters that take no column and one
// for those that take two; text_width adds these up over a string. fit_text relies on both and
// encodes the characters it keeps anew, and pad_text builds on fit_text. Nothing is kept between
// calls.
struct Range {
    char32_t first, last;
};

// The wide ranges terminals agree on (Unicode East Asian Width W/F and the
// emoji shown as pictures by default); enough for what forms put in text.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters drawn onto their neighbour or not at all. Like kWide, the table must stay in
// ascending order without overlaps, or the search in it misses entries.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Binary search over the half-open span [lo, hi). For U+0301 in the 13 entries of kZero it tries
// entries 6, 3 and 1, each too high, then finds it in entry 0. A character in a gap between ranges
// ends with lo == hi.
template <std::size_t N>
bool in(const Range (&table)[N], char32_t c) {
    std::size_t lo = 0, hi = N;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (c < table[mid].first)
            hi = mid;
        else if (c > table[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

}  // namespace

int char_width(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    // Both tables start at 0x300 or later, so ASCII and Latin text skips the searches.
    if (c < 0x300) return 1;
    if (in(kZero, c)) return 0;
    return in(kWide, c) ? 2 : 1;
}

// utf8_next moves pos on, which is what ends the loop. Characters are added up one by one, so two
// emoji joined by U+200D count as 4 columns.
int text_width(std::string_view s) {
    int w = 0;
    for (std::size_t pos = 0; pos < s.size();) w += char_width(utf8_next(s, pos));
    return w;
}

// Shortest UTF-8 form of one character, with the leading byte chosen by its size: U+00E9 becomes
// C3 A9, U+2026 becomes E2 80 A6.
static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string fit_text(std::string_view s, int width) {
    if (width <= 0) return {};
    // Rebuilt from decoded characters: control characters (which could move
    // the cursor or start escape sequences) and broken bytes never reach the tty.
    bool cut = text_width(s) > width;
    // Keeps a column free for the ellipsis: "terminal" in 5 columns leaves room for 4 and gives
    // "term…".
    int room = cut ? width - 1 : width;
    std::string out;
    int used = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = utf8_next(s, pos);
        // Skipped by value, not by width: combining marks are 0 columns wide too, but have to stay
        // with their letter.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
        int w = char_width(c);
        // A wide character is not split, so the result can be a column short: three wide
        // characters in a width of 4 leave room for 3, and one of them plus the ellipsis takes 3.
        if (used + w > room) break;
        append_utf8(out, c);
        used += w;
    }
    return cut ? out + "\xE2\x80\xA6" : out;
}

std::string pad_text(std::string_view s, int width) {
    std::string out = fit_text(s, width);
    // Measured after the cut, which makes up for a column lost at a wide character.
    int w = text_width(out);
    if (w < width) out.append(std::size_t(width - w), ' ');
    return out;
}

}  // namespace osp::rt::term
