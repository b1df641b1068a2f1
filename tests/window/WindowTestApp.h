// SPDX-License-Identifier: MIT
// A tiny application for the window display's tests and harness: one form
// with two softkeys, a check button and a list taller than its bounds. It
// counts what it is told; softkey 1 ends it.
#pragma once

#include <osp/Osp.h>

class WindowTestForm : public Osp::Ui::Controls::Form,
                       public Osp::Ui::IActionEventListener,
                       public Osp::Ui::ICustomItemEventListener {
public:
    static const int ACTION_COUNT = 1;
    static const int ACTION_EXIT = 2;
    static const int ACTION_CHECKED = 10;
    static const int ACTION_UNCHECKED = 11;
    // Client-area bounds, for tests that aim at them.
    static constexpr int kCheck[4] = {10, 10, 460, 100};
    static constexpr int kList[4] = {0, 200, 480, 320};
    static const int kRows = 12;
    static const int kRowHeight = 80;

    ~WindowTestForm() override;
    Osp::Base::result OnInitializing() override;
    void OnActionPerformed(const Osp::Ui::Control& source, int actionId) override;
    void OnItemStateChanged(const Osp::Ui::Control&, int, int itemId, int, Osp::Ui::ItemStatus) override;
    void OnItemStateChanged(const Osp::Ui::Control&, int, int itemId, Osp::Ui::ItemStatus) override;

    int counted = 0;  // softkey 0 presses
    int checks = 0;   // check button reports
    int rowTaps = 0;  // list row taps

private:
    Osp::Ui::Controls::CustomListItemFormat* format_ = nullptr;
};

class WindowTestApp : public Osp::App::Application {
public:
    static Osp::App::Application* Create() { return new WindowTestApp(); }
    // The running application's form (null before it starts and after it ends).
    static WindowTestForm* form;
    // Times OnAppTerminating, OnBackground and OnForeground ran.
    static int terminations, backgrounds, foregrounds;

    bool OnAppInitializing(Osp::App::AppRegistry&) override;
    bool OnAppTerminating(Osp::App::AppRegistry&, bool) override;
    void OnBackground() override { ++backgrounds; }
    void OnForeground() override { ++foregrounds; }
};
