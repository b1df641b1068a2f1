// SPDX-License-Identifier: MIT
// Replays saved inputs through a fuzz target's entry point, for builds
// without libFuzzer. Arguments are files or folders (read recursively, in
// name order); a folder that does not exist holds no inputs. A faulty input
// aborts the run, and the last name printed is the one at fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

bool replay_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz-replay: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "fuzz-replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
    // A copy of exactly the file's size, so reading past the input shows
    // under AddressSanitizer as it would under libFuzzer.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    static std::uint8_t none;  // libFuzzer never passes a null pointer, even for no bytes
    LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        std::vector<fs::path> files;
        if (fs::is_directory(arg, ec)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else if (fs::exists(arg, ec)) {
            files.push_back(arg);
        }
        for (const fs::path& f : files) {
            if (!replay_file(f)) return 1;
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "fuzz-replay: no inputs found in the given paths\n");
        return 1;
    }
    std::printf("fuzz-replay: %zu inputs, no faults\n", count);
    return 0;
}
