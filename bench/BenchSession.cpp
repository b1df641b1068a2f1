// SPDX-License-Identifier: MIT
#include "BenchSession.h"
#include "HeadlessDevice.h"

#include "Zelvora.h"
#include "display/headless/HeadlessDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Sets up a throw-away registry folder, starts the application on a headless device that uses it,
// and undoes both in the destructor. A failed start ends the process, so the other methods can use
// session_ without a null check. A separate helper reads the process's memory figures.
BenchSession::BenchSession(int level, bool watched) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvora-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (!mkdtemp(pattern.data())) {
        std::perror("bench: cannot make a registry folder under the temporary folder");
        std::exit(2);
    }
    dataDir_ = pattern;
    args_.Construct(4);

    osp::rt::DeviceConfig cfg = osp::test::headless_device(dataDir_, ZELVORA_RES_DIR, level);
    cfg.display = std::make_unique<osp::rt::HeadlessDisplay>(watched);
    std::string why;
    session_ = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, &args_, &why);
    if (!session_) {
        std::fprintf(stderr, "bench: Zelvora did not start: %s\n", why.c_str());
        std::exit(2);
    }
}

BenchSession::~BenchSession() {
    // The session ends and is destroyed before its registry folder is deleted.
    session_->finish();
    session_.reset();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which would end the
    // program in a destructor.
    std::filesystem::remove_all(dataDir_, ec);
}

long proc_status_kib(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon must follow at once, so a field name that merely begins with the text does not
        // match. For "VmRSS:  5120 kB", strtol skips the blanks and stops at the unit, giving
        // 5120.
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}
