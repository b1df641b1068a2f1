// SPDX-License-Identifier: MIT
// A process that saves the registry once with the fault that failio.so was
// told to inject, then once more without it, and prints
// "<first result> <fault reached: 0|1> <second result>" on standard output
// (-1 for the second when SAVE_HELPER_ONCE is set: it stops after the
// first, leaving the folder as the fault left it). Standard error carries
// only what the registry itself says.
#include "SaveContents.h"
#include "registry/RegistryStore.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

void put(osp::rt::RegistryStore& store, const faults::Values& values) {
    for (const auto& [key, value] : values) {
        if (!store.set(key, value)) store.add(key, value);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stdout, "usage: registry_save_helper DATA_DIR\n");
        return 2;
    }
    auto start = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "failio_start"));
    auto stop = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "failio_stop"));
    auto fired = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "failio_fired"));
    if (!start || !stop || !fired) {
        std::fprintf(stdout, "failio.so is not preloaded\n");
        return 3;
    }

    osp::rt::RegistryStore store(argv[1]);
    put(store, faults::new_content());
    start();
    const int first = store.save();
    stop();
    const int reached = fired();

    int second = -1;
    if (!std::getenv("SAVE_HELPER_ONCE")) {
        put(store, faults::newer_content());
        second = store.save();
    }
    std::fprintf(stdout, "%d %d %d\n", first, reached, second);
    return 0;
}
