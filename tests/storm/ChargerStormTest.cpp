// SPDX-License-Identifier: MIT
// Ten thousand charger changes in one virtual second: the listener hears
// each change once, with the new state, and nothing after it is gone.
#include "StormFixture.h"

#include <vector>

using namespace Osp::Base;
using namespace Osp::System;
using namespace storm;

namespace {

class ChargeWatcher : public Object, public IChargingEventListener, public Live {
public:
    void OnChargingStateChanged(bool charging) override {
        Live::note(this);
        heard.push_back(charging);
        if (onEvent) onEvent(*this);
    }
    std::vector<bool> heard;
    std::function<void(ChargeWatcher&)> onEvent;
};

}  // namespace

TEST_F(StormTest, TenThousandChargerChangesInOneSecondReachTheListenerOnceEach) {
    auto watcher = std::make_unique<ChargeWatcher>();
    start([&](StormApp&) { PowerManager::SetChargingEventListener(*watcher); });
    const std::int64_t begin = session->now_ms();
    constexpr int kChanges = 10000;
    bool on = false;
    for (int i = 0; i < kChanges; ++i) {
        on = !on;
        session->set_charger(on);
        session->advance(i % 10 == 9 ? 1 : 0);
    }
    EXPECT_LE(session->now_ms() - begin, 1000);
    ASSERT_EQ(watcher->heard.size(), static_cast<std::size_t>(kChanges));
    for (int i = 0; i < kChanges; ++i) ASSERT_EQ(watcher->heard[i], i % 2 == 0) << "event " << i;

    // Setting the state it already has is no change.
    session->set_charger(on);
    session->advance(0);
    EXPECT_EQ(watcher->heard.size(), static_cast<std::size_t>(kChanges));
    EXPECT_EQ(Live::violations, 0);
}

TEST_F(StormTest, AListenerDeletedInsideItsOwnCallbackHearsNothingMoreAndItsSuccessorHearsTheRest) {
    std::unique_ptr<ChargeWatcher> first = std::make_unique<ChargeWatcher>();
    ChargeWatcher* second = nullptr;
    int firstHeard = 0;
    first->onEvent = [&](ChargeWatcher& self) {
        if (self.heard.size() < 500) return;
        firstHeard = static_cast<int>(self.heard.size());
        // The successor takes over, and the first one goes while still in its callback.
        second = new ChargeWatcher();
        PowerManager::SetChargingEventListener(*second);
        first.reset();
    };
    start([&](StormApp&) { PowerManager::SetChargingEventListener(*first); });
    bool on = false;
    for (int i = 0; i < 2000; ++i) {
        on = !on;
        session->set_charger(on);
        session->advance(0);
    }
    EXPECT_EQ(firstHeard, 500);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->heard.size(), 1500u);
    EXPECT_EQ(Live::violations, 0);

    // A listener deleted outside any callback is forgotten as well.
    delete second;
    session->set_charger(!on);
    session->advance(0);
    EXPECT_EQ(Live::violations, 0);
}
