// SPDX-License-Identifier: MIT
// Whole screens compared with reference pictures. A failure names the first
// pixel that differs beyond the tolerance and writes the screen it got as
// NAME_err.png; references are rewritten only with OSP_UPDATE_GOLDEN=1.
#include "Zelvora.h"
#include "GoldenPicture.h"
#include "HeadlessDevice.h"
#include "draw/Png.h"
#include "lifecycle/Session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Screen {
    const char* name;
    int level;
    bool charging;
    const char* script;  // steps after the start: s = settings, t<n> = tap button n, v = save, w = wait 5000
};

class GoldenScreens : public ::testing::TestWithParam<Screen> {};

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
    const osp::test::GoldenResult r =
        osp::test::compare_with_reference(got, ref, std::string(GOLDEN_OUT_DIR) + "/" + sc.name + "_err.png");
    if (r.rewritten && r.failure.empty()) GTEST_SKIP() << "reference rewritten: " << ref;
    EXPECT_EQ(r.failure, "");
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

}  // namespace
