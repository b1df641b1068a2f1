// SPDX-License-Identifier: MIT
#include "ZelvoraSession.h"
#include "HeadlessDevice.h"

#include "FormManager.h"
#include "SettingsForm.h"
#include "Zelvora.h"
#include "ZelvoraForm.h"
#include "registry/RegistryStore.h"

#include <osp/App.h>
#include <osp/Controls.h>

#include <cstdlib>
#include <filesystem>

// Hosts one application session at a time on a temporary folder that also holds its registry.
// SetUp makes the folder; a test then calls Start or Restart before it uses anything that goes
// through Describe, which dereferences the session. Screen contents are read by parsing the
// session's description afresh on each call, so they reflect the moment of the call. StoreColour
// and StoredColour go round the application and open the registry in the folder directly.
void ZelvoraSession::SetUp() {
    folder = std::make_unique<osp::test::TempDir>("zelvora-app");
    dataDir = folder->path();
    args_.Construct(10);
}

void ZelvoraSession::TearDown() {
    // The session goes before the folder it works in. It is null here when a test has already
    // ended it.
    if (session) {
        session->finish();
        session.reset();
    }
    folder.reset();
}

void ZelvoraSession::Start(int level, bool charging) {
    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir, ZELVORA_RES_DIR, level, charging);
    std::string why;
    session = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, &args_, &why);
    // ASSERT_TRUE returns from the enclosing function, which must therefore be void.
    ASSERT_TRUE(session) << why;
}

void ZelvoraSession::Restart(int level, bool charging) {
    if (session) {
        session->finish();
        session.reset();
    }
    Start(level, charging);
}

void ZelvoraSession::StoreColour(const std::u16string& value) {
    osp::rt::RegistryStore store(dataDir);
    // set() reports failure when it cannot replace an entry; add() then creates it.
    if (!store.set(u"GetColour", value)) {
        store.add(u"GetColour", value);
    }
    // StoredColour and the application open the registry for themselves, so the change must reach
    // the disk.
    ASSERT_EQ(store.save(), 0);
}

std::string ZelvoraSession::StoredColour() const {
    osp::rt::RegistryStore store(dataDir);
    std::u16string value;
    // Keeps a missing entry apart from a stored empty text, which comes back as "".
    if (!store.get(u"GetColour", value)) {
        return "<none>";
    }
    return Osp::Base::String::FromUnits(value).ToUtf8();
}

nlohmann::json ZelvoraSession::Describe() const { return nlohmann::json::parse(session->describe()); }

nlohmann::json ZelvoraSession::FormJson(const std::string& name) const {
    const nlohmann::json screen = Describe();
    for (const auto& form : screen["forms"]) {
        if (form["name"] == name) {
            return form;
        }
    }
    // A function that returns a value cannot use ASSERT, so the failure is recorded and callers
    // get an empty object.
    ADD_FAILURE() << "no form named " << name;
    return nlohmann::json::object();
}

std::string ZelvoraSession::Picture() const {
    nlohmann::json picture = FormJson("Zelvora")["picture"];
    return picture.is_null() ? "" : picture.get<std::string>();
}

std::vector<std::pair<std::string, std::string>> ZelvoraSession::Estimates() const {
    std::vector<std::pair<std::string, std::string>> out;
    nlohmann::json lists = FormJson("Zelvora")["lists"];
    // Also catches a missing form: its "lists" is then null, with size 0.
    if (lists.size() != 1) {
        ADD_FAILURE() << "expected one list, found " << lists.size();
        return out;
    }
    for (const auto& item : lists[0]["items"]) {
        out.emplace_back(item["texts"][0].get<std::string>(), item["texts"][1].get<std::string>());
    }
    return out;
}

int ZelvoraSession::ListCount() const { return static_cast<int>(FormJson("Zelvora")["lists"].size()); }

void ZelvoraSession::TapSchemeButton(const std::string& text) {
    nlohmann::json form = FormJson("SettingsForm");
    for (const auto& button : form["buttons"]) {
        if (button["text"] == text) {
            const auto& b = button["bounds"];
            const auto& client = form["client"];
            // Button bounds are relative to the client area, so its origin is added. A button at
            // 20, 100 wide, in a client area starting at 0 is tapped at x = 70.
            session->tap(client[0].get<int>() + b[0].get<int>() + b[2].get<int>() / 2,
                         client[1].get<int>() + b[1].get<int>() + b[3].get<int>() / 2);
            return;
        }
    }
    ADD_FAILURE() << "no button " << text;
}

void ZelvoraSession::SendToFormManager(long requestId) {
    FormManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    manager->SendUserEvent(requestId, nullptr);
    session->advance(0);
}

namespace {

Osp::Ui::Control* FindInFrame(const char* name) {
    Osp::App::Application* app = Osp::App::Application::GetInstance();
    // Lookups may come when no application or frame exists; they then give null, which the
    // dynamic_casts below pass on.
    if (app == nullptr || app->GetAppFrame() == nullptr || app->GetAppFrame()->GetFrame() == nullptr) {
        return nullptr;
    }
    return app->GetAppFrame()->GetFrame()->GetControl(name, false);
}

}  // namespace

ZelvoraForm* ZelvoraSession::StatusForm() { return dynamic_cast<ZelvoraForm*>(FindInFrame("Zelvora")); }

SettingsForm* ZelvoraSession::Settings() { return dynamic_cast<SettingsForm*>(FindInFrame("SettingsForm")); }

FormManager* ZelvoraSession::Manager() { return dynamic_cast<FormManager*>(FindInFrame("FormManager")); }
