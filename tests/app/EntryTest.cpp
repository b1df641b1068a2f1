// SPDX-License-Identifier: MIT
// OspMain as the launcher calls it: through Execute, with a driver standing
// in for the user.
#include "ZelvoraForm.h"
#include "HeadlessDevice.h"
#include "ZelvoraSession.h"

#include <osp/App.h>

// Checks the program's entry point by calling OspMain directly and looking at its return value.
// For a normal run the test first sets a device whose driver acts on the session while OspMain is
// executing, and leaves its findings in captured locals. The failure case instead starts the
// fixture's own application first.
extern "C" int OspMain(int argc, char* argv[]);

namespace {

osp::rt::DeviceConfig Device(const std::string& dataDir, std::function<void(osp::rt::Session&)> driver) {
    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, ZELVORA_RES_DIR, 17);
    cfg.driver = std::move(driver);
    return cfg;
}

}  // namespace

TEST_F(ZelvoraSession, OspMainWithoutArgumentsRunsTheApplication) {
    std::string current;
    osp::rt::set_device(Device(dataDir, [&](osp::rt::Session& s) {
        current = nlohmann::json::parse(s.describe())["current"].get<std::string>();
    }));
    EXPECT_EQ(OspMain(0, nullptr), 0);
    EXPECT_EQ(current, "Zelvora");
}

TEST_F(ZelvoraSession, OspMainEndsOnExit) {
    bool endedByExit = false;
    osp::rt::set_device(Device(dataDir, [&](osp::rt::Session& s) {
        // Passes two refresh periods of 5000 ms, so Exit is pressed in the middle of the third.
        s.advance(12000);
        s.press_softkey(1);
        endedByExit = !s.running();
    }));
    char arg0[] = "libZelvora.so";
    char arg1[] = "--anything";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(OspMain(2, argv), 0);
    EXPECT_TRUE(endedByExit);
}

TEST_F(ZelvoraSession, OspMainReturnsTheLowBitsOfAFailedExecute) {
    Start();
    // A second application cannot start while one runs.
    char arg0[] = "libZelvora.so";
    char* argv[] = {arg0, nullptr};
    // Only the low 16 bits of the error code are expected back. The application already running
    // must survive the refused start.
    EXPECT_EQ(OspMain(1, argv), static_cast<int>(Osp::Base::E_INVALID_STATE & 0xFFFFu));
    EXPECT_TRUE(session->running());
}
