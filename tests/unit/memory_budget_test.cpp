#include "base/memory_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "net/bounded_json.h"

namespace velmor {
namespace {

TEST(MemoryBudget, SharesDrawOnOneBudgetAndGiveBackWhenTheyGo) {
    const auto budget = std::make_shared<MemoryBudget>(100);
    MemoryShare first(budget);
    EXPECT_TRUE(first.take(60));
    {
        MemoryShare second(budget);
        EXPECT_FALSE(second.take(41));  // refused whole: nothing drawn
        EXPECT_EQ(budget->in_use(), 60u);
        EXPECT_TRUE(second.take(40));
        EXPECT_FALSE(first.take(1));
    }
    EXPECT_EQ(budget->in_use(), 60u);
    first.give_back(1000);  // never more than it holds
    EXPECT_EQ(budget->in_use(), 0u);

    EXPECT_TRUE(first.take(70));
    MemoryShare moved = std::move(first);
    EXPECT_EQ(budget->in_use(), 70u);
    moved = MemoryShare(budget);  // the old share's bytes go back
    EXPECT_EQ(budget->in_use(), 0u);

    MemoryShare unbounded;
    EXPECT_TRUE(unbounded.take(SIZE_MAX));
}

TEST(MemoryBudget, ADocumentKeptLeavesLessForTheNext) {
    const std::string many = [] {
        std::string text = "[";
        for (int i = 0; i < 1000; ++i)
            text += std::string(i ? "," : "") + "\"a string longer than fifteen\"";
        return text + "]";
    }();
    // Room for one such document, not two.
    MemoryShare probe;
    ASSERT_TRUE(net::parse_bounded_json(many, &probe).ok());
    const auto budget = std::make_shared<MemoryBudget>(probe.held() * 3 / 2);

    MemoryShare kept(budget);
    ASSERT_TRUE(net::parse_bounded_json(many, &kept).ok());
    MemoryShare next(budget);
    auto refused = net::parse_bounded_json(many, &next);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "JSON would take more memory than the process leaves to JSON");

    kept = MemoryShare();
    next = MemoryShare(budget);
    EXPECT_TRUE(net::parse_bounded_json(many, &next).ok());
}

}  // namespace
}  // namespace velmor
