// SPDX-License-Identifier: MIT
// The application object, its frame and its registry.
#include "base/Translate.h"
#include "lifecycle/RunningApplication.h"
#include "lifecycle/Runtime.h"

#include <cerrno>

using namespace Osp::Base;
using osp::rt::Access;

namespace osp::rt {

// Connects the application's public objects to the runtime behind them. Execute starts a session
// from the device configuration, has it run and returns its result. Meanwhile GetAppFrame,
// GetAppRegistry, SendUserEvent and Terminate reach the runtime through the pointer in the
// application's impl, and answer null or E_INVALID_STATE when it is unset. AppRegistry holds no
// settings itself: it passes keys and values to a RegistryStore it does not own.
Osp::App::AppRegistry* Access::make_registry(RegistryStore* store) { return new Osp::App::AppRegistry(store); }

Osp::App::AppFrame* Access::make_app_frame(Osp::Ui::Controls::Frame* frame) {
    auto* af = new Osp::App::AppFrame();
    af->pFrame_ = frame;
    return af;
}

}  // namespace osp::rt

namespace Osp::App {

AppRegistry::AppRegistry(osp::rt::RegistryStore* store) : pStore_(store) {}
AppRegistry::~AppRegistry() = default;

result AppRegistry::Get(const String& key, String& value) const {
    std::u16string v;
    // When the key is missing, value keeps what the caller had in it.
    if (!pStore_->get(key.Units(), v)) return E_KEY_NOT_FOUND;
    value = String::FromUnits(std::move(v));
    return E_SUCCESS;
}

result AppRegistry::Set(const String& key, const String& value) {
    // A refusal is reported as a missing key, so a new key has to go through Add first.
    return pStore_->set(key.Units(), value.Units()) ? E_SUCCESS : E_KEY_NOT_FOUND;
}

result AppRegistry::Add(const String& key, const String& value) {
    return pStore_->add(key.Units(), value.Units()) ? E_SUCCESS : E_KEY_ALREADY_EXIST;
}

result AppRegistry::Remove(const String& key) { return pStore_->remove(key.Units()) ? E_SUCCESS : E_KEY_NOT_FOUND; }

// The store has said why on standard error; the user, who may not see that,
// is told on the screen as well.
result AppRegistry::Save() {
    if (pStore_->save() == 0) return E_SUCCESS;
    // Without a running runtime, or once it is ending, no notice is shown; E_IO is returned all
    // the same.
    if (osp::rt::Runtime* rt = osp::rt::running_runtime(); rt && !rt->life().ending())
        rt->screen().show_notice(osp::rt::tr("Settings could not be saved"));
    return E_IO;
}

Osp::Ui::Controls::Frame* AppFrame::GetFrame() const { return pFrame_; }

Application::Application() : pImpl_(new osp::rt::ApplicationImpl()) {}
Application::~Application() { delete pImpl_; }

void Application::OnForeground() {}
void Application::OnBackground() {}
void Application::OnLowMemory() {}
void Application::OnBatteryLevelChanged(Osp::System::BatteryLevel) {}
void Application::OnUserEventReceivedN(RequestId, Collection::IList*) {}
void Application::OnAppControlOperationRequestedN(const String&, Collection::IList*) {}

Application* Application::GetInstance() {
    osp::rt::Runtime* rt = osp::rt::running_runtime();
    return rt ? rt->life().app() : nullptr;
}

AppFrame* Application::GetAppFrame() const {
    osp::rt::Runtime* rt = pImpl_->rt;
    return rt ? rt->life().app_frame() : nullptr;
}

AppRegistry* Application::GetAppRegistry() const {
    osp::rt::Runtime* rt = pImpl_->rt;
    return rt ? rt->life().registry() : nullptr;
}

result Application::SendUserEvent(RequestId requestId, const Collection::IList* pArgs) {
    auto* args = const_cast<Collection::IList*>(pArgs);
    osp::rt::Runtime* rt = pImpl_->rt;
    if (!rt) {
        // The list is taken over even when the call fails, so the caller must not free it on
        // either result.
        if (args) {
            args->RemoveAll(true);
            delete args;
        }
        return E_INVALID_STATE;
    }
    osp::rt::ApplicationLife& life = rt->life();
    // The state is checked when the task runs, not when it is posted: an event overtaken by the
    // ending skips the handler, yet its arguments are still freed.
    rt->loop().post([&life, requestId, args] {
        if (!life.ending() && life.app()) life.dispatch([&] { life.app()->OnUserEventReceivedN(requestId, args); });
        // Freed once the handler has returned, so the handler must neither keep nor delete the
        // list.
        if (args) {
            args->RemoveAll(true);
            delete args;
        }
    });
    return E_SUCCESS;
}

result Application::Terminate() {
    osp::rt::Runtime* rt = pImpl_->rt;
    if (!rt) return E_INVALID_STATE;
    rt->life().terminate();
    return E_SUCCESS;
}

result Application::Execute(ApplicationInstanceFactory factory, const Collection::IList* pArguments, int) {
    osp::rt::DeviceConfig config = osp::rt::take_device();
    // Taken out first, because config is moved into the session below.
    auto driver = std::move(config.driver);
    std::string why;
    auto session = osp::rt::Session::start(std::move(config), factory, pArguments, &why);
    if (!session) {
        if (!why.empty()) fprintf(stderr, "osp: %s\n", why.c_str());
        return E_INVALID_STATE;
    }
    // A session can exist without running; it is then neither driven nor run, but finish still
    // gives the result.
    if (session->running()) {
        if (driver)
            driver(*session);
        else
            session->run();
    }
    return session->finish();
}

}  // namespace Osp::App
