// SPDX-License-Identifier: MIT
// The test application's first form (style 51): a picture from /Res/, a
// list of what the application knows, a ticking timer and two softkeys.
#pragma once

#include <osp/Osp.h>

class MainForm : public Osp::Ui::Controls::Form,
                 public Osp::Ui::IActionEventListener,
                 public Osp::Base::Runtime::ITimerEventListener,
                 public Osp::System::IChargingEventListener {
public:
    static const Osp::Base::RequestId EVENT_TICK = 200;       // args: "tick", count
    static const Osp::Base::RequestId EVENT_ARGUMENTS = 300;  // args: the command line
    static const int TICK_MS = 1000;
    static const int ACTION_OTHER = 1;
    static const int ACTION_EXIT = 2;

    explicit MainForm(int endedBefore);
    ~MainForm() override;

    Osp::Base::result OnInitializing() override;
    Osp::Base::result OnDraw() override;
    void OnUserEventReceivedN(Osp::Base::RequestId requestId, Osp::Base::Collection::IList* pArgs) override;
    void OnActionPerformed(const Osp::Ui::Control& source, int actionId) override;
    void OnTimerExpired(Osp::Base::Runtime::Timer& timer) override;
    void OnChargingStateChanged(bool charging) override;

private:
    void Refresh();
    void AddRow(int id, const wchar_t* label, const Osp::Base::String& value);

    int endedBefore_;
    int ticksSent_ = 0;
    int ticksSeen_ = 0;
    int chargerEvents_ = 0;
    Osp::Base::String arguments_;
    Osp::Base::Runtime::Timer* timer_ = nullptr;
    Osp::Graphics::Bitmap* dot_ = nullptr;
    Osp::Ui::Controls::CustomList* list_ = nullptr;  // owned by the form
    Osp::Ui::Controls::CustomListItemFormat* format_ = nullptr;
};
