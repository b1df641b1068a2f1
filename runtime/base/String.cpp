// SPDX-License-Identifier: MIT
#include <osp/Base.h>

#include "base/Utf16.h"
#include "base/WideFormat.h"

#include <cstdarg>

namespace Osp::Base {

namespace {

// A null text gives an empty string, since append_utf16 reads its argument up to the terminator
// and cannot take null.
std::u16string units_from_wide(const wchar_t* text) {
    std::u16string out;
    if (text != nullptr) osp::rt::append_utf16(out, text);
    return out;
}

}  // namespace

String::String() = default;
String::String(const wchar_t* text) : units_(units_from_wide(text)) {}
// Bytes that are not valid UTF-8 are kept as one unit each of the same value, so this constructor
// does not fail on bad text.
String::String(const char* text)
    : units_(text != nullptr ? osp::rt::utf16_from_lenient_utf8(text) : std::u16string()) {}
String::String(const String& other) = default;
// Only the base part is copied from other; its units are still in place when they are moved out
// after that.
String::String(String&& other) noexcept : Object(other), units_(std::move(other.units_)) {}
String::~String() = default;

String& String::operator=(const String& other) = default;

String& String::operator=(String&& other) noexcept {
    units_ = std::move(other.units_);
    return *this;
}

String& String::operator=(const wchar_t* text) {
    // Into the units already held, so their buffer is reused.
    units_.clear();
    if (text != nullptr) osp::rt::append_utf16(units_, text);
    return *this;
}

result String::Append(const wchar_t* text) {
    if (text == nullptr) return E_INVALID_ARG;
    osp::rt::append_utf16(units_, text);
    return E_SUCCESS;
}

result String::Append(const String& text) {
    units_ += text.units_;
    return E_SUCCESS;
}

// The cast keeps a char above 0x7F from being sign-extended where char is signed: byte 0xE9
// becomes unit 0x00E9, not 0xFFE9.
result String::Append(char ch) {
    units_.push_back(static_cast<unsigned char>(ch));
    return E_SUCCESS;
}

result String::Format(int maxLength, const wchar_t* format, ...) {
    if (format == nullptr || maxLength <= 0) return E_INVALID_ARG;
    // Our own formatter for what applications use, vswprintf for the rest;
    // either leaves the content as it was when it fails.
    va_list args;
    va_start(args, format);
    osp::rt::FormatOutcome outcome = osp::rt::format_own(units_, maxLength, format, args);
    if (outcome == osp::rt::FormatOutcome::not_handled) outcome = osp::rt::format_libc(units_, maxLength, format, args);
    va_end(args);
    // A format that neither formatter handles ends as E_FAILURE too, as only done counts as
    // success.
    return outcome == osp::rt::FormatOutcome::done ? E_SUCCESS : E_FAILURE;
}

// Orders by UTF-16 unit value, without regard to language, and reduces the result to -1, 0 or 1:
// for c = -3 it is 0 - 1 = -1.
int String::Compare(const String& a, const String& b) {
    const int c = a.units_.compare(b.units_);
    return (c > 0) - (c < 0);
}

bool String::Equals(const String& other) const { return units_ == other.units_; }
// Counts UTF-16 units, so a character above U+FFFF counts as two.
int String::GetLength() const { return static_cast<int>(units_.size()); }
bool String::IsEmpty() const { return units_.empty(); }
void String::Clear() { units_.clear(); }
const char16_t* String::GetPointer() const { return units_.c_str(); }
std::string String::ToUtf8() const { return osp::rt::utf8_from_utf16(units_); }

// The units are taken as they are, unpaired surrogates included; ToUtf8 later writes those as
// U+FFFD.
String String::FromUnits(std::u16string units) {
    String s;
    s.units_ = std::move(units);
    return s;
}

}  // namespace Osp::Base
