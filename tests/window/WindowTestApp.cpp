// SPDX-License-Identifier: MIT
#include "WindowTestApp.h"

#include <string>

using namespace Osp::Base;
using namespace Osp::Graphics;
using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

// Static, so a test can read them without holding the application object: WindowLostTest notes
// terminations before a session and expects one more after finish(). The pointer form is set only
// between OnAppInitializing and OnAppTerminating.
WindowTestForm* WindowTestApp::form = nullptr;
int WindowTestApp::terminations = 0;
int WindowTestApp::backgrounds = 0;
int WindowTestApp::foregrounds = 0;

// The rows are given format_ by reference and share it, so the form keeps it as a member and
// deletes it here.
WindowTestForm::~WindowTestForm() { delete format_; }

// Both softkeys and the check button report to this form, so each gets an action id of its own for
// OnActionPerformed to switch on.
result WindowTestForm::OnInitializing() {
    SetTitleText(L"Count 0");
    SetSoftkeyText(SOFTKEY_0, L"Count");
    SetSoftkeyActionId(SOFTKEY_0, ACTION_COUNT);
    AddSoftkeyActionListener(SOFTKEY_0, *this);
    SetSoftkeyText(SOFTKEY_1, L"Exit");
    SetSoftkeyActionId(SOFTKEY_1, ACTION_EXIT);
    AddSoftkeyActionListener(SOFTKEY_1, *this);

    auto* check = new CheckButton();
    check->Construct(Rectangle(kCheck[0], kCheck[1], kCheck[2], kCheck[3]), CHECK_BUTTON_STYLE_MARK,
                     BACKGROUND_STYLE_DEFAULT, false, L"Check me");
    check->SetActionId(ACTION_CHECKED, ACTION_UNCHECKED);
    check->AddActionEventListener(*this);
    AddControl(*check);

    format_ = new CustomListItemFormat();
    format_->Construct();
    // Element id 1 ties this rectangle to the text each row sets with SetElement(1, ...) below.
    format_->AddElement(1, Rectangle(10, 20, 460, 40), 30, Color::COLOR_BLACK, Color::COLOR_BLUE);
    auto* list = new CustomList();
    list->Construct(Rectangle(kList[0], kList[1], kList[2], kList[3]), CUSTOM_LIST_STYLE_NORMAL, true);
    for (int i = 0; i < kRows; ++i) {
        auto* item = new CustomListItem();
        item->Construct(kRowHeight);
        item->SetItemFormat(*format_);
        item->SetElement(1, String(("Row " + std::to_string(i + 1)).c_str()));
        // Item ids start at 500 while labels start at 1: i = 0 gives "Row 1" with id 500.
        list->AddItem(*item, 500 + i);
    }
    list->AddCustomItemEventListener(*this);
    AddControl(*list);
    return E_SUCCESS;
}

void WindowTestForm::OnActionPerformed(const Control&, int actionId) {
    switch (actionId) {
    case ACTION_COUNT:
        // Counted before the title is built, so the first press turns "Count 0" into "Count 1".
        ++counted;
        SetTitleText(String(("Count " + std::to_string(counted)).c_str()));
        RequestRedraw(true);
        break;
    case ACTION_EXIT: Osp::App::Application::GetInstance()->Terminate(); break;
    case ACTION_CHECKED:
    case ACTION_UNCHECKED: ++checks; break;
    }
}

// Both overloads add to rowTaps, whichever the list calls; row and status are not recorded.
void WindowTestForm::OnItemStateChanged(const Control&, int, int, int, ItemStatus) { ++rowTaps; }
void WindowTestForm::OnItemStateChanged(const Control&, int, int, ItemStatus) { ++rowTaps; }

bool WindowTestApp::OnAppInitializing(Osp::App::AppRegistry&) {
    form = new WindowTestForm();
    form->Construct(FORM_STYLE_INDICATOR | FORM_STYLE_TITLE | FORM_STYLE_SOFTKEY_0 | FORM_STYLE_SOFTKEY_1);
    form->SetName(L"window-test");
    Frame* frame = GetAppFrame()->GetFrame();
    frame->AddControl(*form);
    frame->SetCurrentForm(*form);
    return true;
}

bool WindowTestApp::OnAppTerminating(Osp::App::AppRegistry&, bool) {
    // Only drops the pointer; the form was handed to the frame in OnAppInitializing.
    form = nullptr;
    ++terminations;
    return true;
}
