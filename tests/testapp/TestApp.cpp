// SPDX-License-Identifier: MIT
#include "TestApp.h"

#include "MainForm.h"
#include "OtherForm.h"

#include <cstdio>
#include <cstdlib>

using namespace Osp::Base;

namespace {
// Start-up reads how often earlier runs ended cleanly, hands that count to the main form, gives
// both forms to the frame and makes the main one current. From then on the forms ask for a switch
// by user event, and the handler here changes the frame's current form. Termination raises the
// stored count by one, so a run that never gets there leaves it as it was.
const wchar_t* const kEndedKey = L"ended";

// A failed read counts as 0, as does text that atoi finds no number in.
int ReadEnded(const Osp::App::AppRegistry& registry) {
    String value;
    if (registry.Get(String(kEndedKey), value) != E_SUCCESS) return 0;
    return std::atoi(value.ToUtf8().c_str());
}
}  // namespace

Osp::App::Application* TestApp::CreateInstance() { return new TestApp(); }

// Built at the first call, so OspMain can fill it before the application object exists.
std::vector<std::string>& TestApp::Arguments() {
    static std::vector<std::string> args;
    return args;
}

Osp::Ui::Controls::Frame* TestApp::GetFrame() const {
    Osp::App::AppFrame* appFrame = GetAppFrame();
    return appFrame ? appFrame->GetFrame() : nullptr;
}

bool TestApp::OnAppInitializing(Osp::App::AppRegistry& registry) {
    Osp::Ui::Controls::Frame* frame = GetFrame();
    if (!frame) return false;
    mainForm_ = new MainForm(ReadEnded(registry));
    if (mainForm_->Construct(0x33) != E_SUCCESS) {  // indicator, title, softkeys 0 and 1
        delete mainForm_;
        return false;
    }
    // From here the frame owns the form; before this, a failed Construct has to delete it by hand.
    frame->AddControl(*mainForm_);
    otherForm_ = new OtherForm();
    if (otherForm_->Construct(0x13) != E_SUCCESS) {  // indicator, title, softkey 0
        delete otherForm_;
        return false;
    }
    frame->AddControl(*otherForm_);
    frame->SetCurrentForm(*mainForm_);
    Osp::System::PowerManager::SetChargingEventListener(*mainForm_);

    // The command line travels as a user event's argument list.
    auto* args = new Collection::ArrayList();
    args->Construct(int(Arguments().size()));
    for (const std::string& a : Arguments()) args->Add(new String(a.c_str()));
    mainForm_->SendUserEvent(MainForm::EVENT_ARGUMENTS, args);
    return true;
}

bool TestApp::OnAppTerminating(Osp::App::AppRegistry& registry, bool) {
    // Proves a clean end: the count survives into the next run.
    String value;
    value.Format(32, L"%d", ReadEnded(registry) + 1);
    // Set updates an existing entry; when it fails, as with no entry yet, Add creates it. A stored
    // "4" becomes "5".
    if (registry.Set(String(kEndedKey), value) != E_SUCCESS) registry.Add(String(kEndedKey), value);
    registry.Save();
    return true;
}

void TestApp::OnUserEventReceivedN(RequestId requestId, Collection::IList*) {
    Osp::Ui::Controls::Frame* frame = GetFrame();
    if (!frame) return;
    if (requestId == EVENT_SHOW_MAIN && mainForm_) {
        frame->SetCurrentForm(*mainForm_);
        mainForm_->RequestRedraw(true);
    } else if (requestId == EVENT_SHOW_OTHER && otherForm_) {
        frame->SetCurrentForm(*otherForm_);
        otherForm_->RequestRedraw(true);
    }
}

void TestApp::OnForeground() { std::fprintf(stderr, "testapp: back in the foreground\n"); }

void TestApp::OnBackground() { std::fprintf(stderr, "testapp: went to the background\n"); }
