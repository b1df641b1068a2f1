// SPDX-License-Identifier: MIT
#include "base/WideFormat.h"

#include "base/Utf16.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace osp::rt {

namespace {

// "%s" arguments are decoded as UTF-8 whatever the process locale is, as the
// String(const char*) constructor does, and numbers are formatted the C way.
struct FormatLocale {
    locale_t loc;
    bool utf8;
};

const FormatLocale& format_locale() {
    static const FormatLocale fl = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (l != static_cast<locale_t>(0)) return FormatLocale{l, true};
        return FormatLocale{newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)), false};
    }();
    return fl;
}

// Beyond this a width or precision is left to vswprintf, which has its own
// answer for one near INT_MAX.
constexpr long kMaxField = 1L << 20;

// The units of the text up to the cut, in a buffer on the stack unless the
// text is long, and how many units there are in all.
class Units {
public:
    explicit Units(std::size_t limit) : limit_(limit), capacity_(std::min(limit, kSmall)) {}

    void put(char16_t u) {
        if (stored_ < capacity_)
            buffer_[stored_++] = u;
        else if (stored_ < limit_)
            grow(), buffer_[stored_++] = u;
        ++units_;
    }

    void put_char(char32_t cp) {
        if (cp < 0x10000) {
            put(static_cast<char16_t>(cp));
            return;
        }
        char16_t pair[2];
        const char16_t* end = put_utf16(pair, cp);
        for (const char16_t* u = pair; u != end; ++u) put(*u);
    }

    void fill(char16_t u, std::size_t count) {
        const std::size_t n = std::min(count, limit_ - stored_);  // the rest lies past the cut
        if (capacity_ - stored_ >= n) {
            for (std::size_t i = 0; i < n; ++i) buffer_[stored_ + i] = u;
            stored_ += n;
        } else {
            for (std::size_t i = 0; i < n; ++i) put(u);
            units_ -= n;  // counted by put
        }
        units_ += count;
    }

    void put_units(const char16_t* units, std::size_t count) {
        // The capacity never passes the cut, so what fits in it is all kept.
        if (capacity_ - stored_ >= count) {
            for (std::size_t i = 0; i < count; ++i) buffer_[stored_ + i] = units[i];
            stored_ += count;
            units_ += count;
        } else {
            for (std::size_t i = 0; i < count; ++i) put(units[i]);
        }
    }

    FormatOutcome finish(std::u16string& out) const {
        // vswprintf counts in an int (characters, which are never more than units).
        if (units_ > static_cast<std::size_t>(INT_MAX)) return FormatOutcome::not_handled;
        std::size_t n = stored_;
        // Never leave half of a surrogate pair at the cut (two lone halves
        // from separate arguments pair up in the whole text).
        if (units_ > limit_ && n > 0 && buffer_[n - 1] >= 0xD800 && buffer_[n - 1] <= 0xDBFF) --n;
        out.assign(buffer_, n);
        return FormatOutcome::done;
    }

private:
    static constexpr std::size_t kSmall = 128;

    void grow() {
        const std::size_t capacity = std::min(capacity_ * 4, limit_);
        auto bigger = std::make_unique<char16_t[]>(capacity);
        std::copy(buffer_, buffer_ + stored_, bigger.get());
        heap_ = std::move(bigger);
        buffer_ = heap_.get();
        capacity_ = capacity;
    }

    std::size_t limit_;
    std::size_t capacity_;
    std::size_t units_ = 0;   // all of them, past the cut too
    std::size_t stored_ = 0;  // those up to the cut: min(units_, limit_)
    char16_t small_[kSmall];
    char16_t* buffer_ = small_;
    std::unique_ptr<char16_t[]> heap_;
};

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Digits of a width or precision; false when too large or positional ("%1$d").
bool read_field(const wchar_t*& p, long& value) {
    value = 0;
    for (; is_digit(*p); ++p) {
        value = value * 10 + (*p - L'0');
        if (value > kMaxField) return false;
    }
    return *p != L'$';
}

// One character of NUL-terminated UTF-8 as mbsrtowcs takes it in C.UTF-8:
// its length, 0 at the end, -1 for anything not well-formed (which is left
// to vswprintf). Reads no byte past a NUL.
int utf8_char(const unsigned char* s, char32_t& cp) {
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        cp = lead;
        return lead != 0;
    }
    int length;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || is_surrogate(cp)) return -1;
    return length;
}

// One %-directive: its flags, width and precision.
struct Directive {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    long width = 0;
    long precision = -1;  // none
};

void pad_before(Units& out, const Directive& how, std::size_t length) {
    if (!how.left && static_cast<std::size_t>(how.width) > length)
        out.fill(u' ', static_cast<std::size_t>(how.width) - length);
}

void pad_after(Units& out, const Directive& how, std::size_t length) {
    if (how.left && static_cast<std::size_t>(how.width) > length)
        out.fill(u' ', static_cast<std::size_t>(how.width) - length);
}

// sign: '-', '+', ' ' or none (0).
void put_integer(Units& out, const Directive& how, std::uint64_t magnitude, char16_t sign, unsigned base, bool upper) {
    char16_t digits[24];  // 22 octal digits at most
    char16_t* const end = digits + sizeof digits / sizeof digits[0];
    char16_t* first = end;
    if (base == 10) {
        for (std::uint64_t v = magnitude; v != 0; v /= 10) *--first = static_cast<char16_t>(u'0' + v % 10);
    } else if (base == 8) {
        for (std::uint64_t v = magnitude; v != 0; v >>= 3) *--first = static_cast<char16_t>(u'0' + (v & 7));
    } else {
        const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (std::uint64_t v = magnitude; v != 0; v >>= 4) *--first = static_cast<char16_t>(symbols[v & 15]);
    }
    const std::size_t count = static_cast<std::size_t>(end - first);
    // A precision is the least number of digits: none at all for 0 with ".0".
    const std::size_t least = how.precision < 0 ? 1 : static_cast<std::size_t>(how.precision);
    std::size_t zeros = least > count ? least - count : 0;
    // "#o" makes the first digit a 0.
    if (how.alt && base == 8 && zeros == 0 && (count == 0 || *first != u'0')) zeros = 1;

    char16_t prefix[2];
    std::size_t prefix_length = 0;
    if (sign != 0) {
        prefix[prefix_length++] = sign;
    } else if (how.alt && base == 16 && magnitude != 0) {
        prefix[prefix_length++] = u'0';
        prefix[prefix_length++] = upper ? u'X' : u'x';
    }

    const std::size_t length = prefix_length + zeros + count;
    // '0' pads with zeros after the sign, unless '-' or a precision says otherwise.
    if (how.zero && !how.left && how.precision < 0 && static_cast<std::size_t>(how.width) > length)
        zeros += static_cast<std::size_t>(how.width) - length;
    else
        pad_before(out, how, length);
    out.put_units(prefix, prefix_length);
    out.fill(u'0', zeros);
    out.put_units(first, count);
    pad_after(out, how, length);
}

FormatOutcome run(Units& out, const wchar_t* format, va_list& ap) {
    const wchar_t* p = format;
    for (;;) {
        const wchar_t* text = p;
        while (*p != L'\0' && *p != L'%') ++p;
        for (; text != p; ++text) out.put_char(static_cast<char32_t>(*text));
        if (*p == L'\0') break;
        ++p;
        if (*p == L'%') {
            out.put(u'%');
            ++p;
            continue;
        }

        Directive how;
        for (;; ++p) {
            switch (*p) {
            case L'-': how.left = true; continue;
            case L'+': how.plus = true; continue;
            case L' ': how.space = true; continue;
            case L'#': how.alt = true; continue;
            case L'0': how.zero = true; continue;
            default: break;
            }
            break;
        }
        if (*p == L'*') {
            if (is_digit(*++p)) return FormatOutcome::not_handled;  // "%*1$d"
            const int w = va_arg(ap, int);
            if (w < -kMaxField || w > kMaxField) return FormatOutcome::not_handled;
            how.left = how.left || w < 0;
            how.width = w < 0 ? -static_cast<long>(w) : w;
        } else if (!read_field(p, how.width)) {
            return FormatOutcome::not_handled;
        }
        if (*p == L'.') {
            if (*++p == L'*') {
                if (is_digit(*++p)) return FormatOutcome::not_handled;
                const int v = va_arg(ap, int);
                if (v > kMaxField) return FormatOutcome::not_handled;
                how.precision = v < 0 ? -1 : v;  // negative: as if none were given
            } else if (!read_field(p, how.precision)) {
                return FormatOutcome::not_handled;
            }
        }

        enum class Length { none, hh, h, l, ll, j, z, t } length = Length::none;
        switch (*p) {
        case L'h': length = *++p == L'h' ? (++p, Length::hh) : Length::h; break;
        case L'l': length = *++p == L'l' ? (++p, Length::ll) : Length::l; break;
        case L'j': length = Length::j, ++p; break;
        case L'z': length = Length::z, ++p; break;
        case L't': length = Length::t, ++p; break;
        default: break;
        }

        const wchar_t conversion = *p;
        switch (conversion) {
        case L'd':
        case L'i': {
            long long v = 0;
            switch (length) {
            case Length::hh: v = static_cast<signed char>(va_arg(ap, int)); break;
            case Length::h: v = static_cast<short>(va_arg(ap, int)); break;
            case Length::none: v = va_arg(ap, int); break;
            case Length::l: v = va_arg(ap, long); break;
            case Length::ll: v = va_arg(ap, long long); break;
            case Length::j: v = va_arg(ap, std::intmax_t); break;
            case Length::z: v = va_arg(ap, std::make_signed_t<std::size_t>); break;
            case Length::t: v = va_arg(ap, std::ptrdiff_t); break;
            }
            const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            const char16_t sign = v < 0 ? u'-' : how.plus ? u'+' : how.space ? u' ' : 0;
            put_integer(out, how, magnitude, sign, 10, false);
            break;
        }
        case L'u':
        case L'o':
        case L'x':
        case L'X': {
            std::uint64_t v = 0;
            switch (length) {
            case Length::hh: v = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
            case Length::h: v = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
            case Length::none: v = va_arg(ap, unsigned); break;
            case Length::l: v = va_arg(ap, unsigned long); break;
            case Length::ll: v = va_arg(ap, unsigned long long); break;
            case Length::j: v = va_arg(ap, std::uintmax_t); break;
            case Length::z: v = va_arg(ap, std::size_t); break;
            case Length::t: v = va_arg(ap, std::make_unsigned_t<std::ptrdiff_t>); break;
            }
            const unsigned base = conversion == L'u' ? 10 : conversion == L'o' ? 8 : 16;
            put_integer(out, how, v, 0, base, conversion == L'X');
            break;
        }
        case L's': {
            if (length == Length::l) {
                const wchar_t* s = va_arg(ap, const wchar_t*);
                if (s == nullptr) return FormatOutcome::not_handled;  // "(null)" or nothing, by the precision
                std::size_t count = 0;
                while ((how.precision < 0 || count < static_cast<std::size_t>(how.precision)) && s[count] != L'\0')
                    ++count;
                pad_before(out, how, count);
                for (std::size_t i = 0; i < count; ++i) out.put_char(static_cast<char32_t>(s[i]));
                pad_after(out, how, count);
            } else if (length == Length::none) {
                const auto* s = reinterpret_cast<const unsigned char*>(va_arg(ap, const char*));
                if (s == nullptr) return FormatOutcome::not_handled;
                const bool utf8 = format_locale().utf8;
                // Checked and counted first: the width comes before the text.
                std::size_t count = 0, bytes = 0;
                for (char32_t cp; how.precision < 0 || count < static_cast<std::size_t>(how.precision); ++count) {
                    const int n = utf8_char(s + bytes, cp);
                    if (n == 0) break;
                    if (n < 0 || (cp >= 0x80 && !utf8)) return FormatOutcome::not_handled;
                    bytes += static_cast<std::size_t>(n);
                }
                pad_before(out, how, count);
                for (std::size_t at = 0; at < bytes;) {
                    char32_t cp;
                    at += static_cast<std::size_t>(utf8_char(s + at, cp));
                    out.put_char(cp);
                }
                pad_after(out, how, count);
            } else {
                return FormatOutcome::not_handled;
            }
            break;
        }
        case L'c': {
            char32_t c;
            if (length == Length::none) {
                // vswprintf widens the byte with btowc: ASCII is itself.
                c = static_cast<unsigned char>(va_arg(ap, int));
                if (c >= 0x80) return FormatOutcome::not_handled;
            } else if (length == Length::l) {
                const std::wint_t w = va_arg(ap, std::wint_t);
                // Written one character at a time, WEOF reads as a failed write.
                if (w == WEOF) return FormatOutcome::not_handled;
                c = static_cast<char32_t>(static_cast<wchar_t>(w));
            } else {
                return FormatOutcome::not_handled;
            }
            // A NUL would end the text early, as vswprintf's buffer is read.
            if (c == 0) return FormatOutcome::not_handled;
            pad_before(out, how, 1);
            out.put_char(c);
            pad_after(out, how, 1);
            break;
        }
        default:
            // Floats, "%n", "%p", "%m", the ' and I flags, "L" and "q",
            // "%5%", a format that ends inside a conversion...
            return FormatOutcome::not_handled;
        }
        ++p;
    }
    return FormatOutcome::done;
}

// By far the commonest format: one int in decimal, with at most a one-digit
// width, zero-padded or not ("%d", "%02d"). Written straight, without the
// parse; false for anything else.
bool one_int(std::u16string& result, std::size_t maxLength, const wchar_t* f, va_list args) {
    if (f[0] != L'%') return false;
    std::size_t at = 1;
    const bool zero = f[at] == L'0';
    if (zero) ++at;
    std::size_t width = 0;
    if (f[at] >= L'1' && f[at] <= L'9') width = std::size_t(f[at++] - L'0');
    if (f[at] != L'd' || f[at + 1] != L'\0') return false;
    va_list ap;
    va_copy(ap, args);
    const int v = va_arg(ap, int);
    va_end(ap);
    char16_t digits[10];
    std::size_t n = 0;
    // The magnitude as unsigned: INT_MIN has none as an int.
    for (unsigned m = v < 0 ? 0u - unsigned(v) : unsigned(v); n == 0 || m != 0; m /= 10)
        digits[n++] = char16_t(u'0' + m % 10);
    const std::size_t sign = v < 0 ? 1 : 0, pad = width > n + sign ? width - n - sign : 0;
    char16_t text[12];
    std::size_t len = 0;
    if (!zero)
        for (std::size_t i = 0; i < pad; ++i) text[len++] = u' ';
    if (sign) text[len++] = u'-';
    if (zero)
        for (std::size_t i = 0; i < pad; ++i) text[len++] = u'0';
    while (n > 0) text[len++] = digits[--n];
    result.assign(text, std::min(len, maxLength));
    return true;
}

}  // namespace

FormatOutcome format_own(std::u16string& result, int maxLength, const wchar_t* format, va_list args) {
    if (one_int(result, static_cast<std::size_t>(maxLength), format, args)) return FormatOutcome::done;
    Units out(static_cast<std::size_t>(maxLength));
    va_list ap;
    va_copy(ap, args);
    const FormatOutcome outcome = run(out, format, ap);
    va_end(ap);
    return outcome == FormatOutcome::done ? out.finish(result) : outcome;
}

FormatOutcome format_libc(std::u16string& out, int maxLength, const wchar_t* format, va_list args) {
    // Start small and grow only when the text is cut, so a generous maxLength
    // (the usual 1024, or more) costs nothing for a short text.
    const std::size_t limit = static_cast<std::size_t>(maxLength) + 1;
    std::size_t size = limit < 256 ? limit : 256;
    std::vector<wchar_t> buffer;
    const locale_t previous = uselocale(format_locale().loc);
    int written;
    bool cut = false;
    for (;;) {
        buffer.assign(size, L'\0');
        va_list again;
        va_copy(again, args);
        errno = 0;
        written = std::vswprintf(buffer.data(), size, format, again);
        va_end(again);
        if (written >= 0 || errno == EILSEQ) break;
        // -1 without EILSEQ is glibc's answer to a text that did not fit.
        if (std::wcslen(buffer.data()) + 1 != size) {
            written = -1;
            errno = EILSEQ;
            break;
        }
        if (size == limit) {
            written = static_cast<int>(size - 1);
            cut = true;
            break;
        }
        size = size * 4 < limit ? size * 4 : limit;
    }
    uselocale(previous);
    if (written < 0) return FormatOutcome::failed;

    std::u16string units;
    append_utf16(units, buffer.data());
    if (units.size() > static_cast<std::size_t>(maxLength)) {
        units.resize(static_cast<std::size_t>(maxLength));
        cut = true;
    }
    // Never leave half of a surrogate pair at the cut, whether the buffer or
    // the unit count made it (two lone halves from separate arguments pair up
    // in the whole text).
    if (cut && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    out = std::move(units);
    return FormatOutcome::done;
}

}  // namespace osp::rt
