// The real runtime headless on the virtual clock, with a tiny application
// whose start-up each storm test supplies, and the build's idea of whether
// sanitizers slow it down (counts are smaller then).
#pragma once

#include "Live.h"
#include "lifecycle/Session.h"

#include <osp/Osp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STORM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define STORM_SANITIZED 1
#endif
#endif

namespace storm {

#ifdef STORM_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class StormApp : public Osp::App::Application {
public:
    static inline std::function<void(StormApp&)> onInit;
    static Osp::App::Application* Create() { return new StormApp(); }
    bool OnAppInitializing(Osp::App::AppRegistry&) override
    {
        if (onInit)
            onInit(*this);
        return true;
    }
    bool OnAppTerminating(Osp::App::AppRegistry&, bool) override { return true; }
    Osp::Ui::Controls::Frame* frame() { return GetAppFrame()->GetFrame(); }
};

class StormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the application with a simulated battery; init runs inside OnAppInitializing.
    void start(std::function<void(StormApp&)> init);
    // Ends the application and disposes of everything it owned.
    void finish();
    nlohmann::json dump() const { return nlohmann::json::parse(session->describe()); }
    static Osp::Ui::Controls::Frame* frame();

    std::unique_ptr<osp::rt::Session> session;
    std::string dataDir;
};

} // namespace storm
