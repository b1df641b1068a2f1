// SPDX-License-Identifier: MIT
#include "SettingsForm.h"

#include "FormManager.h"

#include <osp/Collection.h>

using namespace Osp::Base;
using namespace Osp::Graphics;
using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

// Lets the user pick one of four colour schemes and hands the pick to the form manager on Save.
// OnInitializing builds the radio buttons, groups them and selects the one matching the manager's
// colour. OnActionPerformed ignores every action but Save, then stores the selected name in the
// manager and sends the event that leads back to the status screen. Both find the manager afresh
// and cope with its absence.
SettingsForm::SettingsForm()
    : radioGroup(nullptr), redButton(nullptr), blueButton(nullptr), greenButton(nullptr), violetButton(nullptr) {}

// The buttons belong to the form; the group was never added to it, and the
// buttons unlink from it, so it can go first.
SettingsForm::~SettingsForm() {
    delete radioGroup;
    radioGroup = nullptr;
}

result SettingsForm::Initialize() {
    result r = Construct(FORM_STYLE_INDICATOR | FORM_STYLE_TITLE | FORM_STYLE_SOFTKEY_0);
    SetName(L"SettingsForm");
    SetTitleText(L"Settings", ALIGNMENT_CENTER);
    return r;
}

result SettingsForm::OnInitializing() {
    SetSoftkeyText(SOFTKEY_0, String("Save"));
    SetSoftkeyActionId(SOFTKEY_0, ACTION_SAVE);
    AddSoftkeyActionListener(SOFTKEY_0, *this);

    struct Choice {
        CheckButton*& button;
        int y;
        const char* name;
        int checkedId;
    };
    // Each row holds a reference to the member pointer, so the creation loop below fills redButton
    // and the others themselves, not copies.
    Choice choices[] = {
        {redButton, 50, "Red", 101},
        {blueButton, 150, "Blue", 103},
        {greenButton, 250, "Green", 105},
        {violetButton, 350, "Violet", 107},
    };
    for (Choice& c : choices) {
        c.button = new CheckButton();
        c.button->Construct(Rectangle(10, c.y, 460, 100), CHECK_BUTTON_STYLE_RADIO, BACKGROUND_STYLE_DEFAULT, false,
                            String(c.name), GROUP_STYLE_NONE);
    }
    for (Choice& c : choices) {
        // Red gets 101 when checked and 102 when unchecked, Blue 103 and 104, up to 108 for
        // Violet. None equals ACTION_SAVE (100), so a tap on a button stores nothing.
        c.button->SetActionId(c.checkedId, c.checkedId + 1, -1);
    }
    for (Choice& c : choices) {
        c.button->AddActionEventListener(*this);
    }
    radioGroup = new RadioGroup();
    radioGroup->Construct();
    for (Choice& c : choices) {
        radioGroup->Add(*c.button);
    }
    for (Choice& c : choices) {
        AddControl(*c.button);
    }

    if (FormManager* formManager = FormManager::Find()) {
        colour = formManager->GetColour();
    }
    // Green stays picked when the colour matches no name exactly, such as an empty one or "BLUE".
    CheckButton* picked = greenButton;
    for (Choice& c : choices) {
        if (String::Compare(colour, String(c.name)) == 0) {
            picked = c.button;
            break;
        }
    }
    picked->SetSelected(true);
    return E_SUCCESS;
}

void SettingsForm::OnActionPerformed(const Control&, int actionId) {
    FormManager* formManager = FormManager::Find();
    if (actionId != ACTION_SAVE || formManager == nullptr) {
        return;
    }
    const struct {
        CheckButton* button;
        const char* name;
    } choices[] = {
        {redButton, "Red"},
        {blueButton, "Blue"},
        {greenButton, "Green"},
        {violetButton, "Violet"},
    };
    for (const auto& c : choices) {
        if (c.button == nullptr || !c.button->IsSelected()) {
            continue;
        }
        // The runtime frees the list with its element once delivered.
        auto* args = new Collection::ArrayList();
        args->Add(new String(c.name));
        colour = String(c.name);
        // The colour must be set before the event goes out, because the status screen reads it
        // back from the manager when it is shown.
        formManager->SetColour(colour);
        formManager->SendUserEvent(FormManager::EVENT_SHOW_STATUS, args);
    }
}
