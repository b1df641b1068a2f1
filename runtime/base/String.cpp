#include <osp/Base.h>

#include "base/Utf16.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace Osp::Base {

namespace {

std::u16string units_from_wide(const wchar_t* text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    for (; *text != L'\0'; ++text)
        osp::rt::append_utf16(out, static_cast<char32_t>(*text));
    return out;
}

// "%s" arguments are decoded as UTF-8 whatever the process locale is, as the
// String(const char*) constructor does, and numbers are formatted the C way.
locale_t format_locale()
{
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l != static_cast<locale_t>(0) ? l : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

} // namespace

String::String() = default;
String::String(const wchar_t* text) : units_(units_from_wide(text)) {}
String::String(const char* text)
    : units_(text != nullptr ? osp::rt::utf16_from_lenient_utf8(text) : std::u16string())
{
}
String::String(const String& other) = default;
String::String(String&& other) noexcept : Object(other), units_(std::move(other.units_)) {}
String::~String() = default;

String& String::operator=(const String& other) = default;

String& String::operator=(String&& other) noexcept
{
    units_ = std::move(other.units_);
    return *this;
}

String& String::operator=(const wchar_t* text)
{
    units_ = units_from_wide(text);
    return *this;
}

result String::Append(const wchar_t* text)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    units_ += units_from_wide(text);
    return E_SUCCESS;
}

result String::Append(const String& text)
{
    units_ += text.units_;
    return E_SUCCESS;
}

result String::Append(char ch)
{
    units_.push_back(static_cast<unsigned char>(ch));
    return E_SUCCESS;
}

result String::Format(int maxLength, const wchar_t* format, ...)
{
    if (format == nullptr || maxLength <= 0)
        return E_INVALID_ARG;

    // Start small and grow only when the text is cut, so a generous maxLength
    // (the usual 1024, or more) costs nothing for a short text.
    const std::size_t limit = static_cast<std::size_t>(maxLength) + 1;
    std::size_t size = limit < 256 ? limit : 256;
    std::vector<wchar_t> buffer;
    const locale_t previous = uselocale(format_locale());
    int written;
    bool cut = false;
    for (;;) {
        buffer.assign(size, L'\0');
        va_list args;
        va_start(args, format);
        errno = 0;
        written = std::vswprintf(buffer.data(), size, format, args);
        va_end(args);
        if (written >= 0 || errno == EILSEQ)
            break;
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
    if (written < 0)
        return E_FAILURE;

    std::u16string units = units_from_wide(buffer.data());
    if (units.size() > static_cast<std::size_t>(maxLength)) {
        units.resize(static_cast<std::size_t>(maxLength));
        cut = true;
    }
    // Never leave half of a surrogate pair at the cut, whether the buffer or
    // the unit count made it (two lone halves from separate arguments pair up
    // in the whole text).
    if (cut && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF)
        units.pop_back();
    units_ = std::move(units);
    return E_SUCCESS;
}

int String::Compare(const String& a, const String& b)
{
    const int c = a.units_.compare(b.units_);
    return (c > 0) - (c < 0);
}

bool String::Equals(const String& other) const { return units_ == other.units_; }
int String::GetLength() const { return static_cast<int>(units_.size()); }
bool String::IsEmpty() const { return units_.empty(); }
void String::Clear() { units_.clear(); }
const char16_t* String::GetPointer() const { return units_.c_str(); }
std::string String::ToUtf8() const { return osp::rt::utf8_from_utf16(units_); }

String String::FromUnits(std::u16string units)
{
    String s;
    s.units_ = std::move(units);
    return s;
}

} // namespace Osp::Base
