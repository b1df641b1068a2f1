#include "StormFixture.h"
#include "HeadlessDevice.h"

#include <cstdlib>
#include <filesystem>

namespace storm {

void StormTest::SetUp()
{
    Live::violations = 0;
    std::string pattern = (std::filesystem::temp_directory_path() / "osp-storm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dataDir = pattern;
}

void StormTest::TearDown()
{
    finish();
    StormApp::onInit = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
}

void StormTest::start(std::function<void(StormApp&)> init)
{
    StormApp::onInit = std::move(init);
    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, dataDir);
    std::string why;
    session = osp::rt::Session::start(std::move(cfg), StormApp::Create, nullptr, &why);
    ASSERT_TRUE(session) << why;
}

void StormTest::finish()
{
    if (session)
        session->finish();
    session.reset();
}

Osp::Ui::Controls::Frame* StormTest::frame()
{
    return Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame();
}

} // namespace storm
