// SPDX-License-Identifier: MIT
// Time of one refresh end to end beside the decoding it contains: libpng's
// plain decode of a 480x270 RGBA picture, our decoder on each of our own
// pictures, and the redraw of the frame alone. Google Benchmark figures.
#include "BenchSession.h"
#include "NaivePng.h"

#include "draw/Png.h"
#include "lifecycle/Runtime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The picture a refresh at level 55 decodes under the default scheme.
const std::string kRefreshPicture = std::string(ZELVORA_RES_DIR) + "/60.png";

BenchSession& zelvora() {
    static BenchSession s(55);
    return s;
}

void BM_Refresh(benchmark::State& state) {
    BenchSession& z = zelvora();
    for (auto _ : state) z.refreshes(1);
}

// Composing the status form without the refresh before it.
void BM_Redraw(benchmark::State& state) {
    osp::rt::Runtime& rt = zelvora().session().runtime();
    for (auto _ : state) {
        rt.screen().request_redraw();
        rt.screen().compose_if_wanted();
    }
}

void BM_NaiveDecodeRGBA(benchmark::State& state, const std::string& path) {
    NaiveImage image;
    std::string why;
    for (auto _ : state)
        if (!naive_decode(path, image, &why)) state.SkipWithError(why.c_str());
}

void BM_Decode(benchmark::State& state, const std::string& path) {
    osp::rt::Pixmap out;
    std::string why;
    for (auto _ : state)
        if (!osp::rt::decode_png_file(path, out, &why)) state.SkipWithError(why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = (fs::temp_directory_path() / "zelvora-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 2;
    const std::string rgba = folder + "/rgba.png";
    {
        osp::rt::Pixmap picture;
        std::string why;
        if (!osp::rt::decode_png_file(kRefreshPicture, picture, &why) || !naive_write_rgba(rgba, picture, &why)) {
            std::fprintf(stderr, "bench_figures: %s\n", why.c_str());
            return 2;
        }
    }
    benchmark::RegisterBenchmark("refresh", BM_Refresh);
    benchmark::RegisterBenchmark("redraw", BM_Redraw);
    benchmark::RegisterBenchmark("naive_libpng_rgba_480x270", BM_NaiveDecodeRGBA, rgba);
    std::vector<std::string> pictures;
    for (const auto& e : fs::recursive_directory_iterator(ZELVORA_RES_DIR))
        if (e.is_regular_file() && e.path().extension() == ".png") pictures.push_back(e.path().string());
    std::sort(pictures.begin(), pictures.end());
    for (const auto& p : pictures)
        benchmark::RegisterBenchmark(("decode/" + fs::relative(p, ZELVORA_RES_DIR).string()).c_str(), BM_Decode, p);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
