// SPDX-License-Identifier: MIT
// Values as the kernel writes them in /sys/class/power_supply files.
#pragma once

#include <string>
#include <string_view>

namespace osp::rt {

// A decimal integer in int range, optionally negative, followed by nothing
// but whitespace or newlines. On failure out is left as it was.
bool parse_power_supply_int(std::string_view text, long& out);

// The text without trailing whitespace and newlines ("Charging\n" -> "Charging").
std::string_view trim_power_supply_text(std::string_view text);

// Text from a supply (its folder name, model) made safe to print: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 become visible
// escapes ("\x1b", "\u009b"), so that no name moves a terminal's cursor,
// starts an escape sequence or forges a line.
std::string printable_power_supply_text(std::string_view text);

}  // namespace osp::rt
