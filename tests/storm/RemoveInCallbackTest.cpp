// SPDX-License-Identifier: MIT
// Controls removed from inside their own callbacks: a check button whose
// action handler removes it, a form that removes its list while drawing,
// and a form that leaves the frame from its timer callback with its timer
// armed again and events queued. Each goes after the callback, whole, and
// hears nothing more.
#include "StormFixture.h"

using namespace Osp::Base;
using namespace Osp::Base::Runtime;
using namespace Osp::Graphics;
using namespace Osp::Ui;
using namespace Osp::Ui::Controls;
using namespace storm;

namespace {

int g_destroyed = 0;
int g_leaverExpiries = 0, g_leaverEvents = 0;

class DyingButton : public CheckButton, public Live {
public:
    ~DyingButton() override { ++g_destroyed; }
};

// Each button it hears from is removed at once, from inside the callback.
class ButtonForm : public Form, public IActionEventListener, public Live {
public:
    void OnActionPerformed(const Control& source, int actionId) override {
        Live::note(this);
        const auto* button = dynamic_cast<const DyingButton*>(&source);
        if (button == nullptr || !button->alive()) ++badSources;
        actions.push_back(actionId);
        RemoveControl(source);
        // Still whole until the callback has returned.
        if (button && button->GetText().ToUtf8().empty()) ++badSources;
    }
    DyingButton* add_button(const char* text, int y, int actionId) {
        auto* b = new DyingButton();
        b->Construct(Rectangle(10, y, 460, 100), CHECK_BUTTON_STYLE_RADIO, BACKGROUND_STYLE_DEFAULT, false,
                     String(text));
        b->SetActionId(actionId, actionId + 1, actionId + 2);
        b->AddActionEventListener(*this);
        group.Add(*b);
        AddControl(*b);
        return b;
    }
    RadioGroup group;
    std::vector<int> actions;
    int badSources = 0;
};

class WatchedList : public CustomList, public Live {
public:
    result OnDraw() override {
        Live::note(this);
        ++draws;
        return E_SUCCESS;
    }
    ~WatchedList() override { ++g_destroyed; }
    int draws = 0;
};

// Removes its list the first time it draws.
class DrawingRemover : public Form, public Live {
public:
    result OnDraw() override {
        Live::note(this);
        ++draws;
        if (list) {
            RemoveControl(*list);
            list = nullptr;
        }
        return E_SUCCESS;
    }
    WatchedList* list = nullptr;
    int draws = 0;
};

// Arms its timer again, queues events for itself, then leaves the frame.
class Leaver : public Form, public ITimerEventListener, public Live {
public:
    void OnTimerExpired(Timer&) override {
        Live::note(this);
        ++g_leaverExpiries;
        timer.Start(10);
        SendUserEvent(1, nullptr);
        SendUserEvent(2, nullptr);
        Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame()->RemoveControl(*this);
        SendUserEvent(3, nullptr);  // after the removal too
    }
    void OnUserEventReceivedN(RequestId, Osp::Base::Collection::IList*) override {
        Live::note(this);
        ++g_leaverEvents;
    }
    ~Leaver() override { ++g_destroyed; }
    Timer timer;
};

// The screen point at the centre of a button of the current form.
std::pair<int, int> centre(const nlohmann::json& screen, const std::string& text) {
    for (const auto& form : screen["forms"]) {
        for (const auto& button : form["buttons"]) {
            if (button["text"] != text) continue;
            const auto& b = button["bounds"];
            const auto& c = form["client"];
            return {c[0].get<int>() + b[0].get<int>() + b[2].get<int>() / 2,
                    c[1].get<int>() + b[1].get<int>() + b[3].get<int>() / 2};
        }
    }
    ADD_FAILURE() << "no button " << text;
    return {0, 0};
}

}  // namespace

TEST_F(StormTest, ACheckButtonRemovedByItsOwnActionHandlerGoesAfterItAndLeavesItsGroup) {
    g_destroyed = 0;
    ButtonForm* form = nullptr;
    start([&](StormApp& app) {
        form = new ButtonForm();
        form->Construct(FORM_STYLE_TITLE | FORM_STYLE_SOFTKEY_0);
        app.frame()->AddControl(*form);
        app.frame()->SetCurrentForm(*form);
        form->add_button("Red", 50, 10);
        form->add_button("Blue", 150, 20);
        form->add_button("Green", 250, 30);
    });
    session->advance(0);
    const nlohmann::json before = dump();
    const auto red = centre(before, "Red"), blue = centre(before, "Blue"), green = centre(before, "Green");

    session->tap(red.first, red.second);
    EXPECT_EQ(form->actions, (std::vector<int>{10}));
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(form->GetControlCount(), 2);
    EXPECT_EQ(form->group.GetItemCount(), 2);

    session->tap(red.first, red.second);  // nothing is there any more
    EXPECT_EQ(form->actions, (std::vector<int>{10}));

    // Selecting in the group must not reach the removed button.
    session->tap(blue.first, blue.second);
    session->tap(green.first, green.second);
    EXPECT_EQ(form->actions, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(form->GetControlCount(), 0);
    EXPECT_EQ(form->group.GetItemCount(), 0);
    EXPECT_TRUE(dump()["forms"][0]["buttons"].empty());
    EXPECT_EQ(form->badSources, 0);
    EXPECT_EQ(Live::violations, 0);
}

TEST_F(StormTest, AListRemovedByItsFormWhileDrawingIsGoneAfterTheDraw) {
    g_destroyed = 0;
    DrawingRemover* form = nullptr;
    start([&](StormApp& app) {
        form = new DrawingRemover();
        form->Construct(FORM_STYLE_TITLE);
        app.frame()->AddControl(*form);
        app.frame()->SetCurrentForm(*form);
        form->list = new WatchedList();
        form->list->Construct(Rectangle(0, 0, 480, 300), CUSTOM_LIST_STYLE_NORMAL);
        form->AddControl(*form->list);
    });
    form->RequestRedraw(true);
    session->advance(0);
    EXPECT_GE(form->draws, 1);
    EXPECT_EQ(form->list, nullptr);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(form->GetControlCount(), 0);
    EXPECT_TRUE(dump()["forms"][0]["lists"].empty());

    const int draws = form->draws;
    form->RequestRedraw(true);
    session->advance(0);
    EXPECT_EQ(form->draws, draws + 1);
    EXPECT_EQ(Live::violations, 0);
}

TEST_F(StormTest, AFormThatLeavesTheFrameFromItsTimerCallbackHearsNothingMore) {
    g_destroyed = 0;
    Leaver* leaver = nullptr;
    start([&](StormApp& app) {
        auto* home = new Form();
        home->Construct(FORM_STYLE_NORMAL);
        app.frame()->AddControl(*home);
        app.frame()->SetCurrentForm(*home);
        leaver = new Leaver();
        leaver->Construct(FORM_STYLE_NORMAL);
        leaver->timer.Construct(*leaver);
        app.frame()->AddControl(*leaver);
        leaver->timer.Start(5);
    });
    g_leaverExpiries = g_leaverEvents = 0;
    session->advance(5);
    EXPECT_EQ(g_leaverExpiries, 1);
    EXPECT_EQ(g_destroyed, 1);
    session->advance(1000);
    EXPECT_EQ(g_leaverExpiries, 1);
    EXPECT_EQ(g_leaverEvents, 0) << "events queued for the form reached it after it went";
    EXPECT_EQ(Live::violations, 0) << "a callback reached the removed form";
    EXPECT_TRUE(dump()["timers"].empty());
}
