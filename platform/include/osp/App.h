// SPDX-License-Identifier: MIT
// Osp::App: the application object, its frame and its registry.
#pragma once

#include <osp/Base.h>
#include <osp/Collection.h>
#include <osp/System.h>

namespace osp {
namespace rt {
class ApplicationImpl;
class RegistryStore;
}  // namespace rt
}  // namespace osp

namespace Osp {
namespace Ui {
namespace Controls {
class Frame;
}
}  // namespace Ui

namespace App {

// String values by key, kept in a file that survives restarts.
class AppRegistry : public Osp::Base::Object {
public:
    // Fills value when the key exists; otherwise leaves it as it was and
    // returns E_KEY_NOT_FOUND.
    Osp::Base::result Get(const Osp::Base::String& key, Osp::Base::String& value) const;
    // Replaces an existing value; E_KEY_NOT_FOUND (storing nothing) otherwise.
    Osp::Base::result Set(const Osp::Base::String& key, const Osp::Base::String& value);
    // Creates a key; E_KEY_ALREADY_EXIST when it is there.
    Osp::Base::result Add(const Osp::Base::String& key, const Osp::Base::String& value);
    Osp::Base::result Remove(const Osp::Base::String& key);
    // Writes the values to disk atomically.
    Osp::Base::result Save();

    ~AppRegistry() override;

private:
    friend struct ::osp::rt::Access;
    explicit AppRegistry(::osp::rt::RegistryStore* store);
    AppRegistry(const AppRegistry&) = delete;
    AppRegistry& operator=(const AppRegistry&) = delete;
    ::osp::rt::RegistryStore* pStore_;
};

class AppFrame {
public:
    // The frame that holds the application's forms.
    Osp::Ui::Controls::Frame* GetFrame() const;

private:
    friend struct ::osp::rt::Access;
    AppFrame() = default;
    Osp::Ui::Controls::Frame* pFrame_ = nullptr;
};

class Application;
typedef Application* (*ApplicationInstanceFactory)();

class Application : public Osp::Base::Object {
public:
    ~Application() override;

    virtual bool OnAppInitializing(AppRegistry& appRegistry) = 0;
    virtual bool OnAppTerminating(AppRegistry& appRegistry, bool urgentTermination = false) = 0;
    virtual void OnForeground();
    virtual void OnBackground();
    virtual void OnLowMemory();
    virtual void OnBatteryLevelChanged(Osp::System::BatteryLevel batteryLevel);
    // The runtime frees pArgs with its elements after this returns.
    virtual void OnUserEventReceivedN(Osp::Base::RequestId requestId, Osp::Base::Collection::IList* pArgs);
    virtual void OnAppControlOperationRequestedN(const Osp::Base::String& operationId,
                                                 Osp::Base::Collection::IList* pArgs);

    // Creates the application with the factory, runs it until it ends and
    // returns 0, or a failure when it could not start. The arguments are
    // only read during the call.
    static Osp::Base::result Execute(ApplicationInstanceFactory factory, const Osp::Base::Collection::IList* pArguments,
                                     int attributes);
    static Application* GetInstance();

    AppFrame* GetAppFrame() const;
    AppRegistry* GetAppRegistry() const;
    Osp::Base::result SendUserEvent(Osp::Base::RequestId requestId, const Osp::Base::Collection::IList* pArgs);
    // Ends the application once the current event has been handled.
    Osp::Base::result Terminate();

protected:
    Application();

private:
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::ApplicationImpl* pImpl_;
};

}  // namespace App
}  // namespace Osp
