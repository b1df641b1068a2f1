// SPDX-License-Identifier: MIT
// The test application object: builds both forms, switches between them on
// application user events and counts its clean ends in the registry.
#pragma once

#include <osp/Osp.h>

#include <string>
#include <vector>

class MainForm;
class OtherForm;

class TestApp : public Osp::App::Application {
public:
    static const Osp::Base::RequestId EVENT_SHOW_MAIN = 100;
    static const Osp::Base::RequestId EVENT_SHOW_OTHER = 101;

    static Osp::App::Application* CreateInstance();
    // What OspMain was given, for the main form to show.
    static std::vector<std::string>& Arguments();

    bool OnAppInitializing(Osp::App::AppRegistry& registry) override;
    bool OnAppTerminating(Osp::App::AppRegistry& registry, bool urgentTermination) override;
    // Said on standard error, for the tests that watch a run from outside.
    void OnForeground() override;
    void OnBackground() override;
    void OnUserEventReceivedN(Osp::Base::RequestId requestId, Osp::Base::Collection::IList* pArgs) override;

private:
    Osp::Ui::Controls::Frame* GetFrame() const;

    MainForm* mainForm_ = nullptr;    // owned by the frame
    OtherForm* otherForm_ = nullptr;  // owned by the frame
};
