// SPDX-License-Identifier: MIT
#include "draw/FontLocator.h"

#include <fontconfig/fontconfig.h>
#include <cstdlib>
#include <unistd.h>

namespace osp::rt {

namespace {

constexpr const char* kDebianRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDebianBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string fontconfig_match(FcConfig* config, const char* pattern) {
    std::string file;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!pat) return file;
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pat, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return file;
}

}  // namespace

std::string requested_font() {
    const char* env = std::getenv("OSP_FONT");
    return env ? env : "";
}

FontFiles locate_dejavu() {
    // Debian's own DejaVu files, when present, spare fontconfig's start-up
    // (milliseconds with a warm cache, a third of a second with a cold one).
    if (access(kDebianRegular, R_OK) == 0 && access(kDebianBold, R_OK) == 0) return {kDebianRegular, kDebianBold};
    FontFiles files;
    // A private configuration, destroyed at once, keeps fontconfig's state out
    // of the rest of the process's life.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        files.regular = fontconfig_match(config, "DejaVu Sans");
        files.bold = fontconfig_match(config, "DejaVu Sans:bold");
        FcConfigDestroy(config);
    }
    if (files.regular.empty()) files.regular = kDebianRegular;
    if (files.bold.empty()) files.bold = kDebianBold;
    return files;
}

}  // namespace osp::rt
