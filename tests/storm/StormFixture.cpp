// SPDX-License-Identifier: MIT
#include "StormFixture.h"
#include "HeadlessDevice.h"

#include <cstdlib>
#include <filesystem>

namespace storm {

void StormTest::SetUp() {
    // The count is static, so violations from an earlier test would otherwise carry over.
    Live::violations = 0;
    folder = std::make_unique<osp::test::TempDir>("osp-storm");
    dataDir = folder->path();
}

void StormTest::TearDown() {
    // Ends the session while its data folder still exists; after a test's own finish() the session
    // is null and this does nothing.
    finish();
    StormApp::onInit = nullptr;
    folder.reset();
}

void StormTest::start(std::function<void(StormApp&)> init) {
    // Must be set before the session starts, since OnAppInitializing calls it during start-up.
    StormApp::onInit = std::move(init);
    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, dataDir);
    std::string why;
    session = osp::rt::Session::start(std::move(cfg), StormApp::Create, nullptr, &why);
    ASSERT_TRUE(session) << why;
}

void StormTest::finish() {
    if (session) session->finish();
    session.reset();
}

Osp::Ui::Controls::Frame* StormTest::frame() { return Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame(); }

}  // namespace storm
