// SPDX-License-Identifier: MIT
// Our formatter against vswprintf: every conversion it takes on must come out
// exactly as vswprintf writes it, and everything else must be left to it.
#include "base/WideFormat.h"

#include <osp/Base.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

using osp::rt::FormatOutcome;

namespace {

// Each case sends one format and its arguments through both format_own and format_libc and
// compares the outcomes and the UTF-16 text. own and libc turn a variadic call into the va_list
// those functions take, each starting its own, since a list that has been read cannot be read
// again. same() wants both to succeed with equal text; left_to_libc() wants ours to decline and
// String::Format to give the libc answer. The macros in front of them add the line of the call, so
// a failure inside the shared helper points at its case.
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

const char* name(FormatOutcome r) {
    return r == FormatOutcome::done ? "done" : r == FormatOutcome::failed ? "failed" : "not_handled";
}

std::string hex(const std::u16string& units) {
    std::string s;
    // A space, four hex digits and the terminator need six bytes.
    char b[8];
    for (char16_t u : units) {
        std::snprintf(b, sizeof b, " %04x", unsigned(u));
        s += b;
    }
    return s;
}

// Ours must handle it and agree with vswprintf.
template <class... A>
void same(int line, int maxLength, const wchar_t* format, A... args) {
    // Both start with old text, so a formatter that appended instead of replacing would show up.
    std::u16string mine = u"old", theirs = u"old";
    const FormatOutcome a = own(mine, maxLength, format, args...);
    const FormatOutcome b = libc(theirs, maxLength, format, args...);
    SCOPED_TRACE(testing::Message() << "line " << line);
    // Stops here unless ours succeeded; comparing the texts would say nothing then.
    ASSERT_EQ(a, FormatOutcome::done) << name(a);
    EXPECT_EQ(b, FormatOutcome::done) << name(b);
    EXPECT_EQ(mine, theirs) << "ours:" << hex(mine) << "\nvswprintf:" << hex(theirs);
}

// Ours must leave it alone, and String::Format still answers as vswprintf does.
template <class... A>
void left_to_libc(int line, int maxLength, const wchar_t* format, A... args) {
    SCOPED_TRACE(testing::Message() << "line " << line);
    std::u16string mine = u"old";
    EXPECT_EQ(own(mine, maxLength, format, args...), FormatOutcome::not_handled);
    // Declining must leave the output untouched, even when earlier conversions in the format could
    // be handled.
    EXPECT_EQ(mine, u"old");
    std::u16string theirs = u"old";
    const FormatOutcome b = libc(theirs, maxLength, format, args...);
    Osp::Base::String s(L"old");
    // Whatever vswprintf makes of the format decides the result: its success gives its text, its
    // failure gives E_FAILURE and keeps "old".
    EXPECT_EQ(s.Format(maxLength, format, args...),
              b == FormatOutcome::done ? Osp::Base::E_SUCCESS : Osp::Base::E_FAILURE);
    EXPECT_EQ(s.Units(), b == FormatOutcome::done ? theirs : u"old");
}

// A macro, because __LINE__ must expand where the case is written.
#define SAME(...) same(__LINE__, __VA_ARGS__)
#define LEFT_TO_LIBC(...) left_to_libc(__LINE__, __VA_ARGS__)

}  // namespace

TEST(WideFormat, IntegersAsVswprintfWritesThem) {
    // INT_MIN has no positive counterpart in int, and 0 with precision 0 prints no digits at all.
    // The "|" in the formats makes empty output and trailing padding visible.
    for (int v : {0, 7, -7, 59, 100, INT_MAX, INT_MIN}) {
        for (const wchar_t* f :
             {L"%d",      L"%i",     L"%02d",   L"%5d",   L"%-5d|",   L"%05d",   L"%+d",    L"% d",   L"%+ d",
              L"%-+06d|", L"%.0d|",  L"%.3d",   L"%8.3d", L"%-8.3d|", L"%08.3d", L"%#d",    L"%u",    L"%o",
              L"%#o",     L"%#.0o|", L"%#5.3o", L"%x",    L"%#x",     L"%#08X",  L"%-#8x|", L"%+u",   L"% x",
              L"%.0x|",   L"%#.0x|", L"%hhd",   L"%hhu",  L"%hd",     L"%hx",    L"%00d",   L"%--5d|"})
            SAME(1024, f, v);
        SAME(1024, L"%*d|%-*d|%*d", 6, v, 6, v, -6, v);         // a negative '*' width left-aligns
        SAME(1024, L"%.*d|%.*d|%0*.*d", 4, v, -4, v, 8, 3, v);  // a negative '*' precision is none
    }
    SAME(1024, L"%ld %lu %lx %lo", LONG_MIN, ULONG_MAX, ULONG_MAX, ULONG_MAX);
    SAME(1024, L"%lld %llu %#llX", LLONG_MIN, ULLONG_MAX, ULLONG_MAX);
    // The last argument is one above PTRDIFF_MAX, which only the unsigned reading of "%tu" can
    // show.
    SAME(1024, L"%jd %ju %zd %zu %td %tu", INTMAX_MIN, UINTMAX_MAX, std::ptrdiff_t(-1), SIZE_MAX, PTRDIFF_MIN,
         std::size_t(PTRDIFF_MAX) + 1);
    // The short lengths convert the value first: 300 prints as 44, -1 as ff, 70000 as 4464 and -1
    // as 65535.
    SAME(1024, L"%hhd %hhx %hd %hu", 300, -1, 70000, -1);
}

TEST(WideFormat, TextsAndCharactersAsVswprintfWritesThem) {
    const wchar_t loneHigh[] = {L'a', wchar_t(0xD800), 0};
    // Values no Unicode text can hold, which a wchar_t can still carry.
    const wchar_t outOfRange[] = {wchar_t(0x110000), wchar_t(-1), wchar_t(0xDC00), 0};
    for (const wchar_t* f : {L"%ls", L"%8ls|", L"%-8ls|", L"%08ls", L"%.2ls|", L"%5.1ls|", L"%.0ls|"}) {
        SAME(1024, f, L"");
        SAME(1024, f, L"\u00e9t\u00e9 \U0001F50B");
        SAME(1024, f, loneHigh);
        SAME(1024, f, outOfRange);
    }
    // "%s" is UTF-8 and counts characters, not bytes, for width and precision.
    for (const wchar_t* f : {L"%s", L"%8s|", L"%-8s|", L"%.2s|", L"%6.3s|", L"%+#0s"}) {
        SAME(1024, f, "");
        SAME(1024, f, "plain");
        SAME(1024, f, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
    }
    SAME(1024, L"%.3s|", "ab\xc3\xa9\xff");  // the bad byte lies past the precision
    SAME(1024, L"%c%5c%-3c|%lc%4lc%-3lc|", 'a', '~', 'Z', wint_t(0x00E9), wint_t(0x1F600), wint_t(0xD800));
    SAME(1024, L"%lc%lc", wint_t(0x110000), wint_t(0x7FFFFFFF));
    SAME(1024, L"100%% \u00e9\U0001F600 %d%%", 5);
    const wchar_t strayHalves[] = {wchar_t(0xDC00), L'x', wchar_t(0xD800), L'%', L'd', 0};
    SAME(1024, strayHalves, 1);
}

TEST(WideFormat, CutsWhereVswprintfDoes) {
    const std::wstring wide(300, L'w');
    const std::string narrow(200, 'n');
    // Small limits fall in and around surrogate pairs, others on both sides of 128 and 256, and
    // the largest cuts nothing.
    for (int max : {1, 2, 3, 4, 5, 127, 128, 129, 255, 256, 257, 600, 100000}) {
        // The pairs take units 2-3 and 5-6, so limits 2 and 5 would split one.
        SAME(max, L"a\U0001F600b\U0001F600", 0);
        SAME(max, L"%ls|%s|%d", wide.c_str(), narrow.c_str(), 12345);
        SAME(max, L"%300d|%-200x|%0400d", 1, 2, 3);
        // The precision counts digits only; the sign makes it 501 characters.
        SAME(max, L"%.500d", -1);
        SAME(max, L"%d|%07d", INT_MIN, -42);
        SAME(max, L"%d", INT_MIN);
        // The zeros go between sign and digits, -00000042, so a limit of 1 leaves just the minus.
        SAME(max, L"%09d", -42);
        SAME(max, L"%ls%ls", L"a\xD800", L"\xDC00z");  // two lone halves pair up, and are cut as a pair
        SAME(max, L"%lc%lc%lc", wint_t(0x1F600), wint_t(0x1F600), wint_t(0x1F600));
    }
}

TEST(WideFormat, LeavesTheRestToVswprintf) {
    LEFT_TO_LIBC(1024, L"%5.1f|%e|%g", 2.25, 1e10, 0.5);
    LEFT_TO_LIBC(1024, L"%'d", 1234567);
    LEFT_TO_LIBC(1024, L"%Id", 12);
    // Numbered arguments are read out of order, which a single pass over the va_list cannot do.
    LEFT_TO_LIBC(1024, L"%2$d %1$d", 1, 2);
    LEFT_TO_LIBC(1024, L"%*1$d", 5);
    LEFT_TO_LIBC(1024, L"%s|%ls", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr));
    LEFT_TO_LIBC(1024, L"%.3s|", static_cast<const char*>(nullptr));
    LEFT_TO_LIBC(1024, L"a%lcb", wint_t(0));  // a NUL ends vswprintf's text
    LEFT_TO_LIBC(1024, L"a%cb", 0);
    LEFT_TO_LIBC(1024, L"%c", 0xE9);  // btowc refuses a byte above ASCII
    LEFT_TO_LIBC(1024, L"%lc", wint_t(WEOF));
    LEFT_TO_LIBC(1024, L"%s", "bad\xff");
    LEFT_TO_LIBC(1024, L"%s", "\xed\xa0\x80");  // an encoded surrogate
    // Counterpart of the "%.3s" case above: the fourth character is the bad byte, so it now lies
    // within the precision.
    LEFT_TO_LIBC(1024, L"%.4s", "ab\xc3\xa9\xff");
    LEFT_TO_LIBC(1024, L"%5%|%ll%");
    LEFT_TO_LIBC(1024, L"abc%");
    LEFT_TO_LIBC(1024, L"%y|%.-3d", 5);
    LEFT_TO_LIBC(1024, L"%Ld %qd %hs %lls", 5LL, 5LL, "x", L"x");
    LEFT_TO_LIBC(1024, L"%p", static_cast<void*>(nullptr));
    // Widths and precisions above 2^20 (vswprintf has its own answer near INT_MAX).
    LEFT_TO_LIBC(1024, L"%1048577d", 1);
    LEFT_TO_LIBC(1024, L"%.1048577d", 1);
    LEFT_TO_LIBC(1024, L"%*d", -1048577, 1);
    LEFT_TO_LIBC(1024, L"%.*d", 1048577, 1);
    LEFT_TO_LIBC(10, L"%d%f", 1, 1.5);  // a conversion past the cut still hands it all over
}
