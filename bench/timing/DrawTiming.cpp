// SPDX-License-Identifier: MIT
// Prints how long the refresh path's drawing steps take: decoding a 480x270
// picture (RGBA and palette PNG) and blitting it 1:1. Figures, not a test.
#include "draw/Png.h"
#include "draw/Pixmap.h"
#include "draw/Text.h"

#include "PngFixture.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

using namespace osp::rt;
using namespace osp::rt::test;

namespace {

// Prints the mean time of one call: the untimed first call is followed by runs timed ones, and the
// total is divided by runs, which must be above zero. The cost of calling through std::function is
// part of the figure.
void report(const char* what, int runs, const std::function<void()>& step) {
    step();  // warm caches and the allocator
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) step();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::printf("%-40s %9.1f us\n", what, took.count() / runs);
}

}  // namespace

int main() {
    const Pixmap scene = make_scene(480, 270, false);
    const Pixmap translucent = make_scene(480, 270, true);
    const Bytes rgba = encode_rgba_png(translucent);
    const Bytes palette = encode_palette_png(scene);
    std::printf("480x270 RGBA PNG %zu bytes, palette PNG %zu bytes\n", rgba.size(), palette.size());

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/draw_timing_XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = std::string(tmpl) + "/picture";
    std::string why;
    Pixmap out;
    report("decode 480x270 RGBA (memory)", 200, [&] { decode_png_memory(rgba.data(), rgba.size(), out, &why); });
    report("decode 480x270 palette (memory)", 200,
           [&] { decode_png_memory(palette.data(), palette.size(), out, &why); });
    if (encode_png_file(dir + "_rgba.png", translucent, &why)) {
        report("decode 480x270 RGBA (file, our encoder)", 200, [&] { decode_png_file(dir + "_rgba.png", out, &why); });
        // rmdir takes only an empty folder, so the picture has to go first.
        std::remove((dir + "_rgba.png").c_str());
        ::rmdir(tmpl);
    }
    Pixmap screen(480, 800, 0xFFFFFFFFu);
    // The target rectangle has the picture's own size, so nothing is scaled, and its rows 100 to
    // 369 lie inside the 800-row screen, so nothing is clipped.
    report("blit 480x270 opaque 1:1", 1000, [&] { blit_scaled(screen, {0, 100, 480, 270}, scene, screen.bounds()); });
    report("blit 480x270 translucent 1:1", 1000, [&] {
        blit_scaled(screen, {0, 100, 480, 270}, translucent, screen.bounds());
    });
    // Both sides shrink by 5/6 (480 to 400, 270 to 225), which keeps the picture's proportions.
    report("blit 480x270 scaled to 400x225", 200, [&] {
        blit_scaled(screen, {0, 100, 400, 225}, scene, screen.bounds());
    });
    report("fill 480x800 opaque", 1000, [&] { fill_rect(screen, screen.bounds(), 0xFFFFFFFFu, screen.bounds()); });
    const TextStyle style{28, 0xFF000000u, Weight::Regular};
    // The untimed first call in report has already drawn this same string, so the timed calls are
    // all repeats.
    report("draw_text \"Recharge time\" (cached)", 1000, [&] {
        draw_text(screen, {10, 400, 300, 80}, "Recharge time", style, Align::Left, screen.bounds());
    });
    text_shutdown();
    return 0;
}
