// SPDX-License-Identifier: MIT
// A million timer expiries: timers that restart themselves, others cancelled
// or deleted from inside callbacks, some deleting themselves. Every expiry
// must come on time, to a live listener whose timer is armed, and every
// start must end in exactly one expiry, one cancel or one deletion.
#include "StormFixture.h"

#include <cstdio>
#include <random>
#include <vector>

using namespace Osp::Base;
using namespace Osp::Base::Runtime;
using namespace storm;

namespace {

class Storm;

class Ticker : public Object, public ITimerEventListener, public Live {
public:
    explicit Ticker(Storm& storm) : storm_(storm) { timer.Construct(*this); }
    void OnTimerExpired(Timer& expired) override;

    void start(int ms, std::int64_t now) {
        timer.Start(ms);
        armed = true;
        due = now + ms;
    }

    Timer timer;
    bool armed = false;
    std::int64_t due = 0;

private:
    Storm& storm_;
};

class Storm {
public:
    Storm(std::uint64_t target, unsigned seed, std::function<std::int64_t()> now)
        : target_(target), rng_(seed), now_(std::move(now)) {}

    void populate(int count) {
        for (int i = 0; i < count; ++i) {
            tickers_.push_back(std::make_unique<Ticker>(*this));
            start(*tickers_.back());
        }
    }

    void expired(Ticker& t, Timer& timer) {
        // Checked before the ticker's own fields are read.
        Live::note(&t);
        if (&timer != &t.timer || !t.armed || t.due != now_()) ++misdelivered;
        t.armed = false;
        ++dispatches;
        if (dispatches >= target_) return;  // winding down: nothing restarts

        const int r = std::uniform_int_distribution<int>(0, 999)(rng_);
        if (r < 8) {
            Ticker& other = pick_other(t);
            if (other.armed) {
                other.timer.Cancel();
                other.armed = false;
                ++ended;
            }
        } else if (r < 14) {
            replace(index_of(pick_other(t)));
        } else if (r < 16) {
            replace(index_of(t));  // deletes the ticker whose callback this is
            return;
        }
        // Revive an idle one now and then, so that cancels do not thin the storm.
        if (r < 40) {
            Ticker& idle = pick_other(t);
            if (!idle.armed) start(idle);
        }
        start(t);
    }

    std::uint64_t dispatches = 0, starts = 0, ended = 0;
    int misdelivered = 0;
    std::size_t size() const { return tickers_.size(); }
    bool any_armed() const {
        for (const auto& t : tickers_)
            if (t->armed) return true;
        return false;
    }

private:
    void start(Ticker& t) {
        // A restart of an armed timer replaces its pending expiry.
        if (t.armed) ++ended;
        t.start(std::uniform_int_distribution<int>(0, 9)(rng_), now_());
        ++starts;
    }
    Ticker& pick_other(const Ticker& not_this) {
        for (;;) {
            Ticker& t = *tickers_[std::uniform_int_distribution<std::size_t>(0, tickers_.size() - 1)(rng_)];
            if (&t != &not_this) return t;
        }
    }
    std::size_t index_of(const Ticker& t) const {
        for (std::size_t i = 0; i < tickers_.size(); ++i)
            if (tickers_[i].get() == &t) return i;
        return tickers_.size();
    }
    void replace(std::size_t i) {
        if (tickers_[i]->armed) ++ended;
        tickers_[i] = std::make_unique<Ticker>(*this);  // the old one is deleted here
        start(*tickers_[i]);
    }

    std::uint64_t target_;
    std::mt19937 rng_;
    std::function<std::int64_t()> now_;
    std::vector<std::unique_ptr<Ticker>> tickers_;
};

void Ticker::OnTimerExpired(Timer& expired) { storm_.expired(*this, expired); }

}  // namespace

TEST_F(StormTest, AMillionTimerDispatchesReachOnlyLiveArmedTimersOnTime) {
    const std::uint64_t target = 1000000;
    const unsigned seed = std::random_device{}();
    std::printf("timer storm seed %u, %llu dispatches\n", seed, static_cast<unsigned long long>(target));
    start([](StormApp&) {});
    Storm storm(target, seed, [this] { return session->now_ms(); });
    storm.populate(200);

    while (storm.dispatches < target && storm.any_armed()) session->advance(50);
    session->advance(50);  // whatever was armed when the target was reached

    EXPECT_EQ(Live::violations, 0) << "expiries delivered to destroyed listeners";
    EXPECT_EQ(storm.misdelivered, 0) << "expiries for a cancelled, restarted or other timer, or off time";
    EXPECT_GE(storm.dispatches, target);
    EXPECT_EQ(storm.dispatches, storm.starts - storm.ended) << "each start ends in one expiry, cancel or deletion";
    EXPECT_FALSE(storm.any_armed());
    EXPECT_EQ(storm.size(), 200u);
}
