// SPDX-License-Identifier: MIT
#include "CoreFixture.h"
#include "HeadlessDevice.h"

#include <cstdlib>
#include <filesystem>

namespace coretest {

// Gives each test one headless session at a time, with a temporary folder and empty logs. start()
// stores the test's function in TestApp::onInit, which the new application calls while it
// initialises, and TearDown ends the session before it drops the folder.
std::vector<std::string> g_log;
std::function<void(TestApp&)> TestApp::onInit;
std::vector<Osp::System::BatteryLevel> TestApp::levelClasses;

void CoreTest::SetUp() {
    g_log.clear();
    TestApp::levelClasses.clear();
    folder = std::make_unique<osp::test::TempDir>("osp-core");
    dataDir = folder->path();
}

void CoreTest::TearDown() {
    if (session) session->finish();
    session.reset();
    // The stored function often captures the test's locals by reference, so it must not stay
    // behind once they are gone.
    TestApp::onInit = nullptr;
    folder.reset();
}

Osp::Ui::Controls::Form* CoreTest::start_on_form() {
    Osp::Ui::Controls::Form* f = nullptr;
    start([&](TestApp& app) {
        f = new Osp::Ui::Controls::Form();
        f->Construct(0x33);
        app.frame()->AddControl(*f);
        app.frame()->SetCurrentForm(*f);
    });
    return f;
}

void CoreTest::start(std::function<void(TestApp&)> init, int level, bool charging,
                     std::unique_ptr<osp::rt::Display> display) {
    TestApp::onInit = std::move(init);
    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, dataDir, level, charging);
    if (display) cfg.display = std::move(display);
    std::string why;
    session = osp::rt::Session::start(std::move(cfg), TestApp::Create, nullptr, &why);
    ASSERT_TRUE(session) << why;
}

}  // namespace coretest
