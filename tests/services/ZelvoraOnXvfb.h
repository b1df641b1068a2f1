// SPDX-License-Identifier: MIT
// Whole zelvora processes on a private Xvfb and a private session bus, with
// XDG_RUNTIME_DIR and XDG_CONFIG_HOME in a folder of the test's own.
#pragma once

#include "Desktop.h"
#include "OnXvfb.h"
#include "PrivateBus.h"
#include "Process.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class ZelvoraOnXvfb : public OnXvfb<::testing::Test> {
protected:
    void SetUp() override {
        OnXvfb::SetUp();
        if (IsSkipped()) return;
        bus = PrivateBus::start(&why_);
        if (!bus) GTEST_SKIP() << why_;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("xdg").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }
    std::unique_ptr<Process> zelvora(std::vector<std::string> args) {
        args.insert(args.begin(), {ZELVORA_EXE, "--battery=sim", "--data=" + dir.file("data")});
        return std::make_unique<Process>(args);
    }
    // zelvora's window (mapped or not), found by its title as a window
    // manager would; 0 when there is none.
    static unsigned long find_window() {
        unsigned long wid = 0;
        ProcessResult r = run_process({"/usr/bin/xdotool", "search", "--name", "^Zelvora$"}, 5000);
        std::istringstream(r.out) >> wid;
        return wid;
    }
    unsigned long window_of_zelvora(Desktop& desktop) {
        unsigned long wid = 0;
        desktop.wait_for([&] { return (wid = find_window()) != 0; });
        return wid;
    }

    osp::test::TempDir dir{"zelvora-xvfb"};
    std::unique_ptr<PrivateBus> bus;
};
