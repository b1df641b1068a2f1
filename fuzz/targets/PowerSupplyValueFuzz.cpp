// SPDX-License-Identifier: MIT
// The power_supply value parser on arbitrary file contents, checked against
// what the kernel's format allows.
#include "FuzzCheck.h"
#include "base/Utf16.h"
#include "battery/PowerSupplyValue.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string_view trimmed = osp::rt::trim_power_supply_text(text);
    FUZZ_REQUIRE(text.substr(0, trimmed.size()) == trimmed);
    FUZZ_REQUIRE(trimmed.empty() || !is_space(trimmed.back()));
    for (char c : text.substr(trimmed.size())) FUZZ_REQUIRE(is_space(c));

    // A name made printable is valid UTF-8 with no control character left.
    const std::string shown = osp::rt::printable_power_supply_text(text);
    for (std::size_t i = 0; i < shown.size();) {
        char32_t cp = 0;
        const std::size_t n = osp::rt::decode_utf8(shown, i, cp);
        FUZZ_REQUIRE(n > 0);
        FUZZ_REQUIRE(cp >= 0x20 && cp != 0x7f && !(cp >= 0x80 && cp < 0xa0));
        i += n;
    }

    constexpr long untouched = 0x5A5A5A5AL;
    long value = untouched;
    const bool ok = osp::rt::parse_power_supply_int(text, value);
    if (!ok) {
        FUZZ_REQUIRE(value == untouched);
        return 0;
    }
    FUZZ_REQUIRE(value >= INT_MIN && value <= INT_MAX);
    // What was accepted is an optional '-' and digits, and prints back to
    // itself once leading zeros are set aside.
    std::string_view digits = trimmed;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    FUZZ_REQUIRE(!digits.empty());
    for (char c : digits) FUZZ_REQUIRE(std::isdigit(static_cast<unsigned char>(c)));
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    const std::string back = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    FUZZ_REQUIRE(back == digits);
    FUZZ_REQUIRE(negative ? value <= 0 : value >= 0);
    return 0;
}
