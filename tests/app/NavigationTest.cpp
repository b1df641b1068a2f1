// SPDX-License-Identifier: MIT
// The form manager's user events and the status screen's softkeys.
#include "FormManager.h"
#include "ZelvoraSession.h"

#include <osp/App.h>

// Checks which form is current after user events and softkeys, and that moving between forms
// neither duplicates the estimates list nor adds timers. Tests send numbered events to the form
// manager or press a softkey, then compare the described state.
TEST_F(ZelvoraSession, StatusScreenLayout) {
    Start();
    nlohmann::json form = FormJson("Zelvora");
    EXPECT_EQ(form["title"], "Zelvora");
    EXPECT_EQ(form["client"], nlohmann::json({0, 92, 480, 630}));
    EXPECT_EQ(form["softkeys"], nlohmann::json({"Settings", "Exit"}));
}

TEST_F(ZelvoraSession, NavigationEvents) {
    Start();
    // The steps build on each other: 101 shows settings, 100 shows the status screen, and 102 is
    // tried on both and must leave the current form in place.
    const struct {
        long id;
        const char* current;
    } steps[] = {
        {101, "SettingsForm"}, {101, "SettingsForm"}, {102, "SettingsForm"},
        {100, "Zelvora"},      {102, "Zelvora"},      {100, "Zelvora"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE("event " + std::to_string(s.id));
        SendToFormManager(s.id);
        EXPECT_EQ(Current(), s.current);
        EXPECT_EQ(ListCount(), 1);
        EXPECT_EQ(Describe()["timers"].size(), 1u);
    }
}

TEST_F(ZelvoraSession, UnknownEventChangesNothing) {
    Start(55);
    // Puts the session part way through a refresh period, so the snapshots are not taken right
    // after a refresh.
    session->advance(1000);
    std::string before = session->describe();
    SendToFormManager(102);
    EXPECT_EQ(session->describe(), before);
}

TEST_F(ZelvoraSession, ShowingTheStatusScreenAgainReappliesTheScheme) {
    Start(55);
    Osp::App::AppRegistry* registry = Osp::App::Application::GetInstance()->GetAppRegistry();
    // Changes the stored scheme behind the form's back; event 100 must make it read the entry
    // again. Level 55 has code 60, hence the 60% picture.
    registry->Add(L"GetColour", L"Violet");
    SendToFormManager(100);
    EXPECT_EQ(Picture(), "/Res/Violet/60%.png");
    EXPECT_EQ(ListCount(), 1);
}

TEST_F(ZelvoraSession, SettingsSoftkeyShowsSettingsAndLeavesTheStatusFormAlone) {
    Start(55);
    std::string picture = Picture();
    session->press_softkey(0);
    EXPECT_EQ(Current(), "SettingsForm");
    EXPECT_EQ(Picture(), picture);
    EXPECT_EQ(ListCount(), 1);
    EXPECT_EQ(Describe()["timers"], nlohmann::json({5000}));
}
