// SPDX-License-Identifier: MIT
// The history screen over the application's, on the virtual clock: H opens
// it on the day's range, Tab and the softkeys pick the range, Esc returns to
// the application's screen exactly as it was, the application told nothing.
#include "GoldenPicture.h"
#include "HistoryRun.h"

#include "controls/Layout.h"
#include "draw/Png.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>

using osp::rt::Key;
using osp::rt::KeyInput;

namespace {

KeyInput key(Key k, char ch = 0) {
    KeyInput in;
    in.key = k;
    in.ch = ch;
    return in;
}

nlohmann::json described(osp::rt::Session& s) { return nlohmann::json::parse(s.describe()); }

class HistoryScreen : public ::testing::Test {
protected:
    HistoryScreen() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(HistoryScreen, OpensOverTheApplicationPicksRangesAndReturnsToItUnchanged) {
    HistoryRun run(1766275200, "", true);
    ASSERT_EQ(run.error(), "");
    run.live(2 * 86400);  // two days of discharges and charges in the log
    osp::rt::Session& s = run.session();
    const osp::rt::Pixmap before = s.screen();
    ASSERT_GT(before.width, 0);
    const nlohmann::json app = described(s);
    ASSERT_FALSE(app.contains("overlay"));

    s.key(key(Key::Char, 'H'));
    nlohmann::json d = described(s);
    EXPECT_EQ(d.value("overlay", ""), "history");
    EXPECT_EQ(d.value("range", ""), "24h");
    EXPECT_EQ(d["forms"], app["forms"]) << "the application's forms stay as they are beneath";
    const std::string shot = std::string(HISTORY_OUT_DIR) + "/history-screen-24h.png";
    ASSERT_TRUE(s.screenshot(shot));
    std::string why;
    osp::rt::Pixmap shown;
    ASSERT_TRUE(osp::rt::decode_png_file(shot, shown, &why)) << why;
    EXPECT_NE(shown.pixels, before.pixels) << "the history screen is what shows";

    // Each key or tap from the range before it: Tab and F2 forward, F1 and
    // BackTab back, round the ends; a tap on either half of the softkey bar.
    const osp::rt::Rect bar = osp::rt::layout::softkey_bar();
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* range;
    } steps[] = {
        {"Tab", [&] { s.key(key(Key::Tab)); }, "7d"},
        {"F2", [&] { s.key(key(Key::F2)); }, "30d"},
        {"Tab round the end", [&] { s.key(key(Key::Tab)); }, "24h"},
        {"F1 round the start", [&] { s.key(key(Key::F1)); }, "30d"},
        {"BackTab", [&] { s.key(key(Key::BackTab)); }, "7d"},
        {"a tap on the left softkey", [&] { s.tap(bar.x + 20, bar.y + bar.h / 2); }, "24h"},
        {"a tap on the right softkey", [&] { s.tap(bar.x + bar.w - 20, bar.y + bar.h / 2); }, "7d"},
        {"a tap above the bar does nothing", [&] { s.tap(bar.w / 2, 300); }, "7d"},
        {"a battery or scroll key does nothing", [&] { s.key(key(Key::PageDown)); }, "7d"},
    };
    for (const Step& step : steps) {
        step.act();
        d = described(s);
        EXPECT_EQ(d.value("overlay", ""), "history") << step.what;
        EXPECT_EQ(d.value("range", ""), step.range) << step.what;
    }
    ASSERT_TRUE(s.screenshot(std::string(HISTORY_OUT_DIR) + "/history-screen-7d.png"));
    EXPECT_EQ(described(s)["forms"], app["forms"]) << "no tap or key reached the application";

    s.key(key(Key::Escape));
    d = described(s);
    EXPECT_FALSE(d.contains("overlay"));
    EXPECT_FALSE(d.contains("range"));
    EXPECT_EQ(d["forms"], app["forms"]);
    EXPECT_EQ(d["current"], app["current"]);
    EXPECT_TRUE(s.screen().pixels == before.pixels) << "the application's frame is as before H";
    osp::rt::Pixmap back;
    ASSERT_TRUE(s.screenshot(std::string(HISTORY_OUT_DIR) + "/history-screen-back.png"));
    ASSERT_TRUE(osp::rt::decode_png_file(std::string(HISTORY_OUT_DIR) + "/history-screen-back.png", back, &why));
    EXPECT_TRUE(back.pixels == before.pixels) << "and it is what shows again";
}

// The application's timers go on behind the history screen, and what they
// draw is what shows when it closes (Back, or H again).
TEST_F(HistoryScreen, TheApplicationRunsOnBehindIt) {
    HistoryRun run(1766275200, "", true);
    ASSERT_EQ(run.error(), "");
    run.live(3600);
    osp::rt::Session& s = run.session();
    for (const KeyInput& leave : {key(Key::Back), key(Key::Char, 'h')}) {
        const nlohmann::json app = described(s);
        const osp::rt::Pixmap before = s.screen();
        s.key(key(Key::Char, 'h'));
        ASSERT_EQ(described(s).value("overlay", ""), "history");
        run.live(10 * 60);  // the level falls a point or two, the clock moves on
        const nlohmann::json behind = described(s);
        EXPECT_EQ(behind.value("overlay", ""), "history");
        EXPECT_EQ(behind["timers"].size(), app["timers"].size()) << "the refresh stays armed";
        EXPECT_NE(s.screen().pixels, before.pixels) << "the application drew its refreshes beneath";
        const osp::rt::Pixmap beneath = s.screen();
        s.key(leave);
        EXPECT_FALSE(described(s).contains("overlay"));
        const std::string shot = std::string(HISTORY_OUT_DIR) + "/history-screen-after.png";
        ASSERT_TRUE(s.screenshot(shot));
        osp::rt::Pixmap shown;
        std::string why;
        ASSERT_TRUE(osp::rt::decode_png_file(shot, shown, &why)) << why;
        EXPECT_TRUE(shown.pixels == beneath.pixels);
    }
}

// The health line: what is known of the battery's wear over its whole log,
// asked again each time the screen opens. Two days of full charges give the
// health and the cycles but no trend (that needs a week); eight give it
// too, falling as the tree wears its full capacity charge by charge.
TEST_F(HistoryScreen, ShowsTheHealthOfTheWholeLog) {
    HistoryRun run(1766275200, "", true);
    ASSERT_EQ(run.error(), "");
    osp::rt::Session& s = run.session();
    run.live(2 * 86400);
    s.key(key(Key::Char, 'H'));
    nlohmann::json h = described(s)["health"];
    EXPECT_NEAR(h["today"].get<double>(), 100.0 * run.days().full() / FakeDays::kDesign, 0.01);
    EXPECT_EQ(h["cycles"], run.days().cycles());
    EXPECT_FALSE(h.contains("per_month")) << h;
    EXPECT_EQ(h["line"], "health " + std::to_string(int(std::lround(h["today"].get<double>()))) + " % \xC2\xB7 " +
                             std::to_string(run.days().cycles()) + " cycles");
    s.key(key(Key::Escape));
    EXPECT_FALSE(described(s).contains("health"));

    const int cyclesBefore = run.days().cycles();
    run.live(6 * 86400);
    s.key(key(Key::Char, 'H'));
    h = described(s)["health"];
    // The tree's own wear: kWear of kDesign a charge, at its pace of charges.
    const double perCharge = 100.0 * FakeDays::kWear / FakeDays::kDesign;
    const double chargesPerMonth = (run.days().cycles() - cyclesBefore) / 6.0 * 30.44;
    ASSERT_TRUE(h.contains("per_month")) << h;
    EXPECT_NEAR(h["per_month"].get<double>(), -perCharge * chargesPerMonth, 0.1 * perCharge * chargesPerMonth);
    EXPECT_EQ(h["cycles"], run.days().cycles());
    const std::string line = h["line"];
    EXPECT_NE(line.find(" points a month \xC2\xB7 "), std::string::npos) << line;
    EXPECT_EQ(line.rfind("health ", 0), 0u) << line;

    const std::string shot = std::string(HISTORY_OUT_DIR) + "/history-screen-health.png";
    ASSERT_TRUE(s.screenshot(shot));
    osp::rt::Pixmap shown;
    std::string why;
    ASSERT_TRUE(osp::rt::decode_png_file(shot, shown, &why)) << why;
    const std::string ref = std::string(HISTORY_GOLDEN_DIR) + "/history-screen-health.png";
    const osp::test::GoldenResult r =
        osp::test::compare_with_reference(shown, ref, std::string(HISTORY_OUT_DIR) + "/history-screen-health_err.png");
    if (r.rewritten && r.failure.empty()) GTEST_SKIP() << "reference rewritten: " << ref;
    EXPECT_EQ(r.failure, "");
}

// While it shows, each sample the history logs is drawn at once: the
// screen asks for its picture again when told, on the range it shows, and
// arms no timer for it.
TEST_F(HistoryScreen, DrawsEachNewSampleWhileItShows) {
    HistoryRun run(1766275200, "", true);
    ASSERT_EQ(run.error(), "");
    run.live(3600);
    osp::rt::Session& s = run.session();
    const std::size_t timers = described(s)["timers"].size();
    s.key(key(Key::Char, 'H'));
    s.key(key(Key::Tab));
    const std::string dir = std::string(HISTORY_OUT_DIR) + "/";
    ASSERT_TRUE(s.screenshot(dir + "history-screen-live-before.png"));
    run.live(30 * 60);  // the level falls a few points: samples logged
    const nlohmann::json d = described(s);
    EXPECT_EQ(d.value("range", ""), "7d") << "the range it showed";
    EXPECT_EQ(d["timers"].size(), timers) << "no timer of its own";
    ASSERT_TRUE(s.screenshot(dir + "history-screen-live-after.png"));
    osp::rt::Pixmap before, after;
    std::string why;
    ASSERT_TRUE(osp::rt::decode_png_file(dir + "history-screen-live-before.png", before, &why)) << why;
    ASSERT_TRUE(osp::rt::decode_png_file(dir + "history-screen-live-after.png", after, &why)) << why;
    EXPECT_NE(before.pixels, after.pixels) << "the new samples are drawn";
}

}  // namespace
