// SPDX-License-Identifier: MIT
// The text of registry.ini: a header comment, then one UTF-8 key=value line
// per entry. Escapes make any string of 16-bit units round-trip:
//   \\  \n  \r  \t  \0  \=  (the last in keys only, where '=' ends the key)
//   \uXXXX for unpaired surrogates, other control characters and a key's
//   leading '#', which would otherwise read as a comment.
// Reading skips a leading UTF-8 byte-order mark, blank lines and lines
// starting with '#'.
#pragma once

#include <map>
#include <string>

namespace osp::rt {

class RegistryFormat {
public:
    using Values = std::map<std::u16string, std::u16string>;

    static std::string serialise(const Values& values);
    // False on invalid UTF-8, a line without '=', a bad escape or a duplicate
    // key; why then says which line and what was wrong.
    static bool parse(const std::string& text, Values& out, std::string* why = nullptr);
};

}  // namespace osp::rt
