#include "battery/PowerSupplyValue.h"

#include <charconv>
#include <climits>

namespace osp::rt {

std::string_view trim_power_supply_text(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool parse_power_supply_int(std::string_view text, long& out)
{
    const std::string_view digits = trim_power_supply_text(text);
    if (digits.empty())
        return false;
    long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc() || ptr != end || value < INT_MIN || value > INT_MAX)
        return false;
    out = value;
    return true;
}

} // namespace osp::rt
