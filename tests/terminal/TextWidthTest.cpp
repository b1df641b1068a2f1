// SPDX-License-Identifier: MIT
#include "display/terminal/TextWidth.h"

#include <gtest/gtest.h>

using namespace osp::rt::term;

TEST(TextWidth, ColumnsPerCharacter) {
    struct Case {
        const char* text;
        int width;
    } cases[] = {
        {"", 0},
        {"Talk time", 9},
        {"50 % \xE2\x9A\xA1", 7},         // the charging bolt is a wide emoji
        {"e\xCC\x81", 1},                 // e + combining acute
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // two CJK ideographs
        {"\xE2\x96\x80\xE2\x94\x82", 2},  // half-block and box line: narrow
    };
    for (const Case& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

TEST(TextWidth, FitCutsWithEllipsisAndNeverSplitsWideCharacters) {
    EXPECT_EQ(fit_text("Recharge time", 20), "Recharge time");
    EXPECT_EQ(fit_text("Recharge time", 6), "Recha\xE2\x80\xA6");
    EXPECT_EQ(fit_text("Recharge time", 0), "");
    EXPECT_EQ(fit_text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 4), "\xE6\x97\xA5\xE2\x80\xA6");  // 3 columns, not 4
    EXPECT_EQ(pad_text("ab", 5), "ab   ");
    EXPECT_EQ(text_width(pad_text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 4)), 4);
}

TEST(TextWidth, ControlCharactersAndBrokenBytesNeverReachTheTerminal) {
    EXPECT_EQ(fit_text("a\x1b[2Jb\r\n", 20), "a[2Jb");
    EXPECT_EQ(fit_text("x\xC2\x9B"
                       "1m",
                       20),
              "x1m");                                     // C1 CSI
    EXPECT_EQ(fit_text("x\xFFy", 20), "x\xEF\xBF\xBDy");  // invalid byte: U+FFFD
}
