// Whole screens compared with reference pictures. A failure names the first
// pixel that differs beyond the tolerance and writes the screen it got as
// NAME_err.png; references are rewritten only with OSP_UPDATE_GOLDEN=1.
#include "Zelvora.h"
#include "HeadlessDevice.h"
#include "draw/Png.h"
#include "lifecycle/Session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Text antialiasing may differ by a shade between FreeType builds.
constexpr int kChannelTolerance = 24;
constexpr double kMaxBadShare = 0.002;

struct Screen {
    const char* name;
    int level;
    bool charging;
    const char* script;  // steps after the start: s = settings, t<n> = tap button n, v = save, w = wait 5000
};

class GoldenScreens : public ::testing::TestWithParam<Screen> {};

int channel_diff(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

TEST_P(GoldenScreens, LookAsTheReferenceShows) {
    const Screen& sc = GetParam();
    char tmpl[] = "/tmp/osp-golden-XXXXXX";
    std::string data = mkdtemp(tmpl);
    osp::rt::DeviceConfig cfg = osp::test::headless_device(data, ZELVORA_RES_DIR, sc.level, sc.charging);
    auto s = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr);
    ASSERT_TRUE(s);
    for (const char* p = sc.script; *p; ++p) {
        switch (*p) {
        case 's': s->press_softkey(0); break;
        case 'v': s->press_softkey(0); break;
        case 'w': s->advance(5000); break;
        case 't': {
            int n = *++p - '0';
            s->tap(240, 92 + 100 + 100 * n);  // the centre of check button n
            break;
        }
        }
    }
    const osp::rt::Pixmap got = s->screen();
    s->finish();
    std::filesystem::remove_all(data);

    const std::string ref = std::string(GOLDEN_REF_DIR) + "/" + sc.name + ".png";
    if (getenv("OSP_UPDATE_GOLDEN")) {
        ASSERT_TRUE(osp::rt::encode_png_file(ref, got));
        GTEST_SKIP() << "reference rewritten: " << ref;
    }
    osp::rt::Pixmap want;
    std::string why;
    ASSERT_TRUE(osp::rt::decode_png_file(ref, want, &why)) << ref << ": " << why;
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    long bad = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (channel_diff(got.at(x, y), want.at(x, y)) > kChannelTolerance) {
                if (!bad++) { firstX = x; firstY = y; }
            }
    const long allowed = long(kMaxBadShare * got.width * got.height);
    if (bad > allowed) {
        const std::string err = std::string(GOLDEN_OUT_DIR) + "/" + sc.name + "_err.png";
        osp::rt::encode_png_file(err, got);
        char first[96];
        snprintf(first, sizeof first, "first at (%d, %d): got %08X, want %08X", firstX, firstY, got.at(firstX, firstY),
                 want.at(firstX, firstY));
        FAIL() << bad << " pixels differ by more than " << kChannelTolerance << " (allowed " << allowed << "); "
               << first << "; screen written to " << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Zelvora, GoldenScreens,
                         ::testing::Values(Screen{"status-green-55", 55, false, ""},
                                           Screen{"status-charging", 40, true, ""},
                                           Screen{"settings-blue", 55, false, "st1"},
                                           Screen{"status-blue-after-save", 17, false, "st1v"}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
