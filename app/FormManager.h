// SPDX-License-Identifier: MIT
// The invisible form that owns both screens, switches between them on user
// events and keeps the colour scheme in the application registry.
#pragma once

#include <osp/App.h>
#include <osp/Base.h>
#include <osp/Collection.h>
#include <osp/Controls.h>

class ZelvoraForm;
class SettingsForm;

class FormManager : public Osp::Ui::Controls::Form {
public:
    static constexpr Osp::Base::RequestId EVENT_SHOW_STATUS = 100;
    static constexpr Osp::Base::RequestId EVENT_SHOW_SETTINGS = 101;

    FormManager();
    ~FormManager() override;

    Osp::Base::result OnInitializing() override;
    void OnUserEventReceivedN(Osp::Base::RequestId requestId, Osp::Base::Collection::IList* args) override;

    bool Initialize();
    Osp::Base::String GetColour();
    void SetColour(Osp::Base::String name);

    // The form manager in the application's frame, looked up afresh; null
    // when there is no frame or no such control.
    static FormManager* Find();
    // The frame that holds the application's forms, or null.
    static Osp::Ui::Controls::Frame* AppFrame();

private:
    ZelvoraForm* statusForm;
    SettingsForm* settingsForm;
    Osp::App::AppRegistry* appRegistry;
    Osp::Base::String colour;
};
