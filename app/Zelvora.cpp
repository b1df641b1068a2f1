// SPDX-License-Identifier: MIT
#include "Zelvora.h"

#include "FormManager.h"

#include <osp/Controls.h>

// Starts the application: a factory function makes the instance, and OnAppInitializing puts a form
// manager in the frame and asks it for the status screen. The other callbacks do nothing.
Osp::App::Application* Zelvora::CreateInstance() { return new Zelvora(); }

Zelvora::Zelvora() : formManager(nullptr) {}

Zelvora::~Zelvora() = default;

bool Zelvora::OnAppInitializing(Osp::App::AppRegistry&) {
    Osp::Ui::Controls::Frame* frame = GetAppFrame() != nullptr ? GetAppFrame()->GetFrame() : nullptr;
    if (frame == nullptr) {
        return true;
    }
    formManager = new FormManager();
    formManager->Initialize();
    frame->AddControl(*formManager);
    // Sent after AddControl, because the handler drops the request while either screen is missing.
    formManager->SendUserEvent(FormManager::EVENT_SHOW_STATUS, nullptr);
    return true;
}

bool Zelvora::OnAppTerminating(Osp::App::AppRegistry&, bool) { return true; }

void Zelvora::OnForeground() {}

void Zelvora::OnBackground() {}

void Zelvora::OnLowMemory() {}

void Zelvora::OnBatteryLevelChanged(Osp::System::BatteryLevel) {}

void Zelvora::OnScreenOn() {}

void Zelvora::OnScreenOff() {}
