// SPDX-License-Identifier: MIT
// Activating the tray item hides the window and shows it again, on a
// private Xvfb; the menu's Show brings a hidden window back; closing the
// window hides it while a tray holds the icon, and ends it without one.
#include "OnXvfb.h"
#include "ServiceSession.h"
#include "StderrCapture.h"

#include "display/window/WindowDisplay.h"
#include "display/window/WindowWhenShown.h"

namespace {

class TrayWindow : public OnXvfb<ServiceSession> {
protected:
    void SetUp() override {
        OnXvfb::SetUp();
        if (IsSkipped()) return;
        desktop->serve_watcher();
    }
    void Activate(const std::string& item) {
        sd_bus_message* m =
            desktop->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", 0, 0);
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
    // Starts on a window of its own, in shown (for viewable).
    void StartOnWindow(const osp::rt::WindowDisplay*& shown) {
        unsigned long wid = 0;
        auto window = Window(wid);
        ASSERT_TRUE(window && wid);
        shown = static_cast<const osp::rt::WindowDisplay*>(window.get());
        Start(70, false, std::move(window));
    }
};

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
    const osp::rt::WindowDisplay* shown = nullptr;
    StartOnWindow(shown);
    if (HasFatalFailure()) return;
    const std::string item = Item();
    ASSERT_FALSE(item.empty());
    EXPECT_TRUE(desktop->wait_for([&] { return !viewable(shown); })) << "--tray left the window shown";
    Activate(item);
    EXPECT_TRUE(desktop->wait_for([&] { return viewable(shown); }));
}

// The tray start's window (made when shown): the title bar's close puts it
// away as the tray does, and it lets go of the window; shown again, a new
// one is made and drawn.
TEST_F(TrayWindow, StartedInTheTrayTheWindowIsMadeWhenShownAndLetGoWhenClosed) {
    startInTray = true;
    osp::rt::WindowOptions options;
    options.title = "Zelvora";
    options.scale = 0.5;
    std::string why;
    auto made = osp::rt::WindowWhenShown::make(options, osp::rt::WindowModule::default_path(), &why);
    ASSERT_TRUE(made) << why;
    const osp::rt::WindowWhenShown* display = made.get();
    Start(70, false, std::move(made));
    const std::string item = Item();
    ASSERT_FALSE(item.empty());
    Settle();
    EXPECT_EQ(display->window(), nullptr) << "made before it was shown";
    EXPECT_FALSE(display->watched()) << "frames drawn for nobody";

    auto window = [&] { return static_cast<const osp::rt::WindowDisplay*>(display->window()); };
    for (long n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        Activate(item);
        ASSERT_TRUE(desktop->wait_for([&] { return window() && viewable(window()) && window()->draws() > 1; }))
            << "not shown and drawn";
        EXPECT_EQ(display->made(), n);
        server_->request_close(window()->native_window());
        ASSERT_TRUE(desktop->wait_for([&] { return display->window() == nullptr; })) << "closed, it kept its window";
        EXPECT_FALSE(display->module_loaded());
        EXPECT_TRUE(session->running());
    }
    EXPECT_EQ(desktop->menu_labels(item).at(0), "Show");
}

TEST_F(TrayWindow, ClosingTheWindowHidesItWhileATrayHoldsTheIconAndTheFirstItemSaysShowOrHide) {
    const osp::rt::WindowDisplay* shown = nullptr;
    StartOnWindow(shown);
    if (HasFatalFailure()) return;
    const std::string item = Item();
    ASSERT_FALSE(item.empty());
    ASSERT_TRUE(desktop->wait_for([&] { return viewable(shown); }));
    EXPECT_EQ(desktop->menu_labels(item), (std::vector<std::string>{"Hide", "Settings", "History", "Quit"}));

    server_->request_close(shown->native_window());  // the title bar's close button
    ASSERT_TRUE(desktop->wait_for([&] { return !viewable(shown); })) << "not hidden";
    Settle();
    EXPECT_TRUE(session->running()) << "closing ended it although the tray holds the icon";
    EXPECT_EQ(desktop->menu_labels(item).at(0), "Show");
    Activate(item);
    ASSERT_TRUE(desktop->wait_for([&] { return viewable(shown); }));
    EXPECT_EQ(desktop->menu_labels(item).at(0), "Hide");

    // The first item hides as it says, then Quit ends.
    sd_bus_message_unref(
        desktop->call(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 1, "clicked", "i", 0, 0u));
    EXPECT_TRUE(desktop->wait_for([&] { return !viewable(shown); })) << "Hide did not hide it";
    sd_bus_message_unref(
        desktop->call(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 4, "clicked", "i", 0, 0u));
    EXPECT_TRUE(desktop->wait_for([&] { return !session->running(); })) << "Quit did not end it";
}

TEST_F(TrayWindow, WithoutATrayClosingTheWindowEndsIt) {
    desktop = std::make_unique<Desktop>([this] {
        if (session && session->running()) session->advance(5);
    });  // no watcher on this bus
    const osp::rt::WindowDisplay* shown = nullptr;
    StartOnWindow(shown);
    if (HasFatalFailure()) return;
    Settle();
    ASSERT_TRUE(desktop->wait_for([&] { return viewable(shown); }));
    server_->request_close(shown->native_window());
    EXPECT_TRUE(desktop->wait_for([&] { return !session->running(); })) << "closing did not end it";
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

}  // namespace
