// SPDX-License-Identifier: MIT
// The battery status code, the picture it selects and the six estimates, as
// the status screen shows them.
#include "ZelvoraForm.h"
#include "ZelvoraSession.h"

#include <osp/App.h>

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The tests drive a running application from outside: they set the battery level, the charger or
// the stored colour, let the session's virtual clock run, then compare what the status form shows.
// The code, level and scheme come from the form object itself, while the picture, list and texts
// come from the session's JSON description. A level changed during a session is followed by
// advance(5000) and a charger change by advance(0) before the checks. LevelPicture holds the
// naming rule for expected paths: Green pictures lie directly in /Res without a percent sign, the
// other schemes have a folder each and a "%" before ".png".
std::string LevelPicture(const std::string& scheme, int code) {
    if (scheme == "Green") {
        return "/Res/" + std::to_string(code) + ".png";
    }
    return "/Res/" + scheme + "/" + std::to_string(code) + "%.png";
}

}  // namespace

TEST_F(ZelvoraSession, FirstSampleSetsTheCodeAndPicture) {
    // Levels 1 to 100 round up to a multiple of ten, so 10 stays 10, 11 gives 20 and 91 gives 100.
    // Level 0 is in no range either, which is why it expects the initial 50 and not 10.
    const struct {
        int level;
        int code;
        const char* picture;
    } cases[] = {
        {0, 50, "/Res/50.png"},
        {1, 10, "/Res/10.png"},
        {10, 10, "/Res/10.png"},
        {11, 20, "/Res/20.png"},
        {17, 20, "/Res/20.png"},
        {55, 60, "/Res/60.png"},
        {90, 90, "/Res/90.png"},
        {91, 100, "/Res/100.png"},
        {100, 100, "/Res/100.png"},
        // Outside what a battery reports: no range holds, the initial code stays.
        {-5, 50, "/Res/50.png"},
        {101, 50, "/Res/50.png"},
        {150, 50, "/Res/50.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // A new application per case puts the code back to its initial 50. In one shared session
        // the -5 row would still show 100 from the row before it.
        Restart(c.level);
        // Fatal on purpose: the next lines dereference the form.
        ASSERT_NE(StatusForm(), nullptr);
        EXPECT_EQ(StatusForm()->GetStatusCode(), c.code);
        EXPECT_EQ(StatusForm()->GetBatteryLevel(), c.level);
        EXPECT_EQ(Picture(), c.picture);
    }
}

TEST_F(ZelvoraSession, LevelsWithoutARangeKeepTheLastCode) {
    // 35 gives code 40, which differs from the initial 50, so a kept code can be told from a reset
    // one.
    Start(35);
    for (int level : {0, -5, 101, 150}) {
        SCOPED_TRACE("level " + std::to_string(level));
        session->set_battery_level(level);
        // The expected values equal those already on screen, so without moving the clock the
        // checks would pass without the new level having been looked at.
        session->advance(5000);
        EXPECT_EQ(StatusForm()->GetStatusCode(), 40);
        EXPECT_EQ(Picture(), "/Res/40.png");
    }
}

// A simulated battery can report any integer; the estimates must stay
// defined arithmetic (the sanitizer build aborts on signed overflow).
TEST_F(ZelvoraSession, ExtremeLevelsWrapInsteadOfOverflowing) {
    Start(35);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so its
    // negated literal would have a wider type and break the list's common type.
    for (int level : {2147483647, -2147483647 - 1, 8000000, -8000000}) {
        SCOPED_TRACE("level " + std::to_string(level));
        session->set_battery_level(level);
        session->advance(5000);
        EXPECT_EQ(StatusForm()->GetStatusCode(), 40);
        EXPECT_EQ(ListCount(), 1);
    }
    session->set_battery_level(8000000);
    session->advance(5000);
    // 5 x 8000000 = 40000000 minutes; 270 x 8000000 wraps to -2134967296.
    auto estimates = Estimates();
    // 40000000 / 60 is 666666 with 40 left over.
    EXPECT_EQ(estimates[0].second, "666666hr 40min");
    // Division truncates toward zero and the remainder takes the dividend's sign, so -2134967296
    // minutes give -35582788 hours and -16 minutes, both negative.
    EXPECT_EQ(estimates[4].second, "-35582788hr -16min");
}

TEST_F(ZelvoraSession, EveryLevelPictureOfEveryScheme) {
    for (const std::string scheme : {"Green", "Red", "Blue", "Violet"}) {
        // From the second scheme on, the previous session is still running when the entry is
        // written. Restart then ends it, so this relies on finish() leaving the stored scheme
        // alone.
        StoreColour(Osp::Base::String(scheme.c_str()).Units());
        Restart(100);
        for (int code = 100; code >= 10; code -= 10) {
            SCOPED_TRACE(scheme + " " + std::to_string(code));
            // code - 9 is the lowest level of each range: 91 for code 100, down to 1 for code 10.
            session->set_battery_level(code - 9);
            session->advance(5000);
            EXPECT_EQ(StatusForm()->GetStatusCode(), code);
            // Drawn, so the file exists and decodes.
            EXPECT_EQ(Picture(), LevelPicture(scheme, code));
        }
    }
}

TEST_F(ZelvoraSession, ChargingShowsTheSharedPictureAndTextsFollowTheLevel) {
    for (const std::string scheme : {"Green", "Red", "Blue", "Violet"}) {
        StoreColour(Osp::Base::String(scheme.c_str()).Units());
        for (int level : {0, 40, 100}) {
            SCOPED_TRACE(scheme + " level " + std::to_string(level));
            Restart(level, true);
            // 11 is no multiple of ten, so it cannot be mistaken for a level's code. It wins over
            // the level, even at 0 and 100.
            EXPECT_EQ(StatusForm()->GetStatusCode(), 11);
            EXPECT_EQ(Picture(), "/Res/charging.png");
        }
    }
    Restart(40, true);
    // The missing 60 percent at 1.2 minutes each make 72 minutes.
    EXPECT_EQ(Estimates()[1], (std::pair<std::string, std::string>{"Recharge time", "01hr 12min"}));
}

TEST_F(ZelvoraSession, ChargingThatStopsRestoresTheLevelCodeExceptAtZero) {
    Start(35, true);
    session->set_charger(false);
    // Runs what is due now without moving the clock.
    session->advance(0);
    EXPECT_EQ(StatusForm()->GetStatusCode(), 40);
    EXPECT_EQ(Picture(), "/Res/40.png");

    // On the charger the code becomes 11. Once it is unplugged, level 0 has no range to supply
    // another code, so 11 and the charging picture stay.
    session->set_battery_level(0);
    session->set_charger(true);
    session->advance(0);
    session->set_charger(false);
    session->advance(0);
    EXPECT_EQ(StatusForm()->GetStatusCode(), 11);
    EXPECT_EQ(Picture(), "/Res/charging.png");
}

TEST_F(ZelvoraSession, WorkedEstimatesInListOrder) {
    // The rows follow from minutes per percent: talk 5, audio 18, video 3, stand by 270, wifi 4,
    // and recharge 1.2 for each percent missing. At 17 that is 85 minutes of talk (01hr 25min) and
    // 83 x 1.2 = 99.6 of recharge, cut to 99 (01hr 39min).
    const struct {
        int level;
        Rows rows;
    } cases[] = {
        {100,
         {{"Talk time", "08hr 20min"},
          {"Recharge time", "00hr 00min"},
          {"Audio play", "30hr 00min"},
          {"Video play", "05hr 00min"},
          {"Stand by", "450hr 00min"},
          {"Wifi", "06hr 40min"}}},
        {55,
         {{"Talk time", "04hr 35min"},
          {"Recharge time", "00hr 54min"},
          {"Audio play", "16hr 30min"},
          {"Video play", "02hr 45min"},
          {"Stand by", "247hr 30min"},
          {"Wifi", "03hr 40min"}}},
        {17,
         {{"Talk time", "01hr 25min"},
          {"Recharge time", "01hr 39min"},
          {"Audio play", "05hr 06min"},
          {"Video play", "00hr 51min"},
          {"Stand by", "76hr 30min"},
          {"Wifi", "01hr 08min"}}},
        {1,
         {{"Talk time", "00hr 05min"},
          {"Recharge time", "01hr 58min"},
          {"Audio play", "00hr 18min"},
          {"Video play", "00hr 03min"},
          {"Stand by", "04hr 30min"},
          {"Wifi", "00hr 04min"}}},
        {0,
         {{"Talk time", "00hr 00min"},
          {"Recharge time", "02hr 00min"},
          {"Audio play", "00hr 00min"},
          {"Video play", "00hr 00min"},
          {"Stand by", "00hr 00min"},
          {"Wifi", "00hr 00min"}}},
        // 10.8 minutes of recharge, truncated.
        {91,
         {{"Talk time", "07hr 35min"},
          {"Recharge time", "00hr 10min"},
          {"Audio play", "27hr 18min"},
          {"Video play", "04hr 33min"},
          {"Stand by", "409hr 30min"},
          {"Wifi", "06hr 04min"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        Restart(c.level);
        // Comparing whole vectors also checks the order and the number of rows.
        EXPECT_EQ(Estimates(), c.rows);
    }
}

TEST_F(ZelvoraSession, ListRowsHaveTheirIdsAndTheClientAreaSetsTheListBounds) {
    Start(55);
    nlohmann::json list = FormJson("Zelvora")["lists"][0];
    // Left, top, width and height.
    EXPECT_EQ(list["bounds"], nlohmann::json({0, 320, 480, 240}));
    std::vector<int> ids;
    for (const auto& item : list["items"]) {
        ids.push_back(item["id"].get<int>());
    }
    EXPECT_EQ(ids, (std::vector<int>{105, 106, 107, 108, 109, 110}));
}

TEST_F(ZelvoraSession, StoredSchemeIsReducedToOneOfTheFourNames) {
    const struct {
        std::u16string stored;
        const char* scheme;
        const char* picture;
    } cases[] = {
        {u"Violet", "Violet", "/Res/Violet/60%.png"},
        {u"Red", "Red", "/Res/Red/60%.png"},
        {u"Blue", "Blue", "/Res/Blue/60%.png"},
        {u"Green", "Green", "/Res/60.png"},
        {u"", "Green", "/Res/60.png"},
        {u"Purple", "Green", "/Res/60.png"},
        {u"violet", "Green", "/Res/60.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        // Only the exact names count, case included, so "violet" and "Purple" both show Green
        // while their own text stays stored.
        StoreColour(c.stored);
        Restart(55);
        EXPECT_EQ(StatusForm()->GetColourScheme().ToUtf8(), c.scheme);
        EXPECT_EQ(Picture(), c.picture);
        // The reader does not write its reading back.
        EXPECT_EQ(StoredColour(), Osp::Base::String::FromUnits(c.stored).ToUtf8());
    }
}

TEST_F(ZelvoraSession, NoStoredSchemeShowsGreenAndCreatesNoEntry) {
    Start(55);
    EXPECT_EQ(Picture(), "/Res/60.png");
    // The session ends before the registry is read, so an entry written on the way out would be
    // caught too. The folder itself lasts until TearDown.
    session->finish();
    session.reset();
    EXPECT_EQ(StoredColour(), "<none>");
}
