// SPDX-License-Identifier: MIT
#include "ZelvoraForm.h"

#include "FormManager.h"

#include <osp/App.h>

#include <cstdint>

using namespace Osp::Base;
using namespace Osp::Graphics;
using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace {

// A row of the estimates list that keeps the item format it was built from.
class EstimateItem : public CustomListItem {
public:
    explicit EstimateItem(std::shared_ptr<CustomListItemFormat> format) : format_(std::move(format)) {}

private:
    std::shared_ptr<CustomListItemFormat> format_;
};

// The platform reports 0 to 100, but a simulated or broken battery may
// report any integer: the products wrap as 32-bit arithmetic does rather
// than overflow, and the recharge count saturates at the int range.
int Minutes(int perPercent, int level) {
    // Level 55 at 5 minutes per percent gives 275. Level -1 becomes 4294967295, and the wrapped
    // product converts back to -5, the same as signed arithmetic would give.
    return static_cast<int>(static_cast<std::uint32_t>(perPercent) * static_cast<std::uint32_t>(level));
}

int RechargeMinutes(int level) {
    // Each percent still missing costs 1.2 minutes: level 50 gives 60, and level 99 gives 1.2, cut
    // to 1 by the final cast. The subtraction is done in long long because 100 minus a very low
    // int would overflow.
    double m = static_cast<double>(100 - static_cast<long long>(level)) * 1.2;
    // Both limits are tested before the cast, as converting a double outside the int range is
    // undefined. The lowest possible level gives about 2.58 billion and returns 2147483647.
    if (m >= 2147483647.0) return 2147483647;
    if (m <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(m);
}

// One row of the estimates list. The text is a pointer to member rather than a string, so one
// static table serves any form object and is resolved against the current texts when a row is
// filled.
struct Estimate {
    int itemId;
    const char* label;
    String ZelvoraForm::*text;
};

}  // namespace

ZelvoraForm::ZelvoraForm()
    : imageDecoder(nullptr), batteryBitmap(nullptr), statusCode(50),
      // Zero: should the first reading fail, the form shows an empty battery's
      // estimates rather than ones made from an undefined value.
      batteryLevel(0), itemFormat(nullptr), estimateList(nullptr), refreshTimer(nullptr), colourScheme(L"Green") {}

ZelvoraForm::~ZelvoraForm() {
    if (imageDecoder != nullptr) {
        delete imageDecoder;
        imageDecoder = nullptr;
    }
    if (batteryBitmap != nullptr) {
        delete batteryBitmap;
        batteryBitmap = nullptr;
    }
    if (refreshTimer != nullptr) {
        delete refreshTimer;
        refreshTimer = nullptr;
    }
    // Not deleted here: the list and its rows outlive this body (they go
    // with the form's control tree), and the last of them releases the
    // format (itemFormatShare).
}

result ZelvoraForm::Construct() {
    result r = Form::Construct(FORM_STYLE_INDICATOR | FORM_STYLE_TITLE | FORM_STYLE_SOFTKEY_0 | FORM_STYLE_SOFTKEY_1);
    SetName(L"Zelvora");
    SetTitleText(L"Zelvora", ALIGNMENT_CENTER);
    SetBackgroundColor(Color::COLOR_WHITE);
    return r;
}

result ZelvoraForm::OnInitializing() {
    SetSoftkeyText(SOFTKEY_0, String("Settings"));
    SetSoftkeyActionId(SOFTKEY_0, ACTION_SETTINGS);
    AddSoftkeyActionListener(SOFTKEY_0, *this);
    SetSoftkeyText(SOFTKEY_1, String("Exit"));
    SetSoftkeyActionId(SOFTKEY_1, ACTION_EXIT);
    AddSoftkeyActionListener(SOFTKEY_1, *this);

    imageDecoder = new Osp::Media::Image();
    imageDecoder->Construct();

    itemFormatShare = std::make_shared<CustomListItemFormat>();
    // A plain pointer to the object that itemFormatShare owns, used for the calls below; it must
    // never be deleted itself.
    itemFormat = itemFormatShare.get();
    itemFormat->Construct();
    itemFormat->AddElement(ELEMENT_LABEL, Rectangle(10, 17, 240, 80), 40, Color::COLOR_BLACK, Color::COLOR_BLUE);
    itemFormat->AddElement(ELEMENT_VALUE, Rectangle(300, 22, 180, 70), 35, Color::COLOR_BLACK, Color::COLOR_BLUE);

    refreshTimer = new Osp::Base::Runtime::Timer();
    result r = refreshTimer->Construct(*this);
    // The charging handler re-arms the timer, so it is registered only once the timer has been
    // constructed. Otherwise the failure is returned and charger changes go unheard.
    if (r == E_SUCCESS) {
        Osp::System::PowerManager::SetChargingEventListener(*this);
    }
    return r;
}

result ZelvoraForm::OnDraw() {
    // The canvas belongs to the caller, so it is deleted on every path; deleting null does
    // nothing. With no bitmap the picture area is left undrawn and the result is still E_SUCCESS.
    Canvas* canvas = GetCanvasN();
    result r = E_SUCCESS;
    if (batteryBitmap != nullptr && canvas != nullptr) {
        r = canvas->DrawBitmap(Rectangle(0, 100, 480, 270), *batteryBitmap);
    }
    delete canvas;
    return r;
}

void ZelvoraForm::OnActionPerformed(const Control&, int actionId) {
    FormManager* formManager = FormManager::Find();
    switch (actionId) {
    case ACTION_SETTINGS:
        if (formManager != nullptr) {
            formManager->SendUserEvent(FormManager::EVENT_SHOW_SETTINGS, nullptr);
        }
        break;
    case ACTION_EXIT:
        // Cancelled before Terminate so that no further tick rebuilds the list while the
        // application shuts down.
        if (refreshTimer != nullptr) {
            refreshTimer->Cancel();
        }
        if (Osp::App::Application* app = Osp::App::Application::GetInstance()) {
            app->Terminate();
        }
        break;
    default: break;
    }
}

void ZelvoraForm::OnChargingStateChanged(bool) {
    // The next tick comes a full period after the charger change.
    if (refreshTimer != nullptr) {
        refreshTimer->Cancel();
    }
    // The old list has to go first: ListingElements overwrites estimateList, and a list still
    // attached would stay on the form with nothing pointing to it.
    DeleteCustomList();
    DisplayOnScreen();
    StartTimer();
}

void ZelvoraForm::OnItemStateChanged(const Control&, int, int, int, ItemStatus) {}

void ZelvoraForm::OnItemStateChanged(const Control&, int, int, ItemStatus) {}

void ZelvoraForm::OnTimerExpired(Osp::Base::Runtime::Timer&) {
    DeleteCustomList();
    DisplayOnScreen();
    // Each expiry arms the next one, so the refresh cycle lasts only as long as this handler ends
    // by starting the timer again.
    StartTimer();
}

void ZelvoraForm::SetColourScheme() {
    if (FormManager* formManager = FormManager::Find()) {
        colourScheme = formManager->GetColour();
    }
    // Reduces whatever was stored to one of the four names GetBitmap can turn into a path; an
    // empty or unknown name becomes Green. Without a form manager the scheme already held goes
    // through the same test.
    if (String::Compare(colourScheme, String(L"Red")) == 0) {
        colourScheme = L"Red";
    } else if (String::Compare(colourScheme, String(L"Blue")) == 0) {
        colourScheme = L"Blue";
    } else if (String::Compare(colourScheme, String(L"Violet")) == 0) {
        colourScheme = L"Violet";
    } else {
        colourScheme = L"Green";
    }
    DeleteCustomList();
    DisplayOnScreen();
    StartTimer();
}

// The order matters: the status code chooses the picture, the level feeds the texts, and the list
// is filled from those texts. Callers remove the previous list beforehand.
void ZelvoraForm::DisplayOnScreen() {
    GetBatteryStatus();
    GetBitmap();
    Calculation();
    ListingElements();
}

void ZelvoraForm::ListingElements() {
    static const Estimate estimates[] = {
        {105, "Talk time", &ZelvoraForm::talkTimeText},   {106, "Recharge time", &ZelvoraForm::rechargeTimeText},
        {107, "Audio play", &ZelvoraForm::audioTimeText}, {108, "Video play", &ZelvoraForm::videoTimeText},
        {109, "Stand by", &ZelvoraForm::standByTimeText}, {110, "Wifi", &ZelvoraForm::wifiTimeText},
    };
    constexpr int count = sizeof(estimates) / sizeof(estimates[0]);

    estimateList = new CustomList();
    int clientHeight = GetClientAreaBounds().height;
    // The list starts at 320 and leaves 70 free below it, hence 390. A client height of 630 gives
    // 240, room for three rows of 80, so the other three have to be scrolled to.
    estimateList->Construct(Rectangle(0, 320, 480, clientHeight - 390), CUSTOM_LIST_STYLE_NORMAL, true);

    CustomListItem* items[count];
    for (int i = 0; i < count; ++i) {
        items[i] = new EstimateItem(itemFormatShare);
        items[i]->Construct(80);
        items[i]->SetItemFormat(*itemFormat);
        items[i]->SetElement(ELEMENT_LABEL, String(estimates[i].label));
        // Reads the text member named by the table from this form, so Calculation must have run
        // before the rows are built.
        items[i]->SetElement(ELEMENT_VALUE, this->*estimates[i].text);
    }
    for (int i = 0; i < count; ++i) {
        estimateList->AddItem(*items[i], estimates[i].itemId);
    }
    AddControl(*estimateList);
    // The picture is painted by OnDraw, not by a control, so a newly decoded bitmap needs this
    // request to appear.
    RequestRedraw(true);
}

// Does nothing when there is no list, which covers the first refresh. The pointer is cleared so
// that a second call cannot remove the same list twice.
void ZelvoraForm::DeleteCustomList() {
    if (estimateList != nullptr) {
        RemoveControl(*estimateList);
        estimateList = nullptr;
    }
}

result ZelvoraForm::StartTimer() {
    if (refreshTimer != nullptr) {
        refreshTimer->Start(REFRESH_PERIOD_MS);
    }
    return E_SUCCESS;
}

void ZelvoraForm::GetBatteryStatus() {
    bool charging = false;
    Osp::System::Battery::GetCurrentLevelInPercentage(batteryLevel);
    Osp::System::Battery::IsCharging(charging);
    // Charging takes precedence over the level. Code 11 is not a multiple of ten, so it cannot be
    // mistaken for a level code. The level has already been read, so the estimates still follow
    // it.
    if (charging) {
        statusCode = 11;
        return;
    }
    // Unsigned distance from each range's lower bound: a negative level
    // wraps to a huge value and so matches no range.
    static const struct {
        int lower;
        std::uint8_t code;
    } ranges[] = {
        {91, 100}, {81, 90}, {71, 80}, {61, 70}, {51, 60}, {41, 50}, {31, 40}, {21, 30}, {11, 20}, {1, 10},
    };
    for (const auto& range : ranges) {
        // Level 55 lies 4 above 51 and gets code 60; against 61 the difference wraps and fails.
        // The ranges do not overlap, so at most one matches. Level 0 and levels above 100 match
        // none, and statusCode keeps its previous value.
        if (static_cast<std::uint32_t>(batteryLevel) - static_cast<std::uint32_t>(range.lower) <= 9u) {
            statusCode = range.code;
        }
    }
}

void ZelvoraForm::GetBitmap() {
    // The form owns each decoded bitmap, so the old one is freed before another takes its place.
    // Setting it to null also means that the early returns below leave no picture rather than a
    // stale one.
    if (batteryBitmap != nullptr) {
        delete batteryBitmap;
        batteryBitmap = nullptr;
    }
    if (imageDecoder == nullptr) {
        return;
    }
    if (statusCode == 11) {
        batteryBitmap = imageDecoder->DecodeN(String(L"/Res/charging.png"), BITMAP_PIXEL_FORMAT_ARGB8888);
        return;
    }
    // Only 10, 20 and so on up to 100 pass, the codes that GetBatteryStatus gives to levels.
    if (statusCode < 10 || statusCode > 100 || statusCode % 10 != 0) {
        return;
    }
    // Green lies in /Res itself as "<code>.png"; the others in a folder of
    // their name as "<code>%.png".
    String code;
    code.Format(16, L"%d", static_cast<int>(statusCode));
    // Code 60 gives /Res/60.png for Green and /Res/Violet/60%.png for Violet. A scheme equals at
    // most one of the four names, so no call decodes twice and loses the first bitmap.
    if (String::Compare(colourScheme, String(L"Green")) == 0) {
        String path(L"/Res/");
        path.Append(code);
        path.Append(L".png");
        batteryBitmap = imageDecoder->DecodeN(path, BITMAP_PIXEL_FORMAT_ARGB8888);
    }
    static const wchar_t* const folders[] = {L"Red", L"Blue", L"Violet"};
    for (const wchar_t* folder : folders) {
        if (String::Compare(colourScheme, String(folder)) == 0) {
            String path(L"/Res/");
            path.Append(folder);
            path.Append(L"/");
            path.Append(code);
            path.Append(L"%.png");
            batteryBitmap = imageDecoder->DecodeN(path, BITMAP_PIXEL_FORMAT_ARGB8888);
        }
    }
}

// Each text depends only on batteryLevel, so these lines may run in any order, but all must follow
// GetBatteryStatus.
void ZelvoraForm::Calculation() {
    talkTimeText = TalkTimeCalc();
    standByTimeText = StandByTimeCalc();
    audioTimeText = AudioTimeCalc();
    videoTimeText = VideoTimeCalc();
    rechargeTimeText = RechargeTimeCalc();
    wifiTimeText = WiFiTimeCalc();
}

String ZelvoraForm::TalkTimeCalc() { return DurationText(Minutes(5, batteryLevel)); }

// A full battery gives 27000 minutes, shown as "450hr 00min": the two-digit format sets a minimum
// width, not a limit.
String ZelvoraForm::StandByTimeCalc() { return DurationText(Minutes(270, batteryLevel)); }

String ZelvoraForm::AudioTimeCalc() { return DurationText(Minutes(18, batteryLevel)); }

String ZelvoraForm::VideoTimeCalc() { return DurationText(Minutes(3, batteryLevel)); }

// Runs opposite to the other estimates: a full battery gives "00hr 00min" and level 50 gives "01hr
// 00min".
String ZelvoraForm::RechargeTimeCalc() { return DurationText(RechargeMinutes(batteryLevel)); }

String ZelvoraForm::WiFiTimeCalc() { return DurationText(Minutes(4, batteryLevel)); }

// 275 minutes split into 4 and 35 and give "04hr 35min". Division truncates toward zero, so a
// negative count keeps its sign in the remainder: -5 gives "00hr -5min".
String ZelvoraForm::DurationText(int minutes) {
    String hours;
    hours.Format(1024, L"%02d", minutes / 60);
    hours.Append(L"hr");
    String rest;
    rest.Format(1024, L"%02d", minutes % 60);
    rest.Append(L"min");
    String text(hours);
    // Character 32 is the space between the hours and the minutes.
    text.Append(static_cast<char>(32));
    text.Append(rest);
    return text;
}
