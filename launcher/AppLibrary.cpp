#include "AppLibrary.h"

#include "Device.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace osp::launcher {

std::optional<AppLibrary> AppLibrary::open(const std::string& path, std::string& error) {
    // A plain name means a file here, not a search of the library path.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        error = "cannot open application library " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load application library " + path + ": " + (why ? why : "unknown error");
        return std::nullopt;
    }
    dlerror();
    void* sym = dlsym(handle, "OspMain");
    if (!sym) {
        dlclose(handle);
        error = path + " is not an Osp application (it has no OspMain)";
        return std::nullopt;
    }
    OspMainFn fn;
    static_assert(sizeof fn == sizeof sym);
    std::memcpy(&fn, &sym, sizeof fn);  // object to function pointer, as POSIX allows
    return AppLibrary(resolved, fn);
}

std::optional<AppLocation> locate_zelvora(const std::string& exeDir, std::string& error) {
    const std::string beside = exeDir + "/libZelvora.so";
    std::string prefix = parent_dir(exeDir);
    const AppLocation candidates[] = {
        {beside, exeDir + "/Res"},
        {prefix + "/" OSP_INSTALL_LIBDIR "/libZelvora.so", prefix + "/" OSP_INSTALL_DATADIR "/zelvora/Res"},
    };
    for (const AppLocation& c : candidates)
        if (access(c.library.c_str(), F_OK) == 0)
            return c;
    error = "the Zelvora application library is missing (looked for " + beside + " and " + candidates[1].library +
            "); build it, or run another application with osp-run APP.so";
    return std::nullopt;
}

std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = '\0';
    return parent_dir(buf);
}

} // namespace osp::launcher
