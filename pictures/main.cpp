// SPDX-License-Identifier: MIT
// zelvora-pictures OUTDIR: draws the 41 battery pictures into OUTDIR, by
// the names the status form reads ("100.png", "Red/100%.png", "charging.png").
// zelvora-pictures --icons OUTDIR SIZE...: the icon as OUTDIR/zelvora.svg and
// OUTDIR/SIZExSIZE/zelvora.png for each size.
#include "BatteryArt.h"
#include "IconArt.h"
#include "PalettePng.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// Runs in one of two modes, chosen by the first argument: icon sizes plus an SVG, or the battery
// pictures. Both pass their images through save(), which makes the folder and writes the PNG, and
// both stop at the first failure. The exit code is 2 for bad arguments and 1 for a reported write
// failure.
int main(int argc, char* argv[]) {
    // argc >= 3 guarantees that argv[2] exists; with no sizes after it, only the SVG is written.
    const bool icons = argc >= 3 && std::string(argv[1]) == "--icons";
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: %s OUTDIR\n       %s --icons OUTDIR SIZE...\n", argv[0], argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[icons ? 2 : 1];
    std::string why;
    auto save = [&](const std::filesystem::path& path, const RgbaImage& image) {
        std::error_code ec;
        // The return value is false for a folder that already exists, so only ec tells of a
        // failure.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec || !PalettePng::write(path.string(), image, &why)) {
            std::fprintf(stderr, "zelvora-pictures: cannot write %s (%s)\n", path.c_str(),
                         ec ? ec.message().c_str() : why.c_str());
            return false;
        }
        return true;
    };

    if (icons) {
        for (int i = 3; i < argc; ++i) {
            char* end = nullptr;
            long size = std::strtol(argv[i], &end, 10);
            // Trailing text as in 64x leaves end short of the terminator, and an empty argument
            // gives 0, so both are refused.
            if (*end != '\0' || size < 8 || size > 1024) {
                std::fprintf(stderr, "zelvora-pictures: icon size %s is not 8 to 1024\n", argv[i]);
                return 2;
            }
            std::string dir = std::to_string(size) + "x" + std::to_string(size);
            if (!save(out / dir / "zelvora.png", IconArt::render(int(size)))) return 1;
        }
        // Needed when no sizes are given, as save() has then created nothing.
        std::filesystem::create_directories(out);
        std::ofstream svg(out / "zelvora.svg", std::ios::binary | std::ios::trunc);
        svg << IconArt::svg();
        // Closing flushes the buffer, so a late write error shows in the stream state tested next.
        svg.close();
        if (!svg) {
            std::fprintf(stderr, "zelvora-pictures: cannot write %s\n", (out / "zelvora.svg").c_str());
            return 1;
        }
        return 0;
    }

    // Four schemes of ten levels, plus the charging picture at the end, make the 41 files.
    for (const char* scheme : {"Green", "Red", "Blue", "Violet"}) {
        const Palette palette = BatteryArt::paletteFor(scheme);
        const bool green = std::string(scheme) == "Green";
        for (int level = 10; level <= 100; level += 10) {
            std::string name = std::to_string(level) + (green ? ".png" : "%.png");
            std::filesystem::path path = green ? out / name : out / scheme / name;
            if (!save(path, BatteryArt::level(palette, level))) {
                return 1;
            }
        }
    }
    return save(out / "charging.png", BatteryArt::charging()) ? 0 : 1;
}
