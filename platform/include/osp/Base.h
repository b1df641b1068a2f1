// SPDX-License-Identifier: MIT
// Osp::Base: result codes, the root object, 16-bit strings.
#pragma once

#include <cstdint>
#include <string>

namespace osp {
namespace rt {
struct Access;
}
}  // namespace osp

namespace Osp {
namespace Base {

// Platform operation result: 0 is success.
typedef std::uint32_t result;

const result E_SUCCESS = 0x00000000;
const result E_FAILURE = 0x80000001;
const result E_INVALID_ARG = 0xA0000001;
const result E_INVALID_STATE = 0xA0000002;
const result E_OUT_OF_MEMORY = 0xA0000003;
const result E_OUT_OF_RANGE = 0xA0000004;
const result E_OBJ_NOT_FOUND = 0xA0000005;
const result E_OBJ_ALREADY_EXIST = 0xA0000006;
const result E_IO = 0xA0000007;
const result E_KEY_ALREADY_EXIST = 0xA0000008;
const result E_KEY_NOT_FOUND = 0xA0000835;

typedef long RequestId;

class Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object();
};

// A string of UTF-16 code units.
class String : public Object {
public:
    String();
    String(const wchar_t* text);
    // 8-bit text is read as UTF-8; bytes that are not valid UTF-8 are taken as Latin-1.
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept;
    ~String() override;

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const wchar_t* text);

    result Append(const wchar_t* text);
    result Append(const String& text);
    // One 8-bit character, taken as Latin-1.
    result Append(char ch);

    // printf-style formatting with a wide format ("%d", "%02d", "%ls" for a wide
    // string, "%s" for an 8-bit one). Replaces the content; the text is cut to
    // maxLength code units.
    result Format(int maxLength, const wchar_t* format, ...);

    // 0 when equal, otherwise the sign of the first differing unit (shorter first).
    static int Compare(const String& a, const String& b);

    bool Equals(const String& other) const;
    bool operator==(const String& other) const { return Equals(other); }
    bool operator!=(const String& other) const { return !Equals(other); }

    int GetLength() const;
    bool IsEmpty() const;
    void Clear();
    // The code units, not NUL-terminated beyond GetLength().
    const char16_t* GetPointer() const;

    // UTF-8 for drawing and files; unpaired surrogates become U+FFFD.
    std::string ToUtf8() const;
    const std::u16string& Units() const { return units_; }
    static String FromUnits(std::u16string units);

private:
    std::u16string units_;
};

}  // namespace Base
}  // namespace Osp
