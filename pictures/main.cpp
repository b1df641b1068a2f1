// zelvora-pictures OUTDIR: draws the 41 battery pictures into OUTDIR, by
// the names the status form reads ("100.png", "Red/100%.png", "charging.png").
#include "BatteryArt.h"
#include "PalettePng.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::string why;
    auto save = [&](const std::filesystem::path& path, const RgbaImage& image) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec || !PalettePng::write(path.string(), image, &why)) {
            std::fprintf(stderr, "zelvora-pictures: cannot write %s (%s)\n", path.c_str(),
                         ec ? ec.message().c_str() : why.c_str());
            return false;
        }
        return true;
    };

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
