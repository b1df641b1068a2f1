// SPDX-License-Identifier: MIT
#include <osp/Collection.h>

#include <gtest/gtest.h>

using namespace Osp::Base;
using Osp::Base::Collection::ArrayList;

namespace {

// Counts its own destructions so the tests see who deletes what.
struct Tracked : Object {
    explicit Tracked(int& deaths) : deaths_(deaths) {}
    ~Tracked() override { ++deaths_; }
    int& deaths_;
};

}  // namespace

TEST(ArrayList, AddsAndReadsBack) {
    ArrayList list;
    EXPECT_EQ(list.Construct(-1), E_INVALID_ARG);
    ASSERT_EQ(list.Construct(2), E_SUCCESS);
    String a(L"a"), b(L"b"), c(L"c");
    for (String* s : {&a, &b, &c}) ASSERT_EQ(list.Add(s), E_SUCCESS);
    EXPECT_EQ(list.Add(nullptr), E_INVALID_ARG);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0), &a);
    EXPECT_EQ(list.GetAt(2), &c);
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    list.RemoveAll(false);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ArrayList, OwnershipOnlyThroughRemoveAllTrue) {
    int deaths = 0;
    auto* kept = new Tracked(deaths);
    {
        ArrayList list;  // never constructed: still holds what it is given
        ASSERT_EQ(list.Add(kept), E_SUCCESS);
        EXPECT_EQ(list.GetCount(), 1);
    }
    EXPECT_EQ(deaths, 0);  // the destructor leaves elements alone
    delete kept;

    deaths = 0;
    ArrayList list;
    list.Construct(1000000000);  // a capacity is only a hint
    list.Add(new Tracked(deaths));
    list.Add(new Tracked(deaths));
    list.RemoveAll(true);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list.GetCount(), 0);
    list.RemoveAll(true);  // nothing left to delete twice
    EXPECT_EQ(deaths, 2);
}
