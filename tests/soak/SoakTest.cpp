// SPDX-License-Identifier: MIT
// Zelvora for a few thousand refreshes on the virtual clock, with the
// charger and the settings screen used at random moments: the screen is
// right after every step and nothing grows. The long run is bench/soak/.
#include "SoakRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SOAK_SANITIZED 1
#endif
#endif

namespace {

#ifdef SOAK_SANITIZED
constexpr bool kSanitized = true;
constexpr std::uint64_t kSteps = 2500;  // each step is ten times slower there
#else
constexpr bool kSanitized = false;
constexpr std::uint64_t kSteps = 5000;
#endif
// Allocator slack and one-off caches stay well below this; a leak per
// refresh of even a few bytes does not.
constexpr long kGrowthLimitKiB = 256;

unsigned soak_seed() {
    if (const char* fixed = std::getenv("OSP_SOAK_SEED"); fixed && *fixed)
        return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

}  // namespace

TEST(Soak, ThousandsOfRefreshesWithChargerAndSettingsKeepTheScreenRightAndDoNotGrow) {
    SoakOptions options;
    options.steps = kSteps;
    options.warmupSteps = kSteps / 10;
    options.seed = soak_seed();
    options.resDir = ZELVORA_RES_DIR;
    std::printf("soak seed %u (OSP_SOAK_SEED=%u repeats this run)\n", options.seed, options.seed);

    SoakRun run(options);
    const SoakReport report = run.run();
    std::printf("%llu steps, %llu refreshes (%llu ticks, %llu charger changes, %llu saves), %lld s virtual in %.1f s; "
                "RSS %ld KiB after warm-up, %ld KiB at the end\n",
                static_cast<unsigned long long>(report.steps), static_cast<unsigned long long>(report.refreshes),
                static_cast<unsigned long long>(report.ticks), static_cast<unsigned long long>(report.chargerChanges),
                static_cast<unsigned long long>(report.saves), static_cast<long long>(report.virtualMs / 1000),
                report.wallSeconds, report.rssWarmKiB, report.rssEndKiB);
    ASSERT_TRUE(report.ok) << report.failure;
    EXPECT_EQ(report.steps, kSteps);
    EXPECT_GT(report.chargerChanges, 0u);
    EXPECT_GT(report.saves, 0u);
    if (kSanitized) {
        std::printf("resident-size check skipped: the sanitizer keeps freed memory on purpose\n");
        return;
    }
    EXPECT_LT(report.rssEndKiB - report.rssWarmKiB, kGrowthLimitKiB) << "resident size grew over the run";
}
