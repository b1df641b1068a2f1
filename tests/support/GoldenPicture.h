// SPDX-License-Identifier: MIT
// A drawn picture against its reference PNG under tests/: the one
// comparison every golden test makes. A failure names the first pixel that
// differs beyond the tolerance and writes what was drawn to errPath; with
// OSP_UPDATE_GOLDEN=1 in the environment the reference is rewritten instead.
#pragma once

#include "draw/Png.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace osp::test {

// Text antialiasing may differ by a shade between FreeType builds.
constexpr int kGoldenChannelTolerance = 24;
constexpr double kGoldenMaxBadShare = 0.002;

struct GoldenResult {
    bool rewritten = false;  // OSP_UPDATE_GOLDEN: the reference was written
    std::string failure;     // empty when the picture matches
};

inline int channel_diff(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

inline GoldenResult compare_with_reference(const osp::rt::Pixmap& got, const std::string& ref,
                                           const std::string& errPath) {
    GoldenResult r;
    if (std::getenv("OSP_UPDATE_GOLDEN")) {
        r.rewritten = true;
        std::string why;
        if (!osp::rt::encode_png_file(ref, got, &why)) r.failure = "cannot rewrite " + ref + ": " + why;
        return r;
    }
    osp::rt::Pixmap want;
    std::string why;
    if (!osp::rt::decode_png_file(ref, want, &why)) {
        r.failure = ref + ": " + why;
        return r;
    }
    if (want.width != got.width || want.height != got.height) {
        r.failure = ref + " is " + std::to_string(want.width) + "x" + std::to_string(want.height) + ", drawn " +
                    std::to_string(got.width) + "x" + std::to_string(got.height);
        return r;
    }
    long bad = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (channel_diff(got.at(x, y), want.at(x, y)) > kGoldenChannelTolerance && !bad++) {
                firstX = x;
                firstY = y;
            }
    const long allowed = long(kGoldenMaxBadShare * got.width * got.height);
    if (bad > allowed) {
        osp::rt::encode_png_file(errPath, got);
        char first[96];
        std::snprintf(first, sizeof first, "first at (%d, %d): got %08X, want %08X", firstX, firstY,
                      got.at(firstX, firstY), want.at(firstX, firstY));
        r.failure = std::to_string(bad) + " pixels differ by more than " + std::to_string(kGoldenChannelTolerance) +
                    " (allowed " + std::to_string(allowed) + "); " + first + "; drawn to " + errPath;
    }
    return r;
}

}  // namespace osp::test
