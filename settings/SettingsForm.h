// SPDX-License-Identifier: MIT
// The settings screen: four radio buttons for the colour scheme and Save.
#pragma once

#include <osp/Base.h>
#include <osp/Controls.h>
#include <osp/Ui.h>

// Keeps the radio buttons and the last saved colour of the settings screen between showings, and
// listens for its own softkey and button actions.
class SettingsForm : public Osp::Ui::Controls::Form, public Osp::Ui::IActionEventListener {
public:
    static constexpr int ACTION_SAVE = 100;

    SettingsForm();
    ~SettingsForm() override;

    Osp::Base::result Initialize();
    Osp::Base::result OnInitializing() override;
    void OnActionPerformed(const Osp::Ui::Control& source, int actionId) override;

    const Osp::Base::String& GetSavedColour() const { return colour; }

private:
    Osp::Ui::Controls::RadioGroup* radioGroup;
    Osp::Ui::Controls::CheckButton* redButton;
    Osp::Ui::Controls::CheckButton* blueButton;
    Osp::Ui::Controls::CheckButton* greenButton;
    Osp::Ui::Controls::CheckButton* violetButton;
    // Read from the form manager at initialisation and replaced only by Save, so a button picked
    // but not saved does not show here.
    Osp::Base::String colour;
};
