// SPDX-License-Identifier: MIT
// The application object: creates the form manager and shows the status screen.
#pragma once

#include <osp/App.h>
#include <osp/System.h>

class FormManager;

class Zelvora : public Osp::App::Application, public Osp::System::IScreenEventListener {
public:
    static Osp::App::Application* CreateInstance();

    Zelvora();
    ~Zelvora() override;

    bool OnAppInitializing(Osp::App::AppRegistry& appRegistry) override;
    bool OnAppTerminating(Osp::App::AppRegistry& appRegistry, bool urgentTermination = false) override;
    void OnForeground() override;
    void OnBackground() override;
    void OnLowMemory() override;
    void OnBatteryLevelChanged(Osp::System::BatteryLevel batteryLevel) override;
    void OnScreenOn() override;
    void OnScreenOff() override;

private:
    FormManager* formManager;  // owned by the frame once added
};
