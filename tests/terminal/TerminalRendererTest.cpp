// SPDX-License-Identifier: MIT
#include "display/terminal/TerminalRenderer.h"
#include "display/terminal/TextWidth.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace osp::rt;
using namespace osp::rt::term;

namespace {

// Checks the text rows that render_terminal makes from a screen description and a pixmap, with no
// real terminal involved. Each test builds a ScreenModel by hand, passes it through render(),
// which packs size, colour mode, focus and hint into a TerminalView, and then looks for text with
// row_with(). Most checks compare the order of rows or their width in columns, so the exact layout
// may change without breaking them. The labels here are the list's captions in order, from Talk
// time at the top to Wifi at the bottom.
const char* const kLabels[] = {"Talk time", "Recharge time", "Audio play", "Video play", "Stand by", "Wifi"};

// The status screen as the composer describes it: a red picture under the
// title, a six-row list that shows three rows at a time, two softkeys.
struct StatusScreen {
    ScreenModel model;
    Pixmap screen{480, 800, 0xFFFFFFFF};

    // The picture's rectangle and the red pixels must agree: y from 100 to 369 is the 270 rows
    // that begin at 100. The fill steps by 480, the pixmap's width, for each line.
    StatusScreen() {
        model.hasForm = model.hasIndicator = model.hasTitle = true;
        model.indicatorLeft = "12:34";
        model.indicatorRight = "50 %";
        model.title = "Zelvora";
        model.client = {0, 92, 480, 630};
        model.softkeys[0] = {true, "Settings", {0, 722, 240, 78}};
        model.softkeys[1] = {true, "Exit", {240, 722, 240, 78}};
        model.pictures.push_back({0, 100, 480, 270});
        for (int y = 100; y < 370; ++y) std::fill_n(&screen.pixels[std::size_t(y) * 480], 480, 0xFFFF0000u);
        ScreenModel::List list{{0, 412, 480, 240}, 0, 480, {}};
        // Row i reads "(i + 1) h 0i min", so the first is "1 h 00 min" and the sixth "6 h 05 min",
        // which the tests search for. The tops are 80 * i, so six rows need 480 pixels while the
        // list's rectangle is 240 high.
        for (int i = 0; i < 6; ++i)
            list.rows.push_back(
                {{kLabels[i], std::to_string(i + 1) + " h 0" + std::to_string(i) + " min"}, 80 * i, 80});
        model.lists.push_back(list);
    }
};

// The settings screen: four radio buttons, Green selected, one softkey.
ScreenModel settings_screen() {
    ScreenModel m;
    m.hasForm = m.hasIndicator = m.hasTitle = true;
    m.title = "Settings";
    m.softkeys[0] = {true, "Save", {0, 722, 240, 78}};
    const char* names[] = {"Red", "Blue", "Green", "Violet"};
    // The flags are selected, then radio. Green is index 2, which matters to the tests that pass a
    // focus index separately.
    for (int i = 0; i < 4; ++i) m.buttons.push_back({{10, 142 + 100 * i, 460, 100}, names[i], i == 2, true});
    return m;
}

// The defaults give plain text with no button focused (-1) and no hint, so a test names just what
// it is about.
std::vector<std::string> render(const ScreenModel& m, const Pixmap& p, int cols, int rows,
                                ColourMode colour = ColourMode::None, int focus = -1,
                                std::vector<std::string> hint = {}) {
    TerminalView v;
    v.cols = cols;
    v.rows = rows;
    v.colour = colour;
    v.focus = focus;
    v.hint = std::move(hint);
    return render_terminal(m, p, v);
}

// The row holding every one of the texts, or -1.
int row_with(const std::vector<std::string>& lines, std::initializer_list<std::string_view> texts) {
    for (int i = 0; i < int(lines.size()); ++i)
        if (std::all_of(texts.begin(), texts.end(),
                        [&](std::string_view t) { return lines[i].find(t) != std::string::npos; }))
            return i;
    return -1;
}

std::string dump(const std::vector<std::string>& lines) {
    // The leading newline starts the first row at the left margin in a failure message, so the
    // columns line up.
    std::string s = "\n";
    for (const auto& l : lines) s += l + "\n";
    return s;
}

std::string strip_sgr(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Skips to the closing 'm', and the outer loop's ++i then steps past it: in "\x1b[7mA" the
        // inner loop stops at index 3 and copying resumes at 'A'. Fit for colour and attribute
        // sequences alone, as another kind would swallow text up to the next 'm'.
        if (s[i] == '\x1b') {
            while (i < s.size() && s[i] != 'm') ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

}  // namespace

TEST(TerminalRenderer, StatusScreenAsPlainText) {
    StatusScreen s;
    for (auto [cols, rows] : {std::pair{80, 24}, std::pair{40, 20}, std::pair{132, 50}}) {
        auto lines = render(s.model, s.screen, cols, rows, ColourMode::None, -1,
                            {"F1 Settings", "+ - level   [ ] by 10   C charger"});
        SCOPED_TRACE(dump(lines));
        ASSERT_EQ(int(lines.size()), rows);
        for (const auto& l : lines) {
            // Width is counted in columns, since arrows and box lines take several bytes each.
            EXPECT_EQ(text_width(l), cols);
            EXPECT_EQ(l.find('\x1b'), std::string::npos) << "no escape codes without colour";
        }
        int indicator = row_with(lines, {"12:34", "50 %"});
        int title = row_with(lines, {"Zelvora"});
        int talk = row_with(lines, {"Talk time", "1 h 00 min"});
        // Wifi is the sixth row, outside the three that fit the pixel rectangle, yet it must show:
        // the list takes the terminal rows there are.
        int wifi = row_with(lines, {"Wifi", "6 h 05 min"});
        int softkeys = row_with(lines, {"[F1 Settings]", "[F2 Exit]"});
        // A missing text gives -1, so this check and the rising chain below it also prove that
        // each row was found.
        EXPECT_GE(indicator, 0);
        EXPECT_GT(title, indicator);
        EXPECT_GT(talk, title);
        EXPECT_GT(wifi, talk);
        EXPECT_GT(softkeys, wifi);
        // At 40 columns the two hints, 11 and 33 characters, cannot both fit, but the way out must
        // still be there.
        EXPECT_EQ(row_with(lines, {"q quit"}), rows - 1) << "the key hint is the last row";
        // Red on white in plain text: shading where the picture is.
        EXPECT_GE(row_with(lines, {"####"}), 0);
    }
}

TEST(TerminalRenderer, PicturesAsHalfBlocksSampledFromThePixmap) {
    StatusScreen s;
    // The lower half of the picture green: each cell's top and bottom differ there.
    for (int y = 235; y < 370; ++y) std::fill_n(&s.screen.pixels[std::size_t(y) * 480], 480, 0xFF00FF00u);
    // A cell is the upper half block U+2580: its foreground paints the top half and its background
    // the bottom. Red is therefore sought as a foreground code and green as a background one, such
    // as 102 for bright green in Basic.
    struct Case {
        ColourMode mode;
        std::string red, green;
    } cases[] = {
        {ColourMode::TrueColour, "\x1b[38;2;255;0;0m", "\x1b[48;2;0;255;0m"},
        {ColourMode::Palette256, "\x1b[38;5;196m", "\x1b[48;5;46m"},
        {ColourMode::Basic, "\x1b[91m", "\x1b[102m"},
    };
    for (const Case& c : cases) {
        auto lines = render(s.model, s.screen, 80, 30, c.mode);
        SCOPED_TRACE(dump(lines));
        int top = row_with(lines, {c.red, "\xE2\x96\x80"});
        int bottom = row_with(lines, {c.green, "\xE2\x96\x80"});
        EXPECT_GE(top, 0);
        // Strictly greater, so the picture must span at least two rows.
        EXPECT_GT(bottom, top);
        for (const auto& l : lines) {
            EXPECT_EQ(text_width(strip_sgr(l)), 80);
            // The last escape in a row has to be the reset; a row with no escapes passes.
            std::size_t last = l.rfind("\x1b[");
            if (last != std::string::npos) {
                EXPECT_EQ(l.compare(last, 4, "\x1b[0m"), 0) << "attributes do not leak past a row";
            }
        }
        EXPECT_GE(row_with(lines, {"Zelvora"}), 0);
    }
}

TEST(TerminalRenderer, ListShowsTheRowsThatFitWithScrollMarks) {
    StatusScreen s;
    // A short terminal: the picture shrinks to one row and the list to what remains.
    auto lines = render(s.model, s.screen, 60, 12);
    SCOPED_TRACE(dump(lines));
    EXPECT_GE(row_with(lines, {"[picture]"}), 0);
    int talk = row_with(lines, {"Talk time"});
    // Must stop the test here, because talk is used as an index below.
    ASSERT_GE(talk, 0);
    EXPECT_EQ(row_with(lines, {"Wifi"}), -1);
    EXPECT_EQ(lines[std::size_t(talk)].find("\xE2\x86\x91"), std::string::npos) << "nothing above the first row";
    EXPECT_GE(row_with(lines, {"\xE2\x86\x93"}), talk) << "a mark says there is more below";

    // Scrolled by two rows: the list starts at the third, with a mark above.
    s.model.lists[0].scroll = 160;
    lines = render(s.model, s.screen, 60, 24);
    EXPECT_EQ(row_with(lines, {"Talk time"}), -1);
    EXPECT_EQ(row_with(lines, {"Recharge time"}), -1);
    EXPECT_EQ(row_with(lines, {"Audio play", "\xE2\x86\x91"}), row_with(lines, {"Audio play"}));
    EXPECT_GE(row_with(lines, {"Wifi"}), 0);
}

TEST(TerminalRenderer, RadioButtonsWithTheFocusMarked) {
    ScreenModel m = settings_screen();
    Pixmap p(480, 800, 0xFFFFFFFF);
    // Focus 1 is Blue while Green stays selected, so the "> " mark and the (*) must fall on
    // different rows. Unfocused rows keep two spaces there, which holds the buttons in line.
    auto plain = render(m, p, 80, 24, ColourMode::None, 1, {"F1 Save", "Tab, arrows: move   Enter: pick"});
    SCOPED_TRACE(dump(plain));
    EXPECT_GE(row_with(plain, {"  ( ) Red"}), 0);
    EXPECT_GE(row_with(plain, {"> ( ) Blue"}), 0);
    EXPECT_GE(row_with(plain, {"  (*) Green"}), 0);
    EXPECT_LT(row_with(plain, {"Red"}), row_with(plain, {"Violet"}));
    EXPECT_GE(row_with(plain, {"[F1 Save]"}), 0);
    EXPECT_EQ(row_with(plain, {"F1 Save  Tab, arrows: move   Enter: pick  q quit"}), 23)
        << "the screen's hint, then the way out";

    // With colour, focus is shown by reverse video (SGR 7) in place of the "> " mark.
    auto colour = render(m, p, 80, 24, ColourMode::TrueColour, 2);
    EXPECT_GE(row_with(colour, {"\x1b[7m(*) Green"}), 0) << dump(colour);
    EXPECT_EQ(row_with(colour, {"> "}), -1);

    // Check boxes (not radio) show their state in brackets.
    m.buttons[0].radio = false;
    m.buttons[0].selected = true;
    EXPECT_GE(row_with(render(m, p, 80, 24), {"[x] Red"}), 0);
}

TEST(TerminalRenderer, FormTextCannotInjectEscapes) {
    ScreenModel m = settings_screen();
    m.title = "Evil\x1b]0;owned\x07\x1b[2J";
    m.buttons[0].text = "Red\x1b[31m";
    Pixmap p(480, 800, 0xFFFFFFFF);
    // Rendered without colour, so an escape byte in a row could come from nowhere but the form's
    // own text.
    for (const auto& l : render(m, p, 80, 24)) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

TEST(TerminalRenderer, TooSmallATerminalSaysSo) {
    StatusScreen s;
    auto lines = render(s.model, s.screen, kMinCols - 1, 10);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_GE(row_with(lines, {"too small"}), 0);
    // At most the width, not equal to it: these rows need not be padded.
    for (const auto& l : lines) EXPECT_LE(text_width(l), kMinCols - 1);
}

TEST(TerminalRenderer, NoFormIsAnEmptyBox) {
    Pixmap p(480, 800, 0xFF000000);
    auto lines = render(ScreenModel{}, p, 30, 10);
    ASSERT_EQ(lines.size(), 10u);
    for (const auto& l : lines) EXPECT_EQ(text_width(l), 30);
    EXPECT_EQ(row_with(lines, {"F1"}), -1);
}

// A system notice (a failed save) has a line of its own just above the
// softkeys, and the screen keeps its size.
TEST(TerminalRenderer, ANoticeStandsAboveTheSoftkeys) {
    ScreenModel m = settings_screen();
    const Pixmap none;
    // Size without the notice, kept to show that the notice takes its line from the existing rows.
    const std::size_t rows = render(m, none, 60, 20).size();
    m.notice = "Settings could not be saved";
    const std::vector<std::string> lines = render(m, none, 60, 20);
    ASSERT_EQ(lines.size(), rows);
    auto at = [&](const char* text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // Both texts must be found before the iterator arithmetic below, which would otherwise step
    // beyond end().
    ASSERT_NE(at("Settings could not be saved"), lines.end());
    ASSERT_NE(at("Save"), lines.end());
    // The search for Save starts under the notice and is case-sensitive, so "saved" does not
    // match. A distance of 2 leaves exactly one row between the notice and the softkeys.
    EXPECT_EQ(at("Settings could not be saved") + 2,
              std::find_if(at("could not") + 1, lines.end(),
                           [](const std::string& l) { return l.find("Save") != std::string::npos; }));
}
