// SPDX-License-Identifier: MIT
// Zelvora in-process on the real clock with its platform services on a
// private session bus, and the test's desktop on the same bus.
#pragma once

#include "Desktop.h"
#include "PrivateBus.h"

#include "display/Display.h"
#include "lifecycle/Session.h"
#include "services/Services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ServiceSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts Zelvora with the simulated battery, the tray icon and the warnings.
    void Start(int level, bool charging = false, std::unique_ptr<osp::rt::Display> display = nullptr);
    void SetLevel(int level) { session->set_battery_level(level); }
    void SetCharger(bool on) { session->set_charger(on); }
    // The item's bus name once the watcher has it ("" when it never came).
    std::string Item();
    std::string Current() const;
    // Runs until everything sent to or by the runtime so far has been
    // handled: a call to our own tray item is answered only after the
    // messages that came before it.
    void Settle();
    // A Desktop on the same loop (a second program on the bus).
    std::unique_ptr<Desktop> Another();

    osp::rt::WarningOptions warnings;
    bool startInTray = false;  // --tray
    // The history screen's picture (as the launcher sets it on the machine's battery); null: none.
    std::function<osp::rt::Pixmap(std::int64_t seconds, int width, int height)> historyPicture;
    std::unique_ptr<PrivateBus> bus;
    std::shared_ptr<osp::rt::SessionBus> sessionBus;  // the runtime's connection
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<osp::rt::Session> session;
    std::string dir;
};
