// SPDX-License-Identifier: MIT
// String::Format with format strings built from the input, and the 8-bit
// constructor and ToUtf8 on the raw bytes.
//
// The format may only hold conversions whose argument is actually passed:
// each '%' in the input becomes one of a fixed menu of int or wide-string
// conversions (flags, width and precision of at most four digits kept), and
// Format is called through a table of argument lists, one per pattern of
// int and wide-string slots. "%n", "%s", "%p", '*' widths, 'l'/'L'/'j'...
// lengths and positional arguments never reach it. Whatever our own
// formatter takes on must come out as vswprintf writes it.
#include "FuzzCheck.h"
#include "base/Utf16.h"
#include "base/WideFormat.h"
#include <osp/Base.h>

#include <array>
#include <cstdarg>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

using Osp::Base::E_SUCCESS;
using Osp::Base::result;
using Osp::Base::String;

namespace {

constexpr int kSlots = 6;

const int kInts[kSlots] = {0, -1, INT_MIN, INT_MAX, 42, 0x10FFFF};
const std::wstring kLong(300, L'w');  // longer than Format's first buffer
const wchar_t kLoneHigh[] = {L'a', wchar_t(0xD800), 0};
const wchar_t kLoneLow[] = {wchar_t(0xDC00), L'b', 0};
const wchar_t kOutOfRange[] = {wchar_t(0x110000), wchar_t(-1), 0};
const wchar_t* const kWide[kSlots] = {L"",        L"\u00e9t\u00e9 \U0001F50B", kLoneHigh, kLong.c_str(), kLoneLow,
                                      kOutOfRange};

template <unsigned Mask, int Slot>
auto arg() {
    if constexpr ((Mask >> Slot) & 1u)
        return kWide[Slot];
    else
        return kInts[Slot];
}

// Bit k of Mask set: slot k is a wide string, otherwise an int.
template <unsigned Mask>
result call_format(String& s, int maxLength, const wchar_t* format) {
    return s.Format(maxLength, format, arg<Mask, 0>(), arg<Mask, 1>(), arg<Mask, 2>(), arg<Mask, 3>(), arg<Mask, 4>(),
                    arg<Mask, 5>());
}

using osp::rt::FormatOutcome;

FormatOutcome own(std::u16string& out, int maxLength, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const FormatOutcome r = osp::rt::format_own(out, maxLength, format, args);
    va_end(args);
    return r;
}

FormatOutcome libc(std::u16string& out, int maxLength, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const FormatOutcome r = osp::rt::format_libc(out, maxLength, format, args);
    va_end(args);
    return r;
}

template <unsigned Mask>
void check_same(int maxLength, const wchar_t* format) {
    std::u16string mine, theirs;
    const FormatOutcome a = own(mine, maxLength, format, arg<Mask, 0>(), arg<Mask, 1>(), arg<Mask, 2>(), arg<Mask, 3>(),
                                arg<Mask, 4>(), arg<Mask, 5>());
    if (a == FormatOutcome::not_handled) return;
    const FormatOutcome b = libc(theirs, maxLength, format, arg<Mask, 0>(), arg<Mask, 1>(), arg<Mask, 2>(),
                                 arg<Mask, 3>(), arg<Mask, 4>(), arg<Mask, 5>());
    FUZZ_REQUIRE(a == b && mine == theirs);
}

using FormatCall = result (*)(String&, int, const wchar_t*);
using CheckCall = void (*)(int, const wchar_t*);

template <std::size_t... M>
constexpr std::array<FormatCall, sizeof...(M)> make_calls(std::index_sequence<M...>) {
    return {&call_format<unsigned(M)>...};
}

constexpr auto kCalls = make_calls(std::make_index_sequence<1u << kSlots>{});

template <std::size_t... M>
constexpr std::array<CheckCall, sizeof...(M)> make_checks(std::index_sequence<M...>) {
    return {&check_same<unsigned(M)>...};
}

constexpr auto kChecks = make_checks(std::make_index_sequence<1u << kSlots>{});

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool done() const { return pos >= size; }
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
    std::uint8_t peek() const { return pos < size ? data[pos] : 0; }
};

bool one_of(char c, const char* set) {
    for (; *set; ++set)
        if (c == *set) return true;
    return false;
}

// Reads up to four digits into out.
void copy_digits(Reader& in, std::wstring& out) {
    for (int n = 0; n < 4 && in.peek() >= '0' && in.peek() <= '9'; ++n) out.push_back(wchar_t(in.next()));
}

// After a '%': a conversion for the next slot, "%%", or nothing when the
// input does not spell an allowed one.
void append_conversion(Reader& in, std::wstring& format, int& slots, unsigned& mask) {
    std::wstring directive = L"%";
    while (one_of(char(in.peek()), "-+ #0'") && directive.size() < 8) directive.push_back(wchar_t(in.next()));
    copy_digits(in, directive);
    if (in.peek() == '.') {
        directive.push_back(wchar_t(in.next()));
        copy_digits(in, directive);
    }
    const char c = char(in.next());
    if (c == '%' && directive.size() == 1) {
        format += L"%%";
        return;
    }
    if (slots == kSlots) return;
    if (c == 'h' || c == 'H') {  // "h" and "hh" narrow an int argument
        directive += c == 'h' ? L"h" : L"hh";
        const char conv = char(in.next());
        if (!one_of(conv, "diouxX")) return;
        directive.push_back(wchar_t(conv));
    } else if (one_of(c, "diouxXc")) {
        directive.push_back(wchar_t(c));
    } else if (c == 'S') {  // stands for "%ls"
        directive += L"ls";
        mask |= 1u << slots;
    } else {
        return;
    }
    ++slots;
    format += directive;
}

}  // namespace

// Input: two bytes of maxLength (signed, little-endian), then the format:
// ASCII as itself, a byte >= 0x80 with the next one as a character up to
// U+7FFF, and '%' starting a conversion.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The 8-bit constructor reads the bytes up to the first NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const String fromBytes(bytes.c_str());
    const std::string utf8 = fromBytes.ToUtf8();
    std::u16string check;
    FUZZ_REQUIRE(osp::rt::utf16_from_utf8(utf8, check));
    const std::string upToNul = bytes.substr(0, bytes.find('\0'));
    std::u16string strict;
    if (osp::rt::utf16_from_utf8(upToNul, strict)) {
        FUZZ_REQUIRE(utf8 == upToNul);  // valid UTF-8 passes through untouched
        FUZZ_REQUIRE(fromBytes.Units() == strict);
    }

    Reader in{data, size};
    const std::uint8_t low = in.next();
    const int maxLength = std::int16_t(low | (in.next() << 8));
    std::wstring format;
    int slots = 0;
    unsigned mask = 0;
    while (!in.done()) {
        const std::uint8_t b = in.next();
        if (b == '%')
            append_conversion(in, format, slots, mask);
        else if (const wchar_t c = b >= 0x80 ? wchar_t(((b & 0x7F) << 8) | in.next()) : wchar_t(b); c == L'%')
            format += L"%%";  // a '%' spelled the long way is still only text
        else if (c != 0)
            format.push_back(c);
    }

    if (maxLength > 0) {
        kChecks[mask](maxLength, format.c_str());
        kChecks[mask](1 << 20, format.c_str());
    }

    String cut;
    if (kCalls[mask](cut, maxLength, format.c_str()) != E_SUCCESS) return 0;
    FUZZ_REQUIRE(maxLength > 0 && cut.GetLength() <= maxLength);
    cut.ToUtf8();

    // The same text with room to spare starts with the cut one. (It may
    // fail where the cut one did not: a conversion past the cut that cannot
    // be written is never reached.)
    String whole;
    if (kCalls[mask](whole, 1 << 20, format.c_str()) != E_SUCCESS) return 0;
    FUZZ_REQUIRE(whole.Units().compare(0, cut.Units().size(), cut.Units()) == 0);
    FUZZ_REQUIRE(cut.GetLength() >= maxLength - 1 || cut.Units() == whole.Units());
    // The cut never splits a surrogate pair.
    const std::u16string& c = cut.Units();
    const std::u16string& w = whole.Units();
    if (!c.empty() && c.size() < w.size() && c.back() >= 0xD800 && c.back() <= 0xDBFF)
        FUZZ_REQUIRE(!(w[c.size()] >= 0xDC00 && w[c.size()] <= 0xDFFF));
    return 0;
}
