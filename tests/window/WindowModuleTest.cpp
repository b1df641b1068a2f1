// SPDX-License-Identifier: MIT
// The window module from libosp's side: this program links libosp alone, as
// the launcher does, so SDL may appear in it only once a window is asked for.
// Each test runs in a process of its own under ctest; run together, the tests
// that must see nothing loaded come first.
#include "XServer.h"

#include "display/Backends.h"
#include "display/window/WindowModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace osp::rt;

namespace {

// The first file mapped into this process whose path holds fragment ("" if none).
std::string mapped(const std::string& fragment) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(fragment, slash) != std::string::npos) return line.substr(slash);
    }
    return {};
}

std::string real(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::canonical(path, ec);
    return ec ? path : p.string();
}

void name_no_server() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace

TEST(WindowModule, WithNoServerNamedNeitherTheModuleNorSdlIsLoaded) {
    name_no_server();
    EXPECT_FALSE(window_display_named());
    std::string why;
    EXPECT_EQ(make_window_display(WindowOptions{}, &why), nullptr);
    EXPECT_NE(why.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << why;
    EXPECT_EQ(mapped("libosp-window"), "");
    EXPECT_EQ(mapped("libSDL2"), "");
}

TEST(WindowModule, IsLookedForBesideLibospItself) {
    EXPECT_EQ(WindowModule::default_path(), real(OSP_TEST_WINDOW_MODULE));
    EXPECT_EQ(std::filesystem::path(WindowModule::default_path()).parent_path(),
              std::filesystem::path(real(OSP_TEST_LIBOSP)).parent_path());
}

TEST(WindowModule, AMissingOrBrokenModuleSaysWhyInsteadOfLoading) {
    char tmpl[] = "/tmp/osp-window-module-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string text = dir + "/libosp-window.so";
    std::ofstream(text) << "not a shared object\n";
    const std::string empty = dir + "/empty.so";
    std::ofstream{empty};

    struct Case {
        std::string path;
        std::string fragment;
    };
    const Case cases[] = {
        {dir + "/absent/libosp-window.so", "window display module not found: " + dir + "/absent/libosp-window.so"},
        {text, "cannot load the window display module: " + text},
        {empty, "cannot load the window display module: " + empty},
        // A real shared object, but not the module: no entry point.
        {OSP_TEST_LIBOSP, "undefined symbol: osp_window_module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_EQ(WindowModule::load(c.path, &why), nullptr);
        EXPECT_NE(why.find(c.fragment), std::string::npos) << why;
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(mapped("libSDL2"), "");
}

TEST(WindowModule, AskingForAWindowLoadsTheModuleBesideLibospAndSdlWithIt) {
    std::string why;
    std::unique_ptr<XServer> server = XServer::start(800, 1000, &why);
    if (!server) GTEST_SKIP() << "no X server to open the window on: " << why;
    ASSERT_EQ(mapped("libSDL2"), "");

    EXPECT_TRUE(window_display_named());
    EXPECT_EQ(mapped("libSDL2"), "") << "naming a server loads nothing";

    WindowOptions options;
    options.scale = 0.5;
    auto display = make_window_display(options, &why);
    ASSERT_TRUE(display) << why;
    EXPECT_EQ(real(mapped("libosp-window")), WindowModule::default_path());
    EXPECT_NE(mapped("libSDL2"), "");
    EXPECT_STREQ(display->name(), "window");
    EXPECT_GE(display->fd(), 0) << "an X11 window gives its connection to wait on";
}
