// SPDX-License-Identifier: MIT
// The status screen: battery picture, six estimates, two softkeys.
#pragma once

#include <osp/Base.h>
#include <osp/Controls.h>
#include <osp/Graphics.h>
#include <osp/Media.h>
#include <osp/Runtime.h>
#include <osp/System.h>
#include <osp/Ui.h>

#include <cstdint>
#include <memory>

class ZelvoraForm : public Osp::Ui::Controls::Form,
                    public Osp::Ui::IActionEventListener,
                    public Osp::System::IChargingEventListener,
                    public Osp::Base::Runtime::ITimerEventListener,
                    public Osp::Ui::ICustomItemEventListener {
public:
    static constexpr int ACTION_SETTINGS = 101;
    static constexpr int ACTION_EXIT = 102;
    static constexpr int ELEMENT_LABEL = 103;
    static constexpr int ELEMENT_VALUE = 111;
    static constexpr int REFRESH_PERIOD_MS = 5000;

    ZelvoraForm();
    ~ZelvoraForm() override;

    Osp::Base::result Construct();

    Osp::Base::result OnInitializing() override;
    Osp::Base::result OnDraw() override;
    void OnActionPerformed(const Osp::Ui::Control& source, int actionId) override;
    void OnChargingStateChanged(bool charging) override;
    void OnItemStateChanged(const Osp::Ui::Control& source, int index, int itemId, int elementId,
                            Osp::Ui::ItemStatus status) override;
    void OnItemStateChanged(const Osp::Ui::Control& source, int index, int itemId, Osp::Ui::ItemStatus status) override;
    void OnTimerExpired(Osp::Base::Runtime::Timer& timer) override;

    // Re-reads the stored scheme and refreshes; the form manager calls it
    // each time it shows this form.
    void SetColourScheme();

    void DisplayOnScreen();
    void ListingElements();
    void DeleteCustomList();
    Osp::Base::result StartTimer();

    // The battery status model.
    void GetBatteryStatus();
    void GetBitmap();
    void Calculation();
    Osp::Base::String TalkTimeCalc();
    Osp::Base::String StandByTimeCalc();
    Osp::Base::String AudioTimeCalc();
    Osp::Base::String VideoTimeCalc();
    Osp::Base::String RechargeTimeCalc();
    Osp::Base::String WiFiTimeCalc();

    std::uint8_t GetStatusCode() const { return statusCode; }
    int GetBatteryLevel() const { return batteryLevel; }
    const Osp::Base::String& GetColourScheme() const { return colourScheme; }

private:
    static Osp::Base::String DurationText(int minutes);

    Osp::Media::Image* imageDecoder;
    Osp::Graphics::Bitmap* batteryBitmap;
    std::uint8_t statusCode;
    int batteryLevel;
    Osp::Ui::Controls::CustomListItemFormat* itemFormat;
    // The form's share of itemFormat; every row built from it holds another
    // (EstimateItem), so the format goes only after the form and every list
    // using it are gone, whatever the platform does with its data.
    std::shared_ptr<Osp::Ui::Controls::CustomListItemFormat> itemFormatShare;
    Osp::Ui::Controls::CustomList* estimateList;
    Osp::Base::String talkTimeText;
    Osp::Base::String standByTimeText;
    Osp::Base::String audioTimeText;
    Osp::Base::String videoTimeText;
    Osp::Base::String rechargeTimeText;
    Osp::Base::String wifiTimeText;
    Osp::Base::Runtime::Timer* refreshTimer;
    Osp::Base::String colourScheme;
    Osp::System::PowerManager powerManager;
};
