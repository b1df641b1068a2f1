// SPDX-License-Identifier: MIT
// Text from another program (a D-Bus error's name and message), made safe
// to print on a terminal: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 become \xHH, so no escape sequence or forged line gets
// through.
#pragma once

#include <string>
#include <string_view>

namespace osp::rt {

std::string printable(std::string_view text);

}  // namespace osp::rt
