// SPDX-License-Identifier: MIT
#include "OtherForm.h"

#include "TestApp.h"

using namespace Osp::Base;
using namespace Osp::Graphics;
using namespace Osp::Ui::Controls;

namespace {
// Lays out three radio check buttons and turns a pick into the form's title. Button i is given
// action ACTION_PICKED + i, and the handler subtracts ACTION_PICKED to index this array, so the
// names must stay in button order and number kButtons. The softkey only posts a user event to the
// application object, which makes the switch between forms.
const wchar_t* const kNames[] = {L"Red", L"Green", L"Blue"};
}  // namespace

OtherForm::~OtherForm() { delete group_; }

result OtherForm::OnInitializing() {
    SetName(L"Other");
    SetTitleText(L"Pick one");
    SetSoftkeyText(SOFTKEY_0, L"Back");
    SetSoftkeyActionId(SOFTKEY_0, ACTION_BACK);
    AddSoftkeyActionListener(SOFTKEY_0, *this);

    group_ = new RadioGroup();
    group_->Construct();
    for (int i = 0; i < kButtons; ++i) {
        buttons_[i] = new CheckButton();
        // Tops fall at y = 20, 130 and 240, leaving 10 between buttons 100 high.
        buttons_[i]->Construct(Rectangle(10, 20 + 110 * i, 460, 100), CHECK_BUTTON_STYLE_RADIO,
                               BACKGROUND_STYLE_DEFAULT, false, String(kNames[i]), GROUP_STYLE_NONE);
        buttons_[i]->SetActionId(ACTION_PICKED + i, -1);
        buttons_[i]->AddActionEventListener(*this);
        group_->Add(*buttons_[i]);
        AddControl(*buttons_[i]);
    }
    buttons_[1]->SetSelected(true);
    return E_SUCCESS;
}

void OtherForm::OnActionPerformed(const Osp::Ui::Control&, int actionId) {
    if (actionId == ACTION_BACK) {
        if (Osp::App::Application* app = Osp::App::Application::GetInstance())
            app->SendUserEvent(TestApp::EVENT_SHOW_MAIN, nullptr);
    } else if (actionId >= ACTION_PICKED && actionId < ACTION_PICKED + kButtons) {
        String title(L"Picked ");
        title.Append(kNames[actionId - ACTION_PICKED]);
        SetTitleText(title);
        RequestRedraw(true);
    }
}
