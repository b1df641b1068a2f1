// SPDX-License-Identifier: MIT
// A start in the tray, as whole zelvora processes on a private Xvfb and bus:
// no window and no SDL until the window is first shown, SDL and the window
// module unloaded again when it is put away, and the window made anew at
// the size it had, while the libraries that cannot be unloaded hold no
// pages of their files; with no tray to hold the icon the window opens.
#include "ZelvoraOnXvfb.h"

#include "display/window/LingeringMappings.h"
#include "display/window/WindowLayout.h"

#include <algorithm>

#include <signal.h>

#include <cstdlib>
#include <fstream>

namespace {

class TrayStart : public ZelvoraOnXvfb {
protected:
    // The first file mapped into pid whose path holds fragment ("" if none).
    static std::string mapped(pid_t pid, const std::string& fragment) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        std::string line;
        while (std::getline(maps, line)) {
            const std::size_t slash = line.find('/');
            if (slash != std::string::npos && line.find(fragment, slash) != std::string::npos)
                return line.substr(slash);
        }
        return {};
    }
    static bool window_code_mapped(pid_t pid) {
        return !mapped(pid, "libSDL2").empty() || !mapped(pid, "libosp-window").empty();
    }
    // SDL keeps a few bytes past SDL_Quit (78 with 2.26), which its unloading
    // leaves unreachable in a library that is gone, so that no suppression
    // can name it; the window's own code is leak-checked in process
    // (TrayWindow, the window tests).
    std::unique_ptr<Process> zelvora_unloading_sdl(std::vector<std::string> args) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanWas = asan ? asan : "";
        setenv("ASAN_OPTIONS", (asanWas + (asanWas.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        auto z = zelvora(std::move(args));
        if (asan)
            setenv("ASAN_OPTIONS", asanWas.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        return z;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // kB of pid's file mappings not in before that are resident: of their
    // files' pages (rss - anonymous), and copies (anonymous).
    struct Lingering {
        long fileKb = 0, copiedKb = 0;
    };
    static Lingering lingering(pid_t pid, const std::vector<osp::rt::LingeringMappings::Mapping>& before) {
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        Lingering l;
        bool counted = false;
        for (std::string line; std::getline(smaps, line);) {
            if (line.find('-') < line.find(' ')) {  // a mapping's first line, not one of its fields
                const auto file = osp::rt::LingeringMappings::parse(line);
                counted = !file.empty() && std::find(before.begin(), before.end(), file[0]) == before.end();
                continue;
            }
            if (!counted) continue;
            if (line.rfind("Rss:", 0) == 0) l.fileKb += std::stol(line.substr(4));
            if (line.rfind("Anonymous:", 0) == 0) {
                l.fileKb -= std::stol(line.substr(10));
                l.copiedKb += std::stol(line.substr(10));
            }
        }
        return l;
    }
    void activate(Desktop& desktop, const std::string& item) {
        sd_bus_message* m =
            desktop.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", 0, 0);
        EXPECT_TRUE(m && !sd_bus_message_is_method_error(m, nullptr));
        sd_bus_message_unref(m);
    }
};

TEST_F(TrayStart, TheWindowIsMadeWhenShownAndLetGoWithSdlWhenPutAwayAndComesBackAsItWas) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    desktop.serve_watcher();
    auto z = zelvora_unloading_sdl({"--tray", "--display=window", "--scale=0.75"});
    ASSERT_TRUE(desktop.wait_for([&] { return !desktop.registered.empty(); })) << "no tray item";
    const std::string item = desktop.registered[0];
    ASSERT_EQ(desktop.menu_labels(item).at(0), "Show");
    EXPECT_FALSE(window_code_mapped(z->pid())) << mapped(z->pid(), "libSDL2") << mapped(z->pid(), "libosp-window");
    EXPECT_EQ(find_window(), 0u) << "a window made before it was shown";

    activate(desktop, item);
    const unsigned long first = window_of_zelvora(desktop);
    ASSERT_NE(first, 0u) << "showing made no window";
    ASSERT_TRUE(desktop.wait_for([&] { return server_->viewable(first); }));
    EXPECT_FALSE(mapped(z->pid(), "libSDL2").empty());
    int w = 0, h = 0;
    ASSERT_TRUE(server_->size(first, w, h));
    int startW = 0, startH = 0;
    osp::rt::WindowLayout::window_size(0.75, 480, 800, startW, startH);
    EXPECT_EQ(w, startW) << "--scale=0.75";
    EXPECT_EQ(h, startH) << "--scale=0.75";
    // Drawn: the screen, not only the letterbox it starts with.
    EXPECT_TRUE(desktop.wait_for([&] { return server_->pixel(first, w / 2, h / 4) != server_->pixel(first, 0, 0); }));

    activate(desktop, item);
    EXPECT_TRUE(desktop.wait_for([&] { return !window_code_mapped(z->pid()) && find_window() == 0; }))
        << "put away, it kept " << mapped(z->pid(), "libSDL2") << " " << mapped(z->pid(), "libosp-window");
    EXPECT_EQ(desktop.menu_labels(item).at(0), "Show");

    activate(desktop, item);
    const unsigned long again = window_of_zelvora(desktop);
    ASSERT_NE(again, 0u) << "not shown again";
    ASSERT_TRUE(desktop.wait_for([&] { return server_->viewable(again); }));
    int w2 = 0, h2 = 0;
    ASSERT_TRUE(server_->size(again, w2, h2));
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
    EXPECT_TRUE(desktop.wait_for([&] { return server_->pixel(again, w / 2, h / 4) != server_->pixel(again, 0, 0); }));

    // Put away once more, and the tray goes: the window comes back.
    activate(desktop, item);
    ASSERT_TRUE(desktop.wait_for([&] { return find_window() == 0; }));
    desktop.release("org.kde.StatusNotifierWatcher");
    const unsigned long back = window_of_zelvora(desktop);
    ASSERT_NE(back, 0u) << "the tray went and left the window hidden";
    EXPECT_TRUE(desktop.wait_for([&] { return server_->viewable(back); }));

    z->kill(SIGTERM);
    const ProcessResult r = z->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// libSDL2 brings libpulse (NODELETE) and with it libX11, libsndfile and
// its codecs, which stay mapped: put away, they hold only the pages copied
// from their files (relocations), not the files' own.
TEST_F(TrayStart, PutAwayTheLibrariesLeftMappedHoldNoPagesOfTheirFiles) {
    Desktop desktop;
    ASSERT_TRUE(desktop.connected());
    desktop.serve_watcher();
    auto z = zelvora_unloading_sdl({"--tray", "--display=window"});
    ASSERT_TRUE(desktop.wait_for([&] { return !desktop.registered.empty(); })) << "no tray item";
    const std::string item = desktop.registered[0];
    const auto before = osp::rt::LingeringMappings::parse(read("/proc/" + std::to_string(z->pid()) + "/maps"));

    activate(desktop, item);
    const unsigned long wid = window_of_zelvora(desktop);
    ASSERT_NE(wid, 0u) << "showing made no window";
    int w = 0, h = 0;
    ASSERT_TRUE(desktop.wait_for([&] { return server_->viewable(wid) && server_->size(wid, w, h); }));
    EXPECT_TRUE(desktop.wait_for([&] { return server_->pixel(wid, w / 2, h / 4) != server_->pixel(wid, 0, 0); }));
    const Lingering shown = lingering(z->pid(), before);
    EXPECT_GT(shown.fileKb, 256) << "the window brought no libraries: nothing here is tested";

    activate(desktop, item);
    ASSERT_TRUE(desktop.wait_for([&] { return !window_code_mapped(z->pid()); }));
    Lingering l;
    EXPECT_TRUE(desktop.wait_for([&] { return (l = lingering(z->pid(), before)).fileKb <= 16; }))
        << l.fileKb << " kB of the files of the libraries SDL left are still mapped";
    EXPECT_LE(l.copiedKb, shown.copiedKb);

    z->kill(SIGTERM);
    const ProcessResult r = z->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(TrayStart, WithNoTrayAnsweringTheWindowOpens) {
    Desktop desktop;  // no watcher on this bus
    ASSERT_TRUE(desktop.connected());
    auto z = zelvora({"--tray", "--display=window"});
    const unsigned long wid = window_of_zelvora(desktop);
    ASSERT_NE(wid, 0u) << "started in a tray that is not there, with no window";
    EXPECT_TRUE(desktop.wait_for([&] { return server_->viewable(wid); }));
    z->kill(SIGTERM);
    const ProcessResult r = z->wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("no StatusNotifierWatcher"), std::string::npos) << r.err;
}

}  // namespace
