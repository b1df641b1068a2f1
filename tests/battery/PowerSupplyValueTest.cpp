// SPDX-License-Identifier: MIT
#include "battery/PowerSupplyValue.h"

#include <gtest/gtest.h>

using osp::rt::parse_power_supply_int;

// Runs the integer parser over a table of texts. It accepts an optional minus sign, digits and
// trailing white space, within the range of int although the output is a long, and refuses the
// rest.
TEST(PowerSupplyValue, ParsesKernelIntegers) {
    struct Case {
        std::string text;
        bool ok;
        long value;
    };
    // The last text is built with an explicit length, so that the parser gets the zero byte too
    // and must refuse it.
    const Case cases[] = {
        {"85\n", true, 85},
        {"0", true, 0},
        {"-12\n", true, -12},
        {"100 \t\r\n\n", true, 100},
        {"2147483647\n", true, 2147483647L},
        {"-2147483648", true, -2147483648L},
        {"2147483648\n", false, 0},  // past int
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"\n", false, 0},
        {"abc\n", false, 0},
        {"85%\n", false, 0},  // trailing junk
        {"8 5\n", false, 0},
        {" 85\n", false, 0},  // the kernel never pads
        {"+85", false, 0},
        {"-", false, 0},
        {"0x10", false, 0},
        {std::string("85\0", 3), false, 0},
    };
    for (const Case& c : cases) {
        // No case expects this value, so a refused text that still wrote to the output would show.
        long out = -777;
        EXPECT_EQ(parse_power_supply_int(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : -777) << '"' << c.text << '"';
    }
}
