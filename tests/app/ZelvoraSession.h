// SPDX-License-Identifier: MIT
// Runs the real application in-process: headless, virtual clock, simulated
// battery, the build's pictures and a fresh registry folder per test.
#pragma once

#include "TempDir.h"
#include "lifecycle/Session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <osp/Collection.h>

#include <memory>
#include <string>

class FormManager;
class SettingsForm;
class ZelvoraForm;

class ZelvoraSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application with the battery at level (on the charger when
    // charging) and runs everything due at time 0, the first refresh included.
    void Start(int level = 55, bool charging = false);
    // Ends the running application (as if the device were switched off) and
    // starts it again on the same registry folder.
    void Restart(int level = 55, bool charging = false);
    // Writes a stored colour scheme before the application starts.
    void StoreColour(const std::u16string& value);
    // The stored colour scheme as the registry file holds it, "<none>" when absent.
    std::string StoredColour() const;

    nlohmann::json Describe() const;
    nlohmann::json FormJson(const std::string& name) const;
    std::string Current() const { return Describe()["current"].get<std::string>(); }
    // The picture the status form drew last, "" for none.
    std::string Picture() const;
    // Texts of the status form's list, by label: {"Talk time", "04hr 35min"}, ...
    std::vector<std::pair<std::string, std::string>> Estimates() const;
    int ListCount() const;

    // Taps the centre of the settings form's button with this text.
    void TapSchemeButton(const std::string& text);
    // Posts a user event to the form manager and runs it.
    void SendToFormManager(long requestId);

    static ZelvoraForm* StatusForm();
    static SettingsForm* Settings();
    static FormManager* Manager();

    std::unique_ptr<osp::rt::Session> session;
    std::unique_ptr<osp::test::TempDir> folder;
    std::string dataDir;

private:
    Osp::Base::Collection::ArrayList args_;
};
