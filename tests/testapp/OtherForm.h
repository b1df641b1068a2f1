// SPDX-License-Identifier: MIT
// The test application's second form (style 19): three radio check buttons
// whose pick shows in the title, and a softkey back to the main form.
#pragma once

#include <osp/Osp.h>

class OtherForm : public Osp::Ui::Controls::Form, public Osp::Ui::IActionEventListener {
public:
    static const int ACTION_BACK = 1;
    static const int ACTION_PICKED = 10;  // + the button's index

    OtherForm() = default;
    ~OtherForm() override;

    Osp::Base::result OnInitializing() override;
    void OnActionPerformed(const Osp::Ui::Control& source, int actionId) override;

private:
    static const int kButtons = 3;
    Osp::Ui::Controls::CheckButton* buttons_[kButtons] = {};  // owned by the form
    Osp::Ui::Controls::RadioGroup* group_ = nullptr;          // not added to the form; ours
};
