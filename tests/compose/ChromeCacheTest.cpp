// SPDX-License-Identifier: MIT
// The composer copies the title and softkey bars from its last frame, and
// leaves the client area as it is when nothing it follows from changed;
// every frame must still equal one drawn from nothing. Each case changes
// what the bars or the client area show, then compares the running screen
// with a fresh composer's.
#include "BenchSession.h"

#include "controls/Composer.h"
#include "lifecycle/Runtime.h"

#include <gtest/gtest.h>
#include <osp/Controls.h>
#include <osp/Graphics.h>

#include <functional>

using Osp::Ui::Controls::Form;

namespace {

// Index of the first pixel where two screens differ, -1 when none does.
long first_difference(const osp::rt::Pixmap& a, const osp::rt::Pixmap& b) {
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) return long(i);
    return a.pixels.size() == b.pixels.size() ? -1 : 0;
}

struct Change {
    const char* what;
    std::function<void(BenchSession&, Form&)> apply;
};

// Taps the middle of the index-th check button on the screen.
void tap_button(BenchSession& z, std::size_t index) {
    const auto& buttons = z.session().runtime().screen().composer().model().buttons;
    ASSERT_GT(buttons.size(), index);
    const osp::rt::Rect& r = buttons[index].area;
    z.session().tap(r.x + r.w / 2, r.y + r.h / 2);
}

// Applies the change, composes as the runtime does, and compares the frame
// with one that a fresh composer draws of the same form.
void expect_frame_as_fresh(BenchSession& zelvora, const Change& c) {
    osp::rt::Runtime& rt = zelvora.session().runtime();
    Form* form = rt.screen().current_form();
    ASSERT_NE(form, nullptr);
    c.apply(zelvora, *form);
    zelvora.session().advance(0);
    form = rt.screen().current_form();
    rt.screen().request_redraw();
    rt.screen().compose_if_wanted();

    // Forms draw into the host's composer, so the fresh one stands in for it
    // while it draws, and the caching one goes back afterwards.
    const osp::rt::Pixmap cachedFrame = rt.screen().composer().screen();
    osp::rt::Composer kept = std::move(rt.screen().composer());
    rt.screen().composer() = osp::rt::Composer();
    rt.screen().composer().set_indicator(kept.indicator_left(), kept.indicator_right());
    // The text sizes a list's columns keep from frame to frame are state, not
    // a cache: the fresh composer starts from the same.
    rt.screen().composer().theme() = kept.theme();
    rt.screen().composer().compose(rt.screen(), form);
    const long at = first_difference(cachedFrame, rt.screen().composer().screen());
    rt.screen().composer() = std::move(kept);
    EXPECT_EQ(at, -1) << "after a change of " << c.what << ": first differing pixel at x " << at % 480 << ", y "
                      << at / 480;
}

}  // namespace

TEST(ChromeCache, FramesAfterAChangeEqualFreshlyDrawnOnes) {
    const Change changes[] = {
        {"nothing", [](BenchSession&, Form&) {}},
        {"title", [](BenchSession&, Form& f) { f.SetTitleText(L"Battery"); }},
        {"title alignment",
         [](BenchSession&, Form& f) { f.SetTitleText(L"Battery", Osp::Ui::Controls::ALIGNMENT_LEFT); }},
        {"softkey text", [](BenchSession&, Form& f) { f.SetSoftkeyText(Osp::Ui::Controls::SOFTKEY_1, L"Quit"); }},
        {"background", [](BenchSession&, Form& f) { f.SetBackgroundColor(Osp::Graphics::Color(0xFF203040u)); }},
        {"indicator clock", [](BenchSession& z, Form&) { z.session().advance(61 * 60 * 1000); }},
        {"indicator clock, its minute alone", [](BenchSession& z, Form&) { z.session().advance(60 * 1000); }},
        {"battery level", [](BenchSession& z, Form&) { z.session().set_battery_level(12); }},
        {"other form and back",
         [](BenchSession& z, Form&) {
             z.session().press_softkey(0);  // Settings
             z.session().press_softkey(0);  // Save, back to the status form
         }},
    };
    BenchSession zelvora;
    for (const Change& c : changes) expect_frame_as_fresh(zelvora, c);
}

TEST(ClientCache, FramesAfterAChangeEqualFreshlyDrawnOnes) {
    const Change changes[] = {
        {"nothing", [](BenchSession&, Form&) {}},
        {"a refresh", [](BenchSession& z, Form&) { z.session().advance(5000); }},
        {"level, same picture", [](BenchSession& z, Form&) { z.session().set_battery_level(57); }},
        {"level, new picture", [](BenchSession& z, Form&) { z.session().set_battery_level(33); }},
        {"charger", [](BenchSession& z, Form&) { z.session().set_charger(true); }},
        {"list scrolled", [](BenchSession& z, Form&) { z.session().scroll(240, 600, 40); }},
        {"background", [](BenchSession&, Form& f) { f.SetBackgroundColor(Osp::Graphics::Color(0xFF203040u)); }},
        {"a canvas drawn on outside OnDraw",
         [](BenchSession&, Form& f) {
             Osp::Graphics::Canvas* canvas = f.GetCanvasN();
             ASSERT_NE(canvas, nullptr);
             canvas->FillRectangle(Osp::Graphics::Color(0xFFFF0000u), Osp::Graphics::Rectangle(0, 0, 480, 600));
             delete canvas;
         }},
        {"settings form", [](BenchSession& z, Form&) { z.session().press_softkey(0); }},
        {"a scheme tapped", [](BenchSession& z, Form&) { tap_button(z, 1); }},
        {"another scheme tapped", [](BenchSession& z, Form&) { tap_button(z, 3); }},
        {"saved, status form", [](BenchSession& z, Form&) { z.session().press_softkey(0); }},
    };
    BenchSession zelvora;
    for (const Change& c : changes) expect_frame_as_fresh(zelvora, c);
}

// Controls mark what they change: a tap on a scheme draws again only the
// rows of the buttons it changed, not the whole client area.
TEST(ClientCache, ATapDrawsAgainOnlyTheButtonsItChanged) {
    BenchSession zelvora;
    zelvora.session().press_softkey(0);  // Settings
    osp::rt::Runtime& rt = zelvora.session().runtime();
    const auto buttons = rt.screen().composer().model().buttons;
    ASSERT_GE(buttons.size(), 4u);
    std::size_t from = 0;
    while (from < buttons.size() && !buttons[from].selected) ++from;
    ASSERT_LT(from, buttons.size());
    const std::size_t to = from == 3 ? 2 : 3;
    tap_button(zelvora, to);
    const osp::rt::RowSpan& rows = rt.screen().composer().changed_rows();
    ASSERT_FALSE(rows.empty());
    const osp::rt::Rect& a = buttons[std::min(from, to)].area;
    const osp::rt::Rect& b = buttons[std::max(from, to)].area;
    EXPECT_GE(rows.top, a.y);
    EXPECT_LE(rows.bottom, b.y + b.h - 1);
    EXPECT_TRUE(rt.screen().composer().model().buttons[to].selected);
}
