// SPDX-License-Identifier: MIT
// The three registry contents of a faulted save: what the file held before,
// what the failing save writes, and what the save after it writes. Each key
// differs in every content, so a mix of two would show.
#pragma once

#include <map>
#include <string>

namespace faults {

using Values = std::map<std::u16string, std::u16string>;

inline Values save_content(char16_t fill) {
    Values v;
    for (int i = 0; i < 3; ++i)
        v[u"key" + std::u16string(1, static_cast<char16_t>(u'0' + i))] = std::u16string(4096, fill) + u"=\\\n";
    return v;
}

inline Values old_content() { return save_content(u'o'); }
inline Values new_content() { return save_content(u'n'); }
inline Values newer_content() { return save_content(u'w'); }

}  // namespace faults
