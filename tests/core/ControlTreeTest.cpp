// SPDX-License-Identifier: MIT
// The control tree: adding, finding and removing controls during start-up
// and from inside callbacks.
#include "CoreFixture.h"

using namespace Osp::Base;
using namespace Osp::Ui;
using namespace Osp::Ui::Controls;
using namespace coretest;

namespace {

// Checks when controls join a running form, when removed ones are destroyed and how list items
// keep their texts. The helper classes write to g_log from their callbacks, so a test can compare
// the order of the runtime's calls with its own steps. Controls are built in the function passed
// to start() or on a form already in the frame, and results are read from g_log, return codes or
// dump(). Events and redraws asked for after start-up are followed by session->advance(0), which
// lets the runtime handle them.
class Probe : public CustomList {
public:
    explicit Probe(std::string n) : name(std::move(n)) {}
    result OnInitializing() override {
        g_log.push_back("init " + name);
        return E_SUCCESS;
    }
    result OnTerminating() override {
        g_log.push_back("terminate " + name);
        return E_SUCCESS;
    }
    ~Probe() override { g_log.push_back("~" + name); }
    std::string name;
};

// A form that, while initialising, looks itself and a sibling up by name.
class LookupForm : public Form {
public:
    result OnInitializing() override {
        Frame* frame = Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame();
        // Both lookups can only succeed if the frame lists a control before it calls that
        // control's OnInitializing, because this form is still being added while they run.
        foundSelf = frame->GetControl(L"lookup", false) == this;
        foundFirst = frame->GetControl(L"first", false) != nullptr;
        g_log.push_back("init lookup");
        return E_SUCCESS;
    }
    bool foundSelf = false, foundFirst = false;
};

// Removes its list from inside a user event and checks it still stands.
class SwapForm : public Form {
public:
    Probe* list = nullptr;
    void OnUserEventReceivedN(RequestId, Collection::IList*) override {
        // Removal here only takes the list out of the form; its OnTerminating and destructor run
        // after this handler has returned, so the call on the old list below still reaches a live
        // object.
        RemoveControl(*list);
        g_log.push_back("removed");
        list->SetName(L"still-alive");  // usable until the dispatch ends
        // The old list needs no delete, since the runtime destroys it after the dispatch, and the
        // pointer is free to take its replacement.
        list = new Probe("second");
        list->Construct(Osp::Graphics::Rectangle(0, 0, 100, 100), CUSTOM_LIST_STYLE_NORMAL);
        AddControl(*list);
        g_log.push_back("handled");
    }
};

}  // namespace

TEST_F(CoreTest, AddControlInitialisesAtOnceAndTheControlIsFindableFromThen) {
    LookupForm* lookup = nullptr;
    start([&](TestApp& app) {
        auto* first = new Form();
        first->Construct(0);
        first->SetName(L"first");
        app.frame()->AddControl(*first);
        lookup = new LookupForm();
        lookup->Construct(0x33);
        lookup->SetName(L"lookup");
        g_log.push_back("adding");
        app.frame()->AddControl(*lookup);
        g_log.push_back("added");
    });
    // The init entry stands between the two markers because AddControl calls OnInitializing before
    // it returns. The form named "first" is a plain Form and logs nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"adding", "init lookup", "added"}));
    EXPECT_TRUE(lookup->foundSelf);
    EXPECT_TRUE(lookup->foundFirst);
    EXPECT_EQ(Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame()->GetControl(L"nothing", false), nullptr);
    EXPECT_EQ(Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame()->AddControl(*lookup),
              E_OBJ_ALREADY_EXIST);
}

TEST_F(CoreTest, AControlRemovedDuringDispatchIsDisposedOfAfterIt) {
    SwapForm* form = nullptr;
    start([&](TestApp& app) {
        form = new SwapForm();
        form->Construct(0x33);
        app.frame()->AddControl(*form);
        form->list = new Probe("first");
        form->list->Construct(Osp::Graphics::Rectangle(0, 0, 100, 100), CUSTOM_LIST_STYLE_NORMAL);
        form->AddControl(*form->list);
    });
    // Drops what start-up logged, so the comparison below begins with the event handler.
    g_log.clear();
    form->SendUserEvent(1, nullptr);
    session->advance(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"removed", "init second", "handled", "terminate first", "~first"}));
    EXPECT_EQ(form->GetControlCount(), 1);
    EXPECT_EQ(dump()["forms"][0]["lists"].size(), 1u);
}

TEST_F(CoreTest, RemovingAControlThatIsNotThereFails) {
    start([](TestApp&) {});
    Form* f = new Form();
    f->Construct(0);
    Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame()->AddControl(*f);
    // No form takes this list, so it can live on the stack and go with the test.
    CustomList stray;
    EXPECT_EQ(f->RemoveControl(stray), E_OBJ_NOT_FOUND);
}

TEST_F(CoreTest, ItemFormatMayGoBeforeTheRowsThatUseIt) {
    Form* f = start_on_form();
    auto* format = new CustomListItemFormat();
    format->Construct();
    // Element 2 goes into the format before element 1, and the rows set their texts in that order
    // too, so the expected "label 0", "value" can only come from ordering by element id.
    format->AddElement(2, Osp::Graphics::Rectangle(300, 20, 180, 60), 35, Osp::Graphics::Color::COLOR_BLACK,
                       Osp::Graphics::Color::COLOR_BLUE);
    format->AddElement(1, Osp::Graphics::Rectangle(10, 20, 240, 60), 40, Osp::Graphics::Color::COLOR_BLACK,
                       Osp::Graphics::Color::COLOR_BLUE);
    auto* list = new CustomList();
    list->Construct(Osp::Graphics::Rectangle(0, 320, 480, 240), CUSTOM_LIST_STYLE_NORMAL, true);
    for (int i = 0; i < 6; ++i) {
        auto* item = new CustomListItem();
        item->Construct(80);
        item->SetItemFormat(*format);
        item->SetElement(2, L"value");
        String label(L"label ");
        label.Append(String(std::to_string(i).c_str()));
        item->SetElement(1, label);
        list->AddItem(*item, 105 + i);
    }
    f->AddControl(*list);
    // The rows were given this format with SetItemFormat, so the redraw below works only if
    // drawing them no longer needs the caller's object.
    delete format;
    f->RequestRedraw(true);
    session->advance(0);  // draws the rows with the format gone
    auto items = dump()["forms"][0]["lists"][0]["items"];
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0]["id"], 105);
    EXPECT_EQ(items[0]["texts"], nlohmann::json::array({"label 0", "value"}));  // element-id order
}

TEST_F(CoreTest, ItemTextsKeepElementOrderWhenSetAgainOrOutsideTheFormat) {
    Form* f = start_on_form();
    CustomListItemFormat format;
    format.Construct();
    format.AddElement(1, Osp::Graphics::Rectangle(10, 20, 240, 60), 40, Osp::Graphics::Color::COLOR_BLACK,
                      Osp::Graphics::Color::COLOR_BLUE);
    format.AddElement(2, Osp::Graphics::Rectangle(300, 20, 180, 60), 35, Osp::Graphics::Color::COLOR_BLACK,
                      Osp::Graphics::Color::COLOR_BLUE);
    auto* list = new CustomList();
    list->Construct(Osp::Graphics::Rectangle(0, 320, 480, 240), CUSTOM_LIST_STYLE_NORMAL, true);
    auto* item = new CustomListItem();
    item->Construct(80);
    item->SetItemFormat(format);
    item->SetElement(7, L"seven");  // in no element of the format: kept all the same
    item->SetElement(2, L"two");
    item->SetElement(-1, L"minus one");
    item->SetElement(2, L"two again");
    item->SetElement(1, L"one");
    item->SetElement(7, L"seven again");
    auto* bare = new CustomListItem();  // no format at all
    bare->Construct(80);
    bare->SetElement(3, L"c");
    bare->SetElement(1, L"a");
    list->AddItem(*item, 1);
    list->AddItem(*bare, 2);
    f->AddControl(*list);
    f->RequestRedraw(true);
    session->advance(0);
    auto items = dump()["forms"][0]["lists"][0]["items"];
    ASSERT_EQ(items.size(), 2u);
    // The calls arrive with ids 7, 2, -1, 2, 1, 7. The ids sort as signed numbers to -1, 1, 2, 7,
    // and a second call for an id replaces its text instead of adding one, so six calls leave four
    // texts.
    EXPECT_EQ(items[0]["texts"], nlohmann::json::array({"minus one", "one", "two again", "seven again"}));
    EXPECT_EQ(items[1]["texts"], nlohmann::json::array({"a", "c"}));
}
