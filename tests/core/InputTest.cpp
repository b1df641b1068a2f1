// SPDX-License-Identifier: MIT
// Softkeys, taps on check buttons and lists, scrolling, and what the screen
// description says of them.
#include "CoreFixture.h"
#include "display/headless/HeadlessDisplay.h"
#include "screen/Screen.h"

using namespace Osp::Base;
using namespace Osp::Graphics;
using namespace Osp::Ui;
using namespace Osp::Ui::Controls;
using namespace coretest;

namespace {

// Drives a form with three radio buttons, a six-row list and one softkey through taps, keys and
// scrolling, and checks the outcome. ChoiceForm builds its controls when it is added to the frame
// and records in actions the ids it is handed. InputTest sends pointer and softkey input straight
// to the session, while ScreenKeys sends keys and uses a display that keeps the focus and hint of
// the last frame. Results are read from the controls, from actions or from dump(), the parsed
// screen description. A separate test counts draws to see whether unread frames are skipped.
class ChoiceForm : public Form, public IActionEventListener {
public:
    CheckButton* buttons[3] = {};
    RadioGroup* group = nullptr;
    CustomList* list = nullptr;
    CustomListItemFormat format;
    std::vector<int> actions;

    result OnInitializing() override {
        SetSoftkeyText(SOFTKEY_0, L"Save");
        SetSoftkeyActionId(SOFTKEY_0, 100);
        AddSoftkeyActionListener(SOFTKEY_0, *this);
        const wchar_t* names[3] = {L"Red", L"Blue", L"Green"};
        group = new RadioGroup();
        group->Construct();
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new CheckButton();
            // The buttons stack at y 50, 150 and 250, each 100 high, so the last one ends at 350,
            // where the list begins.
            buttons[i]->Construct(Rectangle(10, 50 + 100 * i, 460, 100), CHECK_BUTTON_STYLE_RADIO,
                                  BACKGROUND_STYLE_DEFAULT, false, names[i]);
            // Button 0 gets 101 and 102, button 1 gets 103 and 104, button 2 gets 105 and 106.
            // Picking a button reports the first of its pair, which is why the tests expect 101
            // and 105.
            buttons[i]->SetActionId(101 + 2 * i, 102 + 2 * i, -1);
            buttons[i]->AddActionEventListener(*this);
            group->Add(*buttons[i]);
            AddControl(*buttons[i]);
        }
        format.Construct();
        format.AddElement(1, Rectangle(10, 17, 240, 80), 40, Color::COLOR_BLACK, Color::COLOR_BLUE);
        list = new CustomList();
        // Six rows of 80 make 480 pixels of content in a list 160 high, so it can scroll by at
        // most 320.
        list->Construct(Rectangle(0, 350, 480, 160), CUSTOM_LIST_STYLE_NORMAL, true);
        for (int i = 0; i < 6; ++i) {
            auto* item = new CustomListItem();
            item->Construct(80);
            item->SetItemFormat(format);
            item->SetElement(1, L"row");
            list->AddItem(*item, 200 + i);
        }
        AddControl(*list);
        return E_SUCCESS;
    }
    void OnActionPerformed(const Control&, int actionId) override { actions.push_back(actionId); }
    // The group is never added as a control, so the form has to delete it itself. If
    // OnInitializing never ran, the pointer is still null and the delete does nothing.
    ~ChoiceForm() override { delete group; }
};

}  // namespace

class InputTest : public CoreTest {
protected:
    ChoiceForm* form = nullptr;
    void SetUp() override {
        CoreTest::SetUp();
        start([this](TestApp& app) {
            form = new ChoiceForm();
            form->Construct(0x13);
            form->SetName(L"choice");
            form->SetTitleText(L"Choose", ALIGNMENT_CENTER);
            // No SetCurrentForm call follows, yet the description names this form as the current
            // one.
            app.frame()->AddControl(*form);
        });
    }
    // Centre of a control given in client coordinates, in screen pixels.
    std::pair<int, int> centre(const nlohmann::json& form, const nlohmann::json& bounds) {
        // Bounds count from the client area's corner. With the client at (0, 92) and button 2 at
        // {10, 250, 460, 100}, the centre is x = 0 + 10 + 230 = 240 and y = 92 + 250 + 50 = 392.
        return {form["client"][0].get<int>() + bounds[0].get<int>() + bounds[2].get<int>() / 2,
                form["client"][1].get<int>() + bounds[1].get<int>() + bounds[3].get<int>() / 2};
    }
};

TEST_F(InputTest, TheDescriptionListsTheFormAsItStands) {
    auto j = dump();
    EXPECT_EQ(j["current"], "choice");
    EXPECT_EQ(j["running"], true);
    auto f = j["forms"][0];
    EXPECT_EQ(f["title"], "Choose");
    EXPECT_EQ(f["client"], nlohmann::json::array({0, 92, 480, 630}));
    EXPECT_EQ(f["softkeys"], nlohmann::json::array({"Save"}));
    EXPECT_TRUE(f["picture"].is_null());
    EXPECT_EQ(f["buttons"].size(), 3u);
    EXPECT_EQ(f["buttons"][1]["bounds"], nlohmann::json::array({10, 150, 460, 100}));
}

TEST_F(InputTest, TappingARadioButtonSelectsItClearsTheOthersAndReportsItsId) {
    // Selecting from code reports no action, so only the tap's 105 is expected in actions below.
    form->buttons[0]->SetSelected(true);
    auto f = dump()["forms"][0];
    auto [x, y] = centre(f, f["buttons"][2]["bounds"]);
    session->tap(x, y);
    EXPECT_FALSE(form->buttons[0]->IsSelected());
    EXPECT_TRUE(form->buttons[2]->IsSelected());
    EXPECT_EQ(form->actions, (std::vector<int>{105}));
    session->tap(x, y);  // tapping the selected one keeps it selected
    EXPECT_TRUE(form->buttons[2]->IsSelected());
    auto buttons = dump()["forms"][0]["buttons"];
    EXPECT_EQ(buttons[0]["selected"], false);
    EXPECT_EQ(buttons[2]["selected"], true);
}

TEST_F(InputTest, ASelectedButtonJoiningAGroupClearsTheOthers) {
    // These buttons join the group but not the form, so the test owns them and they do not show up
    // among the form's buttons in dump().
    auto make = [](bool selected) {
        auto b = std::make_unique<CheckButton>();
        b->Construct(Rectangle(0, 0, 100, 40), CHECK_BUTTON_STYLE_RADIO, BACKGROUND_STYLE_DEFAULT, false, L"new");
        b->SetSelected(selected);
        return b;
    };
    form->buttons[0]->SetSelected(true);
    auto quiet = make(false);
    EXPECT_EQ(form->group->Add(*quiet), E_SUCCESS);
    EXPECT_TRUE(form->buttons[0]->IsSelected()) << "an unselected newcomer changes nothing";

    auto picked = make(true);
    EXPECT_EQ(form->group->Add(*picked), E_SUCCESS);
    EXPECT_TRUE(picked->IsSelected());
    EXPECT_FALSE(quiet->IsSelected());
    const auto j = dump();
    for (const auto& b : j["forms"][0]["buttons"]) EXPECT_EQ(b["selected"], false) << b["text"];

    // Joining twice, or from another group, is refused and changes nothing.
    RadioGroup other;
    other.Construct();
    EXPECT_EQ(form->group->Add(*picked), E_OBJ_ALREADY_EXIST);
    EXPECT_EQ(other.Add(*picked), E_INVALID_ARG);
    // The count is the form's three buttons plus quiet and picked; the refused second Add left it
    // alone.
    EXPECT_EQ(form->group->GetItemCount(), 5);
    EXPECT_TRUE(picked->IsSelected());

    // Once removed, a button no longer takes part in the rule.
    EXPECT_EQ(form->group->Remove(*picked), E_SUCCESS);
    form->buttons[1]->SetSelected(true);
    EXPECT_TRUE(picked->IsSelected());
    EXPECT_EQ(other.Add(*picked), E_SUCCESS);
    EXPECT_TRUE(form->buttons[1]->IsSelected()) << "joining another group clears only that group";
}

TEST_F(InputTest, SoftkeysPressByIndexAndByTapButOnlyWhereTheStyleHasThem) {
    session->press_softkey(0);
    // The client area ends at 92 + 630 = 722, so y 770 falls below it, and x 120 and 360 lie in
    // the left and right halves of the 480-pixel screen.
    session->tap(120, 770);     // softkey 0 lies on the left of the bar
    session->press_softkey(1);  // style 0x13 has no softkey 1
    session->tap(360, 770);
    EXPECT_EQ(form->actions, (std::vector<int>{100, 100}));
}

TEST_F(InputTest, ATallListScrollsWithinItsContent) {
    auto f = dump()["forms"][0];
    auto [x, y] = centre(f, f["lists"][0]["bounds"]);
    session->scroll(x, y, 1000);
    // Scrolling by 1000 stops at the content height less the list height, 480 - 160 = 320; the
    // large step back stops at 0.
    EXPECT_EQ(dump()["forms"][0]["lists"][0]["scroll"], 6 * 80 - 160);
    session->scroll(x, y, -5000);
    EXPECT_EQ(dump()["forms"][0]["lists"][0]["scroll"], 0);
}

TEST_F(InputTest, TheScreenIsComposedAsAPhoneScreen) {
    const auto& s = session->screen();
    ASSERT_EQ(s.width, 480);
    ASSERT_EQ(s.height, 800);
    // This point is at y 660 - 92 = 568 in the client area, below the list's end at 510, so no
    // control covers the background.
    EXPECT_EQ(s.at(240, 660), 0xFFFFFFFFu) << "white form background";
    EXPECT_NE(s.at(5, 50), 0xFFFFFFFFu) << "title bar";
    EXPECT_NE(s.at(5, 790), 0xFFFFFFFFu) << "softkey bar";
    std::string png = dataDir + "/shot.png";
    // The variable gives a path outside the test's temporary folder, for a picture that should
    // outlast the test.
    if (const char* keep = getenv("OSP_KEEP_SHOT")) png = keep;
    EXPECT_TRUE(session->screenshot(png));
}

namespace {
class CountingForm : public Form {
public:
    int draws = 0;
    result OnDraw() override {
        ++draws;
        return E_SUCCESS;
    }
};
}  // namespace

TEST_F(CoreTest, FramesNobodyReadsAreNotDrawn) {
    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "unwatched");
        CountingForm* f = nullptr;
        start(
            [&](TestApp& app) {
                f = new CountingForm();
                f->Construct(0x33);
                app.frame()->AddControl(*f);
            },
            50, false, std::make_unique<osp::rt::HeadlessDisplay>(watched));
        f->RequestRedraw(true);
        session->advance(10);
        EXPECT_EQ(f->draws > 0, watched);
        // The second pass starts another application, and only one may run at a time, so this
        // session has to end first.
        session->finish();
        session.reset();
    }
}

namespace {

// A display that keeps what the screen last handed it besides the pixels,
// and takes keys alone when asked to (as the terminal does).
class KeptFrames : public osp::rt::HeadlessDisplay {
public:
    // The base gets true, as in the watched case above, because frames that nobody reads are not
    // drawn and present() would have nothing to keep.
    explicit KeptFrames(bool keyboardOnly) : osp::rt::HeadlessDisplay(true), keyboardOnly_(keyboardOnly) {}
    void present(const osp::rt::ComposedFrame& f) override {
        osp::rt::HeadlessDisplay::present(f);
        focus = f.focus;
        hint = f.hint;
    }
    bool keyboard_only() const override { return keyboardOnly_; }
    // Neither a button index nor the -1 that means no focus, so a test can tell that no frame has
    // arrived yet.
    int focus = -2;
    std::vector<std::string> hint;

private:
    bool keyboardOnly_;
};

}  // namespace

// The screen's key rules, which every display hands its keys to.
class ScreenKeys : public CoreTest {
protected:
    ChoiceForm* form = nullptr;
    KeptFrames* shown = nullptr;
    void begin(bool keyboardOnly) {
        auto display = std::make_unique<KeptFrames>(keyboardOnly);
        // The pointer is taken before the display is moved into the session, which owns it from
        // then on; use it only while the session lives.
        shown = display.get();
        start(
            [this](TestApp& app) {
                form = new ChoiceForm();
                form->Construct(0x13);
                app.frame()->AddControl(*form);
                form->buttons[1]->SetSelected(true);  // before the first frame: the focus starts there
            },
            50, false, std::move(display));
    }
    void press(osp::rt::Key k, char ch = 0, bool repeat = false) {
        osp::rt::KeyInput in;
        in.key = k;
        in.ch = ch;
        in.repeat = repeat;
        session->key(in);
    }
    int scroll() { return dump()["forms"][0]["lists"][0]["scroll"].get<int>(); }
};

TEST_F(ScreenKeys, TheFirstKeyShowsTheFocusThenKeysMoveAndPickAndAPointerPutsItAway) {
    using osp::rt::Key;
    begin(false);
    EXPECT_EQ(shown->focus, -1) << "no focus shows before a key";
    press(Key::Down);
    EXPECT_EQ(scroll(), osp::rt::Screen::kLineStep) << "arrows scroll the list beside the buttons at first";
    EXPECT_EQ(shown->focus, -1);
    press(Key::Tab);
    EXPECT_EQ(shown->focus, 1) << "the first Tab shows the focus on the selected button";
    press(Key::Tab);
    // The focus goes from 1 to 2 with the second Tab, then past the last button to 0 with this
    // arrow.
    press(Key::Down);
    EXPECT_EQ(shown->focus, 0) << "Tab, then the arrows, move it round the ends";
    press(Key::Enter);
    EXPECT_TRUE(form->buttons[0]->IsSelected());
    EXPECT_EQ(form->actions, (std::vector<int>{101}));
    press(Key::Char, ' ', true);
    EXPECT_EQ(form->actions.size(), 1u) << "a held key picks once";
    // The point lies above the client area, which starts at y 92, so the tap hits no button and
    // only the focus changes.
    session->tap(10, 10);
    EXPECT_EQ(shown->focus, -1) << "a pointer's tap puts the focus away";
}

TEST_F(ScreenKeys, OnAKeyboardOnlyDisplayTheFocusAlwaysShowsAndTheFirstKeyMovesIt) {
    using osp::rt::Key;
    begin(true);
    EXPECT_EQ(shown->focus, 1);
    // The focus already shows on button 1, so this arrow moves it to 2 at once and leaves the
    // list's scroll at 0.
    press(Key::Down);
    EXPECT_EQ(shown->focus, 2);
    EXPECT_EQ(scroll(), 0);
    press(Key::BackTab);
    EXPECT_EQ(shown->focus, 1);
}

TEST_F(ScreenKeys, SoftkeysScrollingAndTheSimulatedBatteryFromTheKeys) {
    using osp::rt::Key;
    begin(false);
    struct Case {
        Key key;
        char ch;
        int action;  // the softkey's, -1: none
        int scroll;  // the list's afterwards, -1: as before
        int level;
    };
    // The rows run in order on one session, so their effects add up: the level goes 50, 51, 52,
    // 62, 52, 51 and then stays. End gives 320, the furthest scroll, and Home returns to 0.
    const Case cases[] = {
        {Key::F1, 0, 100, -1, 50},    {Key::Char, '1', 100, -1, 50},   {Key::Char, '+', -1, -1, 51},
        {Key::Char, '=', -1, -1, 52}, {Key::Char, ']', -1, -1, 62},    {Key::Char, '[', -1, -1, 52},
        {Key::Char, '-', -1, -1, 51}, {Key::PageDown, 0, -1, 120, 51}, {Key::End, 0, -1, 320, 51},
        {Key::Home, 0, -1, 0, 51},    {Key::F2, 0, -1, -1, 51},  // no softkey 1 on this form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " '" << c.ch << "'");
        form->actions.clear();
        // Read before the key is pressed, so that a row with scroll -1 can check that the list did
        // not move.
        const int before = scroll();
        press(c.key, c.ch);
        EXPECT_EQ(form->actions, c.action < 0 ? std::vector<int>{} : std::vector<int>{c.action});
        EXPECT_EQ(scroll(), c.scroll < 0 ? before : c.scroll);
        EXPECT_EQ(dump()["battery"]["level"], c.level);
    }
    // begin() starts with the charger off, so the first C turns it on; a repeat that toggled again
    // would read false below.
    press(Key::Char, 'c');
    EXPECT_EQ(dump()["battery"]["charging"], true);
    press(Key::Char, 'c', true);
    EXPECT_EQ(dump()["battery"]["charging"], true) << "a held C does not toggle again";
    // The hint names F1 alone among the softkeys, since this form's style has no softkey 1.
    EXPECT_EQ(shown->hint, (std::vector<std::string>{"F1 Save", "Tab, arrows: move   Enter: pick", "PgUp, PgDn: scroll",
                                                     "+ - level   [ ] by 10   C charger"}));
}
