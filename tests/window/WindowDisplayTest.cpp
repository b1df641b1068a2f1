// SPDX-License-Identifier: MIT
// The window display end to end: a private Xvfb, the real runtime on the real
// clock with a tiny application, input from xdotool, and the window's pixels
// read back and held against the runtime's own frame.
#include "WindowTestApp.h"
#include "OnXvfb.h"
#include "XServer.h"
#include "XlibQueue.h"

#include "controls/Composer.h"
#include "controls/Layout.h"
#include "lifecycle/Runtime.h"
#include "display/window/WindowDisplay.h"
#include "lifecycle/Session.h"
#include "services/history/HistoryGraph.h"

#include <SDL.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace osp::rt;
namespace L = osp::rt::layout;

namespace {

constexpr std::uint32_t kLetterbox = 0xFF1C1E22u;
// The runtime's softkeys, in screen pixels.
constexpr int kSoftkeyY = L::kScreenHeight - L::kSoftkeyBarHeight / 2;
constexpr int kSoftkey0X = L::kScreenWidth / 4;
constexpr int kSoftkey1X = L::kScreenWidth * 3 / 4;
// The test form's controls, in screen pixels.
constexpr int kCheckX = WindowTestForm::kCheck[0] + WindowTestForm::kCheck[2] / 2;
constexpr int kCheckY = L::kTopBarHeight + WindowTestForm::kCheck[1] + WindowTestForm::kCheck[3] / 2;
constexpr int kListX = L::kScreenWidth / 2;
constexpr int kListY = L::kTopBarHeight + WindowTestForm::kList[1] + WindowTestForm::kList[3] / 2;
constexpr int kMaxScroll = WindowTestForm::kRows * WindowTestForm::kRowHeight - WindowTestForm::kList[3];

// A field of /proc/self/smaps_rollup (kB), -1 when there is none.
long rollup_kb(const char* field) {
    std::ifstream in("/proc/self/smaps_rollup");
    const std::string want = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
    return -1;
}

// A figure of this process from /proc/self/status, in kB (-1 if absent).
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0 && line.size() > std::strlen(field) && line[std::strlen(field)] == ':')
            return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

int channel_gap(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace

class WindowDisplayTest : public OnXvfb<::testing::Test> {
protected:
    void SetUp() override {
        OnXvfb::SetUp();
        if (IsSkipped()) return;
        char tmpl[] = "/tmp/osp-window-XXXXXX";
        dataDir_ = mkdtemp(tmpl);
        WindowOptions options;
        options.title = "Window test";
        options.scale = 1;
        auto battery = std::make_unique<SimulatedBattery>(50, false);
        options.simulatedBattery = battery.get();
        options.icon = OSP_TEST_ICON;
        std::string why;
        auto d = WindowDisplay::open(options, &why);
        ASSERT_TRUE(d) << why;
        display = d.get();
        ASSERT_NE(display->native_window(), 0u) << "SDL chose a video driver other than X11";
        wid_ = std::to_string(display->native_window());
        DeviceConfig config;
        config.dataDir = dataDir_;
        config.resDir = dataDir_;
        config.simulated = battery.get();
        config.battery = std::move(battery);
        config.display = std::move(d);
        // The history screen (key H) over a folder with no log yet.
        config.historyPicture = [dir = dataDir_](std::int64_t seconds, int width, int height) {
            return osp::rt::history::history_picture(dir + "/state", seconds, 0, width, height);
        };
        session = Session::start(std::move(config), WindowTestApp::Create, nullptr, &why);
        ASSERT_TRUE(session) << why;
        ASSERT_TRUE(wait_until([&] { return display->uploads() > 0 && display->draws() > 0; }));
    }

    void TearDown() override {
        if (session) session->finish();
        session.reset();
        if (!dataDir_.empty()) std::filesystem::remove_all(dataDir_);
    }

    WindowTestForm& form() { return *WindowTestApp::form; }

    // Runs the loop until pred holds; false if it never does within a few seconds.
    bool wait_until(const std::function<bool()>& pred) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (session->running())
                session->advance(5);
            else
                usleep(5000);
        }
        return true;
    }
    // Lets the loop run a moment for anything still on its way.
    void settle(int ms = 150) {
        if (session->running()) session->advance(ms);
    }

    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        int rc = run_program(
            args,
            [](void* self) {
                auto* t = static_cast<WindowDisplayTest*>(self);
                if (t->session->running())
                    t->session->advance(5);
                else
                    usleep(5000);
            },
            this);
        ASSERT_EQ(rc, 0) << "xdotool " << args[1] << " failed";
    }
    // Window points, which at scale 1 are screen pixels.
    void click(int x, int y) {
        xdo({"mousemove", "--window", wid_, std::to_string(x), std::to_string(y), "click", "1"});
    }
    void point_at(int x, int y) { xdo({"mousemove", "--window", wid_, std::to_string(x), std::to_string(y)}); }
    void key(const std::string& name) { xdo({"key", name}); }

    nlohmann::json dump() { return nlohmann::json::parse(session->describe()); }
    int list_scroll() { return dump()["forms"][0]["lists"][0]["scroll"].get<int>(); }

    // At scale 1 the window's top 480x800 is the frame itself, pixel for pixel.
    void expect_window_shows_frame() {
        int w = 0, h = 0;
        auto pixels = server_->grab(display->native_window(), w, h);
        ASSERT_FALSE(pixels.empty()) << "cannot read the window back";
        const Pixmap& frame = session->screen();
        ASSERT_GE(w, frame.width);
        ASSERT_GE(h, frame.height);
        long bad = 0;
        std::string first;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint32_t want = frame.at(x, y) | 0xFF000000u, got = pixels[std::size_t(y) * w + x];
                if (want == got) continue;
                if (!bad++) {
                    char buf[96];
                    snprintf(buf, sizeof buf, "first at (%d, %d): window %08X, frame %08X", x, y, got, want);
                    first = buf;
                }
            }
        EXPECT_EQ(bad, 0) << bad << " pixels differ; " << first;
    }

    std::unique_ptr<Session> session;
    WindowDisplay* display = nullptr;
    std::string wid_;
    std::string dataDir_;
};

// The huge-window test reads the process's memory back: a sanitizer that
// keeps every freed block in its quarantine (256 MB by default) would count
// as ours. Read by AddressSanitizer at start; nothing else calls it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

TEST_F(WindowDisplayTest, ShowsTheFramePixelForPixelWithTheKeyHintBelow) {
    expect_window_shows_frame();
    int w = 0, h = 0;
    auto pixels = server_->grab(display->native_window(), w, h);
    ASSERT_EQ(w, L::kScreenWidth);
    ASSERT_EQ(h, L::kScreenHeight + WindowLayout::kHintHeight);
    int lit = 0;
    for (int y = L::kScreenHeight; y < h; ++y)
        for (int x = 0; x < w; ++x) lit += channel_gap(pixels[std::size_t(y) * w + x], kLetterbox) > 60;
    EXPECT_GT(lit, 100) << "the key hint below the screen has no text";
}

TEST_F(WindowDisplayTest, ClicksReachSoftkeysAndCheckButtonsAndTheWindowFollows) {
    click(kCheckX, kCheckY);
    ASSERT_TRUE(wait_until([&] { return form().checks == 1; }));
    EXPECT_TRUE(dump()["forms"][0]["buttons"][0]["selected"].get<bool>());

    click(kSoftkey0X, kSoftkeyY);
    ASSERT_TRUE(wait_until([&] { return form().counted == 1; }));
    settle();
    expect_window_shows_frame();  // the ticked mark and the new title are on the window

    click(kSoftkey1X, kSoftkeyY);
    EXPECT_TRUE(wait_until([&] { return !session->running(); }));
    EXPECT_EQ(session->finish(), 0);
}

TEST_F(WindowDisplayTest, KeysPressSoftkeysAndStepTheSimulatedBattery) {
    point_at(kListX, kListY);  // keyboard focus follows the pointer on a bare X server
    key("F1");
    ASSERT_TRUE(wait_until([&] { return form().counted == 1; }));
    struct Step {
        const char* key;
        int level;
        bool charging;
    };
    const Step steps[] = {
        {"plus", 51, false},  {"equal", 52, false},       {"bracketright", 62, false},
        {"minus", 61, false}, {"bracketleft", 51, false}, {"c", 51, true},
        {"c", 51, false},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_TRUE(wait_until([&] {
            auto* sim = session->simulated_battery();
            return sim->current_level() == s.level && sim->is_charging() == s.charging;
        })) << "after "
            << s.key << ": level " << session->simulated_battery()->current_level();
    }
    key("F2");
    EXPECT_TRUE(wait_until([&] { return !session->running(); }));
}

// H puts the history screen in the window, Esc takes it away again: the
// window then shows the application's frame, pixel for pixel.
TEST_F(WindowDisplayTest, HShowsTheHistoryScreenAndEscapeReturnsToTheFrame) {
    point_at(kListX, kListY);
    key("h");
    ASSERT_TRUE(wait_until([&] { return dump().value("overlay", "") == "history"; })) << session->describe();
    settle();
    int w = 0, h = 0;
    auto pixels = server_->grab(display->native_window(), w, h);
    ASSERT_FALSE(pixels.empty());
    const Pixmap& frame = session->screen();
    long differ = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            differ += (frame.at(x, y) | 0xFF000000u) != pixels[std::size_t(y) * w + x];
    EXPECT_GT(differ, long(frame.width) * frame.height / 4) << "the window shows the history screen";
    key("Escape");
    ASSERT_TRUE(wait_until([&] { return !dump().contains("overlay"); })) << session->describe();
    settle();
    expect_window_shows_frame();
    EXPECT_EQ(form().counted, 0) << "no softkey reached the application";
}

TEST_F(WindowDisplayTest, WheelDragAndKeysScrollTheListAndADragIsNoTap) {
    point_at(kListX, kListY);
    xdo({"click", "5"});  // wheel down
    ASSERT_TRUE(wait_until([&] { return list_scroll() == 40; }));

    xdo({"mousedown", "1"});
    xdo({"mousemove", "--window", wid_, std::to_string(kListX), std::to_string(kListY - 50)});
    xdo({"mousemove", "--window", wid_, std::to_string(kListX), std::to_string(kListY - 100)});
    xdo({"mouseup", "1"});
    ASSERT_TRUE(wait_until([&] { return list_scroll() == 140; })) << "scroll " << list_scroll();
    settle();
    EXPECT_EQ(form().rowTaps, 0) << "a drag must not tap the row it started on";

    key("Down");
    ASSERT_TRUE(wait_until([&] { return list_scroll() == 180; }));
    key("End");
    ASSERT_TRUE(wait_until([&] { return list_scroll() == kMaxScroll; }));
    key("Home");
    ASSERT_TRUE(wait_until([&] { return list_scroll() == 0; }));

    click(kListX, kListY);
    EXPECT_TRUE(wait_until([&] { return form().rowTaps == 1; })) << "a still click taps the row";
}

TEST_F(WindowDisplayTest, AResizedWindowIsLetterboxedAndClicksStillLand) {
    long before = display->draws();
    xdo({"windowsize", "--sync", wid_, "300", "600"});
    ASSERT_TRUE(wait_until([&] { return display->draws() > before; }));
    settle();
    int w = 0, h = 0;
    auto pixels = server_->grab(display->native_window(), w, h);
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 600);
    // 480x828 fits at 0.625: the screen is 300x500 and the hint 18 high, centred: 41 above.
    const int top = 41;
    EXPECT_EQ(pixels[5 * w + 150], kLetterbox) << "above the screen is letterbox";
    EXPECT_EQ(pixels[std::size_t(h - 5) * w + 150], kLetterbox) << "below the hint is letterbox";
    const Pixmap& frame = session->screen();
    // Flat areas keep their colour through the smoothing: the title bar and the client area.
    EXPECT_LE(channel_gap(pixels[std::size_t(top + 40) * w + 20], frame.at(32, 64) | 0xFF000000u), 2);
    EXPECT_LE(channel_gap(pixels[std::size_t(top + 160) * w + 290], frame.at(464, 256) | 0xFF000000u), 2);

    click(150, 10);  // the letterbox: nothing
    click(75, top + (kSoftkeyY * 5) / 8);
    ASSERT_TRUE(wait_until([&] { return form().counted == 1; }));
    settle();
    EXPECT_EQ(form().checks, 0);
    EXPECT_EQ(form().counted, 1);
}

// A change of a few rows (a check button) draws and sends only those rows,
// and the window then shows the new frame whole, at 1x and scaled.
TEST_F(WindowDisplayTest, AChangeOfAFewRowsRedrawsOnlyThoseAndTheWindowShowsTheNewFrame) {
    point_at(kCheckX, kCheckY);
    // Whatever the window's first moments draw: until a while passes without a draw.
    long seen = -1;
    ASSERT_TRUE(wait_until([&] {
        const bool quiet = seen == display->draws();
        seen = display->draws();
        settle(300);
        return quiet && seen == display->draws();
    }));
    const long draws = display->draws(), bands = display->bands();
    click(kCheckX, kCheckY);
    ASSERT_TRUE(wait_until([&] { return form().checks == 1 && display->bands() > bands; }));
    settle();
    EXPECT_EQ(display->draws(), draws) << "the whole window was drawn for a few rows";
    expect_window_shows_frame();

    xdo({"windowsize", "--sync", wid_, "300", "600"});
    ASSERT_TRUE(wait_until([&] { return display->draws() > draws; }));
    settle();
    int w = 0, h = 0;
    const auto before = server_->grab(display->native_window(), w, h);
    const long bandsScaled = display->bands();
    click(75, 41 + (kCheckY * 5) / 8);  // the button, at 0.625 below a 41 px letterbox
    ASSERT_TRUE(wait_until([&] { return form().checks == 2 && display->bands() > bandsScaled; }));
    settle();
    const auto inPlace = server_->grab(display->native_window(), w, h);
    ASSERT_NE(inPlace, before) << "the change did not reach the window";
    // A new layout draws the whole window again; wait for each.
    for (const char* width : {"301", "300"}) {
        const long drawn = display->draws();
        xdo({"windowsize", "--sync", wid_, width, "600"});
        ASSERT_TRUE(wait_until([&] { return display->draws() > drawn; })) << "not drawn at " << width;
    }
    settle();
    const auto afresh = server_->grab(display->native_window(), w, h);
    // Below the clock, which may turn a minute meanwhile.
    const std::size_t below = std::size_t(41 + (L::kIndicatorHeight * 5 + 7) / 8) * w;
    long differ = 0, first = -1;
    for (std::size_t i = below; i < afresh.size() && i < inPlace.size(); ++i)
        if (inPlace[i] != afresh[i] && differ++ == 0) first = long(i);
    EXPECT_EQ(differ, 0) << "pixels that drawing the changed rows left unlike drawing all, the first at x " << first % w
                         << ", y " << first / w;
}

// Scaled, a change is scaled again only where it reaches; the window then
// shows exactly what scaling the whole new frame shows.
TEST_F(WindowDisplayTest, AScaledWindowUpdatedInPlaceEqualsOneScaledAfresh) {
    auto resize = [&](int w, int h) {
        const long before = display->draws();
        xdo({"windowsize", "--sync", wid_, std::to_string(w), std::to_string(h)});
        ASSERT_TRUE(wait_until([&] { return display->draws() > before; }));
        settle();
    };
    auto grab = [&] {
        int w = 0, h = 0;
        return server_->grab(display->native_window(), w, h);
    };
    resize(300, 600);
    const auto before = grab();
    const long uploads = display->uploads();
    point_at(150, 300);
    key("F1");  // a new title: a band of the frame changes
    ASSERT_TRUE(wait_until([&] { return form().counted == 1; }));
    settle();
    ASSERT_GT(display->uploads(), uploads);
    const auto inPlace = grab();
    ASSERT_NE(inPlace, before) << "the change did not reach the window";
    resize(301, 600);
    resize(300, 600);  // a new layout scales the whole frame again
    const auto afresh = grab();
    ASSERT_EQ(inPlace.size(), afresh.size());
    // Below the clock, which may turn a minute meanwhile: 300x600 draws the
    // screen at 0.625 under 41 rows of letterbox.
    long differ = 0;
    for (std::size_t i = std::size_t(41 + (L::kIndicatorHeight * 5 + 7) / 8) * 300; i < afresh.size(); ++i)
        differ += inPlace[i] != afresh[i];
    EXPECT_EQ(differ, 0) << "pixels that a partial update left unlike a full one";
}

// A window forced far larger than any desktop (no window manager to hold it
// to the size hints) costs no more memory than the largest drawn screen,
// keeps drawing, and gives its memory back when it shrinks.
TEST_F(WindowDisplayTest, AHugeWindowStaysWithinBoundedMemoryAndStillDraws) {
    const long baseline = status_kb("VmRSS");
    ASSERT_GT(baseline, 0);
    for (int side : {20000, 32767}) {
        SCOPED_TRACE(side);
        const long before = display->draws();
        xdo({"windowsize", wid_, std::to_string(side), std::to_string(side)});
        ASSERT_TRUE(wait_until([&] { return display->draws() > before; }));
        settle(300);
        EXPECT_LT(status_kb("VmHWM"), baseline + 400 * 1024) << "kB at the peak";
        int w = 0, h = 0;
        ASSERT_TRUE(server_->size(display->native_window(), w, h));
        EXPECT_LE(w, 4 * L::kScreenWidth * 2);
        EXPECT_LE(h, 4 * L::kScreenHeight * 2);
        // Still drawn: the title bar, on the part of the window the X screen shows.
        const WindowLayout at = WindowLayout::fit(w, h, L::kScreenWidth, L::kScreenHeight);
        int px = 0, py = 0;
        at.to_drawable(32, 64, px, py);
        ASSERT_LT(px, 1280);
        ASSERT_LT(py, 1024);
        EXPECT_LE(
            channel_gap(server_->pixel(display->native_window(), px, py), session->screen().at(32, 64) | 0xFF000000u),
            2);
    }
    const long before = display->draws();
    xdo({"windowsize", "--sync", wid_, std::to_string(L::kScreenWidth),
         std::to_string(L::kScreenHeight + WindowLayout::kHintHeight)});
    ASSERT_TRUE(wait_until([&] { return display->draws() > before; }));
    settle();
    expect_window_shows_frame();
    EXPECT_LT(status_kb("VmRSS"), baseline + 64 * 1024) << "kB kept after shrinking back";
}

TEST_F(WindowDisplayTest, AHiddenWindowIsNotDrawnAndIsBroughtUpToDateWhenShown) {
    xdo({"windowunmap", "--sync", wid_});
    settle();
    const long uploads = display->uploads(), draws = display->draws();
    session->press_softkey(0);
    settle();
    EXPECT_EQ(form().counted, 1);
    EXPECT_EQ(display->uploads(), uploads) << "the runtime composed for a hidden window";
    EXPECT_EQ(display->draws(), draws);

    xdo({"windowmap", "--sync", wid_});
    ASSERT_TRUE(wait_until([&] { return display->uploads() > uploads; }));
    settle();
    expect_window_shows_frame();
}

TEST_F(WindowDisplayTest, ClosingTheWindowEndsTheApplicationCleanly) {
    server_->request_close(display->native_window());
    ASSERT_TRUE(wait_until([&] { return !session->running(); }));
    EXPECT_EQ(session->finish(), 0);
}

// Drawing waits for the server (XSync), which reads any input already sent
// into Xlib's queue, off the connection poll() watches. That input must
// still wake the loop.
TEST_F(WindowDisplayTest, InputReadWhileDrawingStillWakesTheLoop) {
    point_at(kSoftkey0X, kSoftkeyY);
    settle();
    // The click reaches the socket while the loop is not looking.
    ASSERT_EQ(run_program(
                  {"xdotool", "click", "1"}, [](void*) { usleep(2000); }, nullptr),
              0);
    usleep(50000);
    Pixmap changed = session->screen();
    changed.pixels[0] ^= 0x00FFFFFFu;
    const std::vector<std::string> noHint;
    display->present({changed, nullptr, ScreenModel{}, RowSpan{0, 0}, -1, noHint});

    std::vector<pollfd> fds;
    for (int fd : display->fds()) fds.push_back({fd, POLLIN, 0});
    ASSERT_EQ(fds.size(), 2u);
    EXPECT_GT(poll(fds.data(), fds.size(), 0), 0) << "input is queued but no descriptor says so";
    EXPECT_TRUE(wait_until([&] { return form().counted == 1; }));

    // Asleep again: either a descriptor is readable or nothing is queued anywhere.
    settle();
    if (poll(fds.data(), fds.size(), 0) == 0) {
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
        EXPECT_EQ(xlib_queued_events(display->sdl_window()), 0);
    }
}

TEST(WindowDisplayOpen, WithoutAServerItSaysWhy) {
    struct Case {
        const char* display;
        const char* fragment;
    };
    const Case cases[] = {
        {nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {":987", "no display server answers"},  // named but nobody there
    };
    unsetenv("WAYLAND_DISPLAY");
    for (const Case& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        SCOPED_TRACE(c.display ? c.display : "unset");
        EXPECT_EQ(window_display_named(), c.display != nullptr);
        std::string why;
        EXPECT_EQ(make_window_display(WindowOptions{}, &why), nullptr);
        EXPECT_NE(why.find(c.fragment), std::string::npos) << why;
    }
}

// The window carries the application's icon for the title bar and the task
// list (_NET_WM_ICON: width, height, then the pixels).
TEST_F(WindowDisplayTest, TheWindowCarriesTheApplicationsIcon) {
    const std::vector<unsigned long> icon = server_->property(display->native_window(), "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon[1], 64u);
    EXPECT_EQ(icon.size(), 2u + 64u * 64u);
}

// The window cannot be made so small that its text no longer reads: the
// window manager is told the least size.
TEST_F(WindowDisplayTest, TheWindowKeepsASizeWhereTheTextStillReads) {
    const std::vector<unsigned long> hints = server_->property(display->native_window(), "WM_NORMAL_HINTS");
    ASSERT_GE(hints.size(), 7u);
    ASSERT_TRUE(hints[0] & (1 << 4)) << "no minimum size (PMinSize) given";
    int w = 0, h = 0;
    WindowLayout::window_size(WindowLayout::kMinScale, 480, 800, w, h);
    EXPECT_EQ(long(hints[5]), w);
    EXPECT_EQ(long(hints[6]), h);
    EXPECT_GE(w, 480 * 0.6 - 1);
}

// At a scale that is no whole number the window shows the screen as the
// runtime drew it at that size, text rendered there, pixel for pixel, not
// the 480x800 frame resampled; resized again, it follows the new size.
TEST_F(WindowDisplayTest, AtAnyScaleTheWindowShowsTheScreenDrawnAtItsOwnSize) {
    const osp::rt::Composer& composer = session->runtime().screen().composer();
    xdo({"windowmove", "--sync", wid_, "0", "0"});  // all of it on the X screen, to be read back
    for (const auto& [w, h, sw, sh] : {std::array{576, 994, 576, 960}, std::array{360, 621, 360, 600}}) {
        const long before = display->draws();
        xdo({"windowsize", "--sync", wid_, std::to_string(w), std::to_string(h)});
        ASSERT_TRUE(wait_until(
            [&, sw = sw] { return display->draws() > before && composer.drawn() && composer.drawn()->width == sw; }));
        settle();
        const Pixmap& drawn = *composer.drawn();
        ASSERT_EQ(drawn.height, sh);
        int gw = 0, gh = 0;
        auto pixels = server_->grab(display->native_window(), gw, gh);
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        long bad = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) bad += pixels[std::size_t(y) * gw + x] != (drawn.at(x, y) | 0xFF000000u);
        EXPECT_EQ(bad, 0) << "pixels unlike the screen drawn at " << sw << "x" << sh;
    }
}

// Covered whole by another window, the application goes to the background;
// uncovered, it comes back, and the window is drawn again.
TEST_F(WindowDisplayTest, CoveringTheWindowSendsTheApplicationToTheBackground) {
    WindowTestApp::backgrounds = WindowTestApp::foregrounds = 0;
    const unsigned long cover = server_->cover(display->native_window());
    ASSERT_NE(cover, 0u);
    ASSERT_TRUE(wait_until([] { return WindowTestApp::backgrounds == 1; }));
    EXPECT_EQ(WindowTestApp::foregrounds, 0);
    const long draws = display->draws();
    server_->uncover(cover);
    ASSERT_TRUE(wait_until([] { return WindowTestApp::foregrounds == 1; }));
    EXPECT_TRUE(wait_until([&] { return display->draws() > draws; })) << "not drawn again once uncovered";
    EXPECT_EQ(WindowTestApp::backgrounds, 1);
}

// Put away in the tray, as the tray icon does: the window lets go of all it
// drew with (its surface and X image go with the window, its textures and
// frames, the runtime's screen and glyphs), composes and draws nothing while
// away, and its first frame shown again is whole: the frame it showed
// before, pixel for pixel, or the one brought up to date.
TEST_F(WindowDisplayTest, PutAwayInTheTrayItHoldsNoPixelsAndItsFirstFrameBackIsWhole) {
    settle();
    const Pixmap first = session->screen();
    ASSERT_GT(first.width, 0);
    expect_window_shows_frame();
    // Anonymous and shared-memory pages only: what other processes map of
    // the same libraries, starting and ending meanwhile, moves the rest.
    const auto own_kb = [] { return rollup_kb("Pss_Anon") + rollup_kb("Pss_Shmem"); };
    const long pss = own_kb();
    const unsigned long shownWindow = display->native_window();

    display->set_shown(false);
    ASSERT_TRUE(wait_until([&] { return !display->shown() && session->screen().width == 0; }))
        << "the screen still holds its pixels once put away";
    EXPECT_FALSE(display->holds_pixels());
    EXPECT_NE(display->native_window(), shownWindow) << "the window, and its surface, stayed";
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator keeps what is freed
    // The frame, its texture and the screen (1.5 MB each), half the shared X
    // image, the glyphs: at least 3 MB of them, whatever else moved meanwhile.
    EXPECT_LT(own_kb(), pss - 3 * 1024) << "kB of anonymous and shared PSS after putting the window away, from " << pss;
#endif
    const long draws = display->draws(), uploads = display->uploads();
    settle(300);
    EXPECT_EQ(display->draws(), draws);
    EXPECT_EQ(display->uploads(), uploads);

    display->set_shown(true);
    ASSERT_TRUE(wait_until([&] { return display->draws() > draws && display->uploads() > uploads; }));
    settle();
    ASSERT_EQ(session->screen().width, first.width);
    EXPECT_TRUE(session->screen().pixels == first.pixels) << "the frame drawn again is not the one drawn first";
    expect_window_shows_frame();

    // Again, and the application changes its form while away: nothing is
    // drawn until the window is back, and then the new frame whole.
    display->set_shown(false);
    ASSERT_TRUE(wait_until([&] { return !display->shown() && session->screen().width == 0; }));
    const long awayDraws = display->draws(), awayUploads = display->uploads();
    session->press_softkey(0);
    ASSERT_TRUE(wait_until([&] { return form().counted == 1; }));
    settle();
    EXPECT_EQ(display->draws(), awayDraws) << "drawn while put away";
    EXPECT_EQ(display->uploads(), awayUploads);
    EXPECT_EQ(session->screen().width, 0) << "composed while put away";
    display->set_shown(true);
    ASSERT_TRUE(wait_until([&] { return display->uploads() > awayUploads && display->draws() > awayDraws; }));
    settle();
    EXPECT_FALSE(session->screen().pixels == first.pixels) << "the frame shown is not brought up to date";
    expect_window_shows_frame();
    EXPECT_EQ(display->put_aways(), 2);
}
