// SPDX-License-Identifier: MIT
// The settings screen: which scheme it shows, and what Save stores.
#include "SettingsForm.h"
#include "ZelvoraSession.h"

#include <osp/App.h>

// Follows a colour scheme from the stored entry to the selected button, and from Save back to the
// entry and the status picture. The tests store an entry or tap buttons, then compare the
// described form, the registry and the picture. Restarting is what makes the form read the entry
// again, since it does so only while initialising.
class SettingsScreen : public ZelvoraSession {
protected:
    // Returns every selected button rather than the first, so a comparison with a single name also
    // fails when none or two are selected.
    std::vector<std::string> Selected() const {
        std::vector<std::string> out;
        const nlohmann::json form = FormJson("SettingsForm");
        for (const auto& button : form["buttons"]) {
            if (button["selected"].get<bool>()) {
                out.push_back(button["text"].get<std::string>());
            }
        }
        return out;
    }
    void OpenSettings() {
        // Softkey 0 means Settings on the status screen but Save on the settings screen, so call
        // this only while the status screen is showing.
        session->press_softkey(0);
        ASSERT_EQ(Current(), "SettingsForm");
    }
};

TEST_F(SettingsScreen, ButtonsInTheirColumn) {
    Start();
    // The form is described without being opened first: it already exists, with its buttons, once
    // the application has started.
    nlohmann::json form = FormJson("SettingsForm");
    EXPECT_EQ(form["title"], "Settings");
    EXPECT_EQ(form["softkeys"][0], "Save");
    std::vector<std::pair<std::string, nlohmann::json>> buttons;
    for (const auto& b : form["buttons"]) {
        buttons.emplace_back(b["text"].get<std::string>(), b["bounds"]);
    }
    EXPECT_EQ(buttons, (std::vector<std::pair<std::string, nlohmann::json>>{
                           {"Red", {10, 50, 460, 100}},
                           {"Blue", {10, 150, 460, 100}},
                           {"Green", {10, 250, 460, 100}},
                           {"Violet", {10, 350, 460, 100}},
                       }));
}

TEST_F(SettingsScreen, SelectionFollowsTheStoredScheme) {
    // The missing entry has to come first, because the later cases store one that stays in place
    // across restarts. Empty, unknown and wrongly cased names all fall back to Green.
    const struct {
        const char16_t* stored;  // null: no entry
        const char* selected;
    } cases[] = {
        {nullptr, "Green"},    {u"Red", "Red"}, {u"Blue", "Blue"},    {u"Green", "Green"},
        {u"Violet", "Violet"}, {u"", "Green"},  {u"Purple", "Green"}, {u"BLUE", "Green"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored == nullptr ? "missing" : Osp::Base::String::FromUnits(c.stored).ToUtf8());
        if (c.stored != nullptr) {
            StoreColour(c.stored);
        }
        Restart();
        EXPECT_EQ(Selected(), std::vector<std::string>{c.selected});
    }
}

TEST_F(SettingsScreen, PickingAButtonStoresNothingAndStays) {
    Start();
    OpenSettings();
    TapSchemeButton("Violet");
    EXPECT_EQ(Selected(), std::vector<std::string>{"Violet"});
    TapSchemeButton("Red");
    EXPECT_EQ(Selected(), std::vector<std::string>{"Red"});
    EXPECT_EQ(Current(), "SettingsForm");
    // Tapping changes only the selection; the registry and the status picture wait for Save.
    EXPECT_EQ(StoredColour(), "<none>");
    EXPECT_EQ(Picture(), "/Res/60.png");
}

TEST_F(SettingsScreen, SaveStoresReturnsAndSurvivesARestart) {
    Start(55);
    OpenSettings();
    TapSchemeButton("Blue");
    session->press_softkey(0);
    EXPECT_EQ(Current(), "Zelvora");
    EXPECT_EQ(Picture(), "/Res/Blue/60%.png");
    EXPECT_EQ(Settings()->GetSavedColour().ToUtf8(), "Blue");
    EXPECT_EQ(StoredColour(), "Blue");

    // Over an existing entry.
    OpenSettings();
    TapSchemeButton("Violet");
    session->press_softkey(0);
    EXPECT_EQ(StoredColour(), "Violet");

    // The restart builds new forms, so Violet can only come from the stored entry.
    Restart(55);
    EXPECT_EQ(Picture(), "/Res/Violet/60%.png");
    EXPECT_EQ(Selected(), std::vector<std::string>{"Violet"});
}

TEST_F(SettingsScreen, SaveWithoutAChangeStoresTheShownScheme) {
    Start();
    OpenSettings();
    session->press_softkey(0);
    EXPECT_EQ(Current(), "Zelvora");
    // Green was selected only as the fallback, yet Save writes it out like any other choice.
    EXPECT_EQ(StoredColour(), "Green");
}

TEST_F(SettingsScreen, ShowingAgainKeepsTheButtonsWithoutReadingTheRegistry) {
    Start();
    OpenSettings();
    TapSchemeButton("Red");
    session->press_softkey(0);
    // Makes the registry disagree with the form. Red must stay selected, because opening the form
    // again does not repeat its initialisation.
    Osp::App::Application::GetInstance()->GetAppRegistry()->Set(L"GetColour", L"Blue");
    OpenSettings();
    EXPECT_EQ(Selected(), std::vector<std::string>{"Red"});
}
