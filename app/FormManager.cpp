// SPDX-License-Identifier: MIT
#include "FormManager.h"

#include "SettingsForm.h"
#include "ZelvoraForm.h"

using namespace Osp::Base;
using namespace Osp::Ui::Controls;

namespace {

// Keeps two screens in the application's frame and one colour setting in its registry.
// OnInitializing builds the screens and adds them; OnUserEventReceivedN then brings one to the
// front by request id, and does nothing until both pointers are set. GetColour and SetColour share
// the key below, and the colour member holds the last value read or set.
const wchar_t* const kColourKey = L"GetColour";

}  // namespace

FormManager::FormManager() : statusForm(nullptr), settingsForm(nullptr), appRegistry(nullptr) {}

// The frame owns both screens.
FormManager::~FormManager() = default;

bool FormManager::Initialize() {
    Construct(FORM_STYLE_NORMAL);
    // Find looks the form up by this same text, so the two literals must change together.
    SetName(L"FormManager");
    return true;
}

Frame* FormManager::AppFrame() {
    Osp::App::Application* app = Osp::App::Application::GetInstance();
    if (app == nullptr || app->GetAppFrame() == nullptr) {
        return nullptr;
    }
    return app->GetAppFrame()->GetFrame();
}

FormManager* FormManager::Find() {
    Frame* frame = AppFrame();
    if (frame == nullptr) {
        return nullptr;
    }
    // The cast gives null both for a missing control and for one of another type, so callers need
    // a single check.
    return dynamic_cast<FormManager*>(frame->GetControl(L"FormManager", false));
}

result FormManager::OnInitializing() {
    Frame* frame = AppFrame();
    if (frame == nullptr) {
        return E_INVALID_STATE;
    }
    statusForm = new ZelvoraForm();
    result r = statusForm->Construct();
    if (r != E_SUCCESS) {
        // Never added, so nothing else would ever free it.
        delete statusForm;
        statusForm = nullptr;
        // Returning here leaves settingsForm null as well, and the event handler then ignores
        // every request.
        return r;
    }
    frame->AddControl(*statusForm);
    settingsForm = new SettingsForm();
    settingsForm->Initialize();
    frame->AddControl(*settingsForm);
    return E_SUCCESS;
}

void FormManager::OnUserEventReceivedN(RequestId requestId, Osp::Base::Collection::IList*) {
    Frame* frame = AppFrame();
    // Without both screens (the status form failed to build) there is
    // nothing to show.
    if (frame == nullptr || statusForm == nullptr || settingsForm == nullptr) {
        return;
    }
    switch (requestId) {
    case EVENT_SHOW_STATUS:
        frame->SetCurrentForm(*statusForm);
        // Runs on each switch to the status screen and before the redraw, so that the redraw comes
        // after whatever it changes.
        statusForm->SetColourScheme();
        frame->RequestRedraw(true);
        break;
    case EVENT_SHOW_SETTINGS:
        frame->SetCurrentForm(*settingsForm);
        frame->RequestRedraw(true);
        break;
    default: break;
    }
}

String FormManager::GetColour() {
    String value;
    String key(kColourKey);
    Osp::App::Application* app = Osp::App::Application::GetInstance();
    appRegistry = app != nullptr ? app->GetAppRegistry() : nullptr;
    if (appRegistry != nullptr) {
        appRegistry->Get(key, value);
    }
    // Assigned even when there is no registry: value is then still empty, and it replaces a colour
    // set earlier.
    colour = value;
    return colour;
}

void FormManager::SetColour(String name) {
    // Taken before the registry lookup, so the member changes even when nothing can be stored.
    colour = name;
    Osp::App::Application* app = Osp::App::Application::GetInstance();
    appRegistry = app != nullptr ? app->GetAppRegistry() : nullptr;
    if (appRegistry == nullptr) {
        return;
    }
    String key(kColourKey);
    // Set changes only a key that exists. The first colour ever stored gets E_KEY_NOT_FOUND and
    // goes through Add; later ones are replaced by Set alone.
    if (appRegistry->Set(key, colour) == E_KEY_NOT_FOUND) {
        appRegistry->Add(key, colour);
    }
    appRegistry->Save();
}
