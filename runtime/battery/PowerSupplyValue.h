// Values as the kernel writes them in /sys/class/power_supply files.
#pragma once

#include <string_view>

namespace osp::rt {

// A decimal integer in int range, optionally negative, followed by nothing
// but whitespace or newlines. On failure out is left as it was.
bool parse_power_supply_int(std::string_view text, long& out);

// The text without trailing whitespace and newlines ("Charging\n" -> "Charging").
std::string_view trim_power_supply_text(std::string_view text);

} // namespace osp::rt
