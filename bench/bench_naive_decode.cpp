// SPDX-License-Identifier: MIT
// bench_naive_decode N FILE: decodes FILE N times the plain libpng way, for
// `perf stat` to count beside bench_refresh.
// bench_naive_decode --make-rgba SRC DST: writes picture SRC as a plain RGBA PNG.
#include "NaivePng.h"

#include "draw/Png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string why;
    if (argc == 4 && std::strcmp(argv[1], "--make-rgba") == 0) {
        osp::rt::Pixmap picture;
        if (!osp::rt::decode_png_file(argv[2], picture, &why) || !naive_write_rgba(argv[3], picture, &why)) {
            std::fprintf(stderr, "bench_naive_decode: %s\n", why.c_str());
            return 1;
        }
        return 0;
    }
    char* end = nullptr;
    const long long n = argc == 3 ? std::strtoll(argv[1], &end, 10) : -1;
    if (n < 0 || !end || *end) {
        std::fprintf(stderr, "usage: bench_naive_decode N FILE | bench_naive_decode --make-rgba SRC DST\n");
        return 2;
    }
    NaiveImage image;
    for (long long i = 0; i < n; ++i) {
        if (!naive_decode(argv[2], image, &why)) {
            std::fprintf(stderr, "bench_naive_decode: %s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
