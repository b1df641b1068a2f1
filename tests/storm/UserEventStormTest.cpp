// SPDX-License-Identifier: MIT
// User events sent from inside handlers, in chains across many forms, with
// argument lists of counted objects; forms removed from inside their own
// handlers while events for them are still queued. Nothing reaches a gone
// form, every list and element is freed exactly once, and each event that
// arrives carries the list it was sent with.
#include "StormFixture.h"

#include <cstdio>
#include <random>
#include <vector>

using namespace Osp::Base;
using namespace Osp::Base::Collection;
using namespace Osp::Ui::Controls;
using namespace storm;

namespace {

struct Counts {
    int listsMade = 0, listsFreed = 0, itemsMade = 0, itemsFreed = 0;
};
Counts g_counts;

class CountedItem : public Object {
public:
    explicit CountedItem(long t) : tag(t) { ++g_counts.itemsMade; }
    ~CountedItem() override { ++g_counts.itemsFreed; }
    long tag;
};

class CountedList : public ArrayList {
public:
    CountedList() { ++g_counts.listsMade; }
    ~CountedList() override { ++g_counts.listsFreed; }
};

class Chains;

class Relay : public Form, public Live {
public:
    explicit Relay(Chains& chains) : chains_(chains) {}
    void OnUserEventReceivedN(RequestId id, IList* args) override;

private:
    Chains& chains_;
};

// An event's id says which chain and which hop it is; its list holds
// hop % 4 items tagged with the id, so a list delivered with the wrong
// event shows.
class Chains {
public:
    Chains(int relays, int hops, unsigned seed) : hops_(hops), rng_(seed) {
        for (int i = 0; i < relays; ++i) add_relay();
    }

    void begin(int chain) {
        const int hop = chain % 4;
        send(pick(), chain * 1000L + hop, hop);
    }

    void received(Relay& relay, RequestId id, IList* args) {
        Live::note(&relay);
        ++delivered;
        const int hop = static_cast<int>(id % 1000);
        const int expected = hop % 4;
        if (args == nullptr ? expected != 0 : args->GetCount() != expected) ++wrongArgs;
        for (int i = 0; args && i < args->GetCount(); ++i) {
            const auto* item = dynamic_cast<const CountedItem*>(args->GetAt(i));
            if (!item || item->tag != id) ++wrongArgs;
        }
        if (hop + 1 < hops_) {
            send(pick(), id + 1, hop + 1);
            if (std::uniform_int_distribution<int>(0, 9)(rng_) == 0) send(pick(), id + 1, hop + 1);  // the chain forks
        }
        // Now and then a form leaves the frame from inside its own handler,
        // with events for it still queued; a fresh one joins.
        if (std::uniform_int_distribution<int>(0, 299)(rng_) == 0) {
            remove(relay);
            add_relay();
        }
    }

    long sent = 0, delivered = 0;
    int wrongArgs = 0;

private:
    void send(Relay* to, long id, int hop) {
        const int count = hop % 4;
        CountedList* list = nullptr;
        if (count > 0) {
            list = new CountedList();
            list->Construct(count);
            for (int i = 0; i < count; ++i) list->Add(new CountedItem(id));
        }
        to->SendUserEvent(id, list);
        ++sent;
    }
    Relay* pick() { return relays_[std::uniform_int_distribution<std::size_t>(0, relays_.size() - 1)(rng_)]; }
    void add_relay() {
        auto* r = new Relay(*this);
        r->Construct(FORM_STYLE_NORMAL);
        relays_.push_back(r);
        Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame()->AddControl(*r);
    }
    void remove(Relay& r) {
        std::erase(relays_, &r);
        Osp::App::Application::GetInstance()->GetAppFrame()->GetFrame()->RemoveControl(r);
    }

    int hops_;
    std::mt19937 rng_;
    std::vector<Relay*> relays_;
};

void Relay::OnUserEventReceivedN(RequestId id, IList* args) { chains_.received(*this, id, args); }

}  // namespace

TEST_F(StormTest, ChainsOfUserEventsFreeEveryListAndReachOnlyLiveForms) {
    g_counts = {};
    const unsigned seed = std::random_device{}();
    std::printf("user event storm seed %u\n", seed);
    std::unique_ptr<Chains> chains;
    start([&](StormApp& app) {
        auto* home = new Form();
        home->Construct(FORM_STYLE_NORMAL);
        app.frame()->AddControl(*home);
        app.frame()->SetCurrentForm(*home);
        chains = std::make_unique<Chains>(30, 60, seed);
    });
    const int kChains = 400;
    for (int c = 0; c < kChains; ++c) chains->begin(c);
    session->advance(0);

    EXPECT_EQ(Live::violations, 0) << "events delivered to removed forms";
    EXPECT_EQ(chains->wrongArgs, 0) << "events arrived with another event's list";
    EXPECT_GT(chains->delivered, kChains * 30L);
    EXPECT_LE(chains->delivered, chains->sent);
    EXPECT_EQ(g_counts.listsMade, g_counts.listsFreed);
    EXPECT_EQ(g_counts.itemsMade, g_counts.itemsFreed);
    std::printf("%ld events sent, %ld delivered, %d lists and %d items freed\n", chains->sent, chains->delivered,
                g_counts.listsFreed, g_counts.itemsFreed);
}

TEST_F(StormTest, ListsOfEventsStillQueuedAtTheEndAreFreed) {
    g_counts = {};
    std::unique_ptr<Chains> chains;
    start([&](StormApp&) { chains = std::make_unique<Chains>(5, 1000, 1); });
    for (int c = 0; c < 50; ++c) chains->begin(c);  // queued, never run
    finish();
    EXPECT_EQ(chains->delivered, 0);
    EXPECT_GT(g_counts.listsMade, 0);
    EXPECT_EQ(g_counts.listsMade, g_counts.listsFreed);
    EXPECT_EQ(g_counts.itemsMade, g_counts.itemsFreed);
}
