// SPDX-License-Identifier: MIT
#include "MainForm.h"

#include "TestApp.h"

#include <cstdlib>

using namespace Osp::Base;
using namespace Osp::Graphics;
using namespace Osp::Ui::Controls;

namespace {
// Shows the application's state as list rows and rebuilds them when something changes.
// OnInitializing creates the picture, row format, list and timer, then fills the list. Each timer
// expiry sends the form an event carrying a count; the handler stores it and refreshes. Charger
// changes and the command line's arguments end in the same Refresh.
const int kLabel = 1;
const int kValue = 2;
}  // namespace

MainForm::MainForm(int endedBefore) : endedBefore_(endedBefore) {}

// list_ is not deleted here because the form owns it. The other pointers start as null, so
// deleting them is harmless even if OnInitializing never ran.
MainForm::~MainForm() {
    delete timer_;
    delete dot_;
    delete format_;
}

result MainForm::OnInitializing() {
    SetName(L"Main");
    SetTitleText(L"Test app");
    SetSoftkeyText(SOFTKEY_0, L"Other");
    SetSoftkeyActionId(SOFTKEY_0, ACTION_OTHER);
    AddSoftkeyActionListener(SOFTKEY_0, *this);
    SetSoftkeyText(SOFTKEY_1, L"Exit");
    SetSoftkeyActionId(SOFTKEY_1, ACTION_EXIT);
    AddSoftkeyActionListener(SOFTKEY_1, *this);

    Osp::Media::Image image;
    image.Construct();
    dot_ = image.DecodeN(L"/Res/dot.png", BITMAP_PIXEL_FORMAT_ARGB8888);

    format_ = new CustomListItemFormat();
    format_->Construct();
    format_->AddElement(kLabel, Rectangle(10, 10, 220, 40), 28, Color::COLOR_BLACK, Color::COLOR_BLUE);
    format_->AddElement(kValue, Rectangle(240, 10, 230, 40), 28, Color::COLOR_BLACK, Color::COLOR_BLUE);

    Rectangle client = GetClientAreaBounds();
    list_ = new CustomList();
    // The top 100 units stay free for the picture, which OnDraw ends at 18 + 64 = 82.
    list_->Construct(Rectangle(0, 100, client.width, client.height - 100), CUSTOM_LIST_STYLE_NORMAL, true);
    AddControl(*list_);

    timer_ = new Runtime::Timer();
    timer_->Construct(*this);
    timer_->Start(TICK_MS);
    Refresh();
    return E_SUCCESS;
}

result MainForm::OnDraw() {
    Canvas* canvas = GetCanvasN();
    if (!canvas) return E_FAILURE;
    // A picture that did not load is skipped and drawing still succeeds.
    if (dot_) {
        Rectangle client = GetClientAreaBounds();
        canvas->DrawBitmap(Rectangle(client.x + 20, client.y + 18, 64, 64), *dot_);
    }
    delete canvas;
    return E_SUCCESS;
}

void MainForm::AddRow(int id, const wchar_t* label, const String& value) {
    auto* item = new CustomListItem();
    item->Construct(60);
    item->SetItemFormat(*format_);
    item->SetElement(kLabel, String(label));
    item->SetElement(kValue, value);
    list_->AddItem(*item, id);
}

void MainForm::Refresh() {
    // Before OnInitializing has made the list there is nothing to fill; the fields keep their
    // values, and its closing Refresh shows them.
    if (!list_) return;
    int level = 0;
    bool charging = false;
    Osp::System::Battery::GetCurrentLevelInPercentage(level);
    Osp::System::Battery::IsCharging(charging);

    auto number = [](int n) {
        String s;
        s.Format(32, L"%d", n);
        return s;
    };
    // Emptied first, or rows 1 to 6 would be added again on each refresh.
    list_->RemoveAllItems();
    AddRow(1, L"Level", number(level));
    AddRow(2, L"Charging", String(charging ? L"yes" : L"no"));
    AddRow(3, L"Ticks", number(ticksSeen_));
    AddRow(4, L"Charger events", number(chargerEvents_));
    AddRow(5, L"Arguments", arguments_);
    AddRow(6, L"Ended before", number(endedBefore_));
    RequestRedraw(true);
}

void MainForm::OnUserEventReceivedN(RequestId requestId, Collection::IList* pArgs) {
    if (requestId == EVENT_TICK && pArgs && pArgs->GetCount() == 2) {
        // The count comes back through the argument list, not the field.
        auto* count = dynamic_cast<String*>(pArgs->GetAt(1));
        if (count) ticksSeen_ = std::atoi(count->ToUtf8().c_str());
        Refresh();
    } else if (requestId == EVENT_ARGUMENTS && pArgs) {
        arguments_.Clear();
        for (int i = 1; i < pArgs->GetCount(); ++i) {  // element 0 is the program
            auto* arg = dynamic_cast<String*>(pArgs->GetAt(i));
            if (!arg) continue;
            // The space goes only between arguments: program, "a", "b" gives "a b".
            if (!arguments_.IsEmpty()) arguments_.Append(L" ");
            arguments_.Append(*arg);
        }
        Refresh();
    }
}

void MainForm::OnActionPerformed(const Osp::Ui::Control&, int actionId) {
    Osp::App::Application* app = Osp::App::Application::GetInstance();
    if (!app) return;
    if (actionId == ACTION_OTHER) {
        app->SendUserEvent(TestApp::EVENT_SHOW_OTHER, nullptr);
    } else if (actionId == ACTION_EXIT) {
        // Cancelled before Terminate so that no further tick is due while the application ends.
        timer_->Cancel();
        app->Terminate();
    }
}

void MainForm::OnTimerExpired(Runtime::Timer& timer) {
    // Counts ticks sent; the row shows ticksSeen_, which changes only once the event has arrived.
    ++ticksSent_;
    auto* args = new Collection::ArrayList();
    args->Construct(2);
    args->Add(new String(L"tick"));
    String* count = new String();
    count->Format(32, L"%d", ticksSent_);
    args->Add(count);
    SendUserEvent(EVENT_TICK, args);
    // The timer fires once per Start, so each expiry arms the next one.
    timer.Start(TICK_MS);
}

void MainForm::OnChargingStateChanged(bool) {
    ++chargerEvents_;
    Refresh();
}
