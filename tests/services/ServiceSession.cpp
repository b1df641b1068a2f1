// SPDX-License-Identifier: MIT
#include "ServiceSession.h"

#include "Zelvora.h"
#include "display/headless/HeadlessDisplay.h"
#include "services/bus/SessionBus.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include <unistd.h>

// Runs the application inside the test process on a private bus, with a Desktop as the other
// programs on it. SetUp makes the bus and the desktop, Start adds the runtime with its tray icon
// and warnings on one shared connection, and TearDown takes all of it down again. The callback
// given to the desktop moves the session on, so a test makes progress through the desktop's waits.
void ServiceSession::SetUp() {
    std::string why;
    bus = PrivateBus::start(&why);
    if (!bus) GTEST_SKIP() << why;
    dir = bus->dir();
    desktop = std::make_unique<Desktop>([this] {
        // The desktop exists before Start makes a session, so the callback must do without one.
        if (session && session->running()) session->advance(5);
    });
    ASSERT_TRUE(desktop->connected());
    warnings.program = "zelvora";
    warnings.appName = "Zelvora";
}

void ServiceSession::TearDown() {
    // Our reference outlives the services: off the loop before it goes.
    if (sessionBus) sessionBus->detach();
    // Also reached after a skipped SetUp or a Start that failed halfway, when there is no session
    // yet.
    if (session) session->finish();
    session.reset();
    sessionBus.reset();
    desktop.reset();
    bus.reset();
}

// Reads warnings, startInTray and historyPicture, so a test sets them first. A failed ASSERT
// leaves only this function, not the calling test.
void ServiceSession::Start(int level, bool charging, std::unique_ptr<osp::rt::Display> display) {
    osp::rt::DeviceConfig cfg;
    cfg.resDir = ZELVORA_RES_DIR;
    cfg.dataDir = dir + "/data";
    cfg.use_simulated_battery(level, charging);
    cfg.display = display ? std::move(display) : std::make_unique<osp::rt::HeadlessDisplay>();
    cfg.tray = startInTray;
    cfg.historyPicture = historyPicture;
    std::string why;
    sessionBus = osp::rt::open_session_bus("zelvora", &why);
    ASSERT_TRUE(sessionBus) << why;
    osp::rt::TrayOptions tray;
    tray.program = "zelvora";
    tray.id = "zelvora";
    tray.title = "Zelvora";
    cfg.services.push_back(osp::rt::make_tray_icon(sessionBus, tray));
    cfg.services.push_back(osp::rt::make_battery_warnings(sessionBus, warnings));
    session = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &why);
    ASSERT_TRUE(session) << why;
}

std::string ServiceSession::Item() {
    desktop->wait_for([this] { return !desktop->registered.empty(); });
    return desktop->registered.empty() ? "" : desktop->registered.back();
}

std::string ServiceSession::Current() const {
    return nlohmann::json::parse(session->describe())["current"].get<std::string>();
}

void ServiceSession::Settle() {
    // The runtime shares this process, so its item's name carries our own pid.
    const std::string self = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    desktop->wait_for([&] {
        sd_bus_message* m = desktop->get_property(self, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Id");
        bool ok = m && !sd_bus_message_is_method_error(m, nullptr);
        sd_bus_message_unref(m);
        return ok;
    });
}

std::unique_ptr<Desktop> ServiceSession::Another() {
    return std::make_unique<Desktop>([this] { desktop->turn(); });
}
