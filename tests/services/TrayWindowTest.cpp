// Activating the tray item hides the window and shows it again, on a
// private Xvfb; the menu's Show brings a hidden window back.
#include "ServiceSession.h"
#include "StderrCapture.h"

#include "XServer.h"
#include "display/window/WindowDisplay.h"

namespace {

class TrayWindow : public ServiceSession {
protected:
    static void SetUpTestSuite() { server_ = XServer::start(1280, 1024, &why_).release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "no X server: " << why_;
        ServiceSession::SetUp();
        if (IsSkipped()) return;
        desktop->serve_watcher();
    }
    void Activate(const std::string& item) {
        sd_bus_message* m = desktop->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                          "ii", 0, 0);
        EXPECT_TRUE(m && !sd_bus_message_is_method_error(m, nullptr));
        sd_bus_message_unref(m);
    }
    // Put away in the tray, the window is made anew: its X id now.
    bool viewable(const osp::rt::WindowDisplay* window) const { return server_->viewable(window->native_window()); }
    // A window for Start, and its X id.
    std::unique_ptr<osp::rt::Display> Window(unsigned long& wid) {
        osp::rt::WindowOptions options;
        options.title = "Zelvora";
        options.scale = 0.5;
        std::string why;
        auto window = osp::rt::WindowDisplay::open(options, &why);
        EXPECT_TRUE(window) << why;
        wid = window ? window->native_window() : 0;
        EXPECT_NE(wid, 0u) << "SDL chose a video driver other than X11";
        return window;
    }
    static XServer* server_;
    static std::string why_;
};
XServer* TrayWindow::server_ = nullptr;
std::string TrayWindow::why_;

TEST_F(TrayWindow, ActivatingTheItemHidesAndShowsTheWindow) {
    osp::rt::WindowOptions options;
    options.title = "Zelvora";
    options.scale = 0.5;
    std::string why;
    auto window = osp::rt::WindowDisplay::open(options, &why);
    ASSERT_TRUE(window) << why;
    ASSERT_NE(window->native_window(), 0u) << "SDL chose a video driver other than X11";
    const osp::rt::WindowDisplay* shown = window.get();
    Start(70, false, std::move(window));
    const std::string item = Item();
    ASSERT_FALSE(item.empty());
    ASSERT_TRUE(desktop->wait_for([&] { return viewable(shown); })) << "the window never showed";

    Activate(item);
    EXPECT_TRUE(desktop->wait_for([&] { return !viewable(shown); })) << "still shown";
    Activate(item);
    EXPECT_TRUE(desktop->wait_for([&] { return viewable(shown); })) << "not shown again";

    Activate(item);
    ASSERT_TRUE(desktop->wait_for([&] { return !viewable(shown); }));
    sd_bus_message* m =
        desktop->call(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 1, "clicked", "i", 0, 0u);
    sd_bus_message_unref(m);
    EXPECT_TRUE(desktop->wait_for([&] { return viewable(shown); })) << "Show did not show it";
    EXPECT_TRUE(session->running());
}

TEST_F(TrayWindow, StartedInTheTrayTheWindowWaitsHiddenUntilActivated) {
    startInTray = true;
    unsigned long wid = 0;
    auto window = Window(wid);
    ASSERT_TRUE(window && wid);
    const auto* shown = static_cast<const osp::rt::WindowDisplay*>(window.get());
    Start(70, false, std::move(window));
    const std::string item = Item();
    ASSERT_FALSE(item.empty());
    EXPECT_TRUE(desktop->wait_for([&] { return !viewable(shown); })) << "--tray left the window shown";
    Activate(item);
    EXPECT_TRUE(desktop->wait_for([&] { return viewable(shown); }));
}

TEST_F(TrayWindow, StartedInTheTrayWithoutATrayTheWindowStays) {
    desktop = std::make_unique<Desktop>([this] {
        if (session && session->running()) session->advance(5);
    });  // no watcher on this bus
    startInTray = true;
    unsigned long wid = 0;
    auto window = Window(wid);
    ASSERT_TRUE(window && wid);
    osp::test::StderrCapture captured;
    Start(70, false, std::move(window));
    // The watcher's absence has been heard.
    ASSERT_TRUE(desktop->wait_for([&] { return captured.has("no StatusNotifierWatcher"); })) << captured.text();
    Settle();
    EXPECT_TRUE(server_->viewable(wid)) << "hidden with nothing to show it";
}

} // namespace
