// SPDX-License-Identifier: MIT
#include "AppLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace osp::launcher {

// Messages quote the path as the caller gave it, while the object keeps the resolved one.
std::optional<AppLibrary> AppLibrary::open(const std::string& path, std::string& error) {
    // A plain name means a file here, not a search of the library path.
    char resolved[PATH_MAX];
    // The resolved path is absolute, and dlopen searches the library path only for names without a
    // slash. A missing file also fails here, with errno giving the reason.
    if (!realpath(path.c_str(), resolved)) {
        error = "cannot open application library " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, rather than at
    // its first call.
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load application library " + path + ": " + (why ? why : "unknown error");
        return std::nullopt;
    }
    dlerror();
    void* sym = dlsym(handle, "OspMain");
    if (!sym) {
        // Only this failure path closes the handle; on success it is dropped unclosed, so the
        // entry pointer stays valid.
        dlclose(handle);
        error = path + " is not an Osp application (it has no OspMain)";
        return std::nullopt;
    }
    OspMainFn fn;
    static_assert(sizeof fn == sizeof sym);
    std::memcpy(&fn, &sym, sizeof fn);  // object to function pointer, as POSIX allows
    return AppLibrary(resolved, fn);
}

namespace {

// An install folder under prefix, unless the build was told an absolute one.
std::string under(const std::string& prefix, const char* dir) {
    return dir[0] == '/' ? std::string(dir) : prefix + "/" + dir;
}

// The prefix that holds bindir: exeDir with bindir's trailing components
// taken off, so that a moved or copied prefix still finds its own files.
std::string prefix_of(const std::string& exeDir, const std::string& bindir) {
    // With bindir "bin", "/opt/z/bin" ends in the tail "/bin" and gives "/opt/z". The leading
    // slash keeps "/opt/sbin" from matching.
    const std::string tail = "/" + bindir;
    if (bindir[0] != '/' && exeDir.size() > tail.size() &&
        exeDir.compare(exeDir.size() - tail.size(), tail.size(), tail) == 0)
        return exeDir.substr(0, exeDir.size() - tail.size());
    // An absolute bindir or another folder name just goes one level up. So does "/bin" itself,
    // which is no longer than the tail: it gives "/", not an empty prefix.
    return parent_dir(exeDir);
}

}  // namespace

std::optional<AppLocation> locate_zelvora(const std::string& exeDir, std::string& error) {
    if (exeDir.empty()) {
        error = "cannot find the folder of the zelvora executable (/proc/self/exe is unreadable); "
                "run osp-run PATH/libZelvora.so instead";
        return std::nullopt;
    }
    const std::string prefix = prefix_of(exeDir, OSP_INSTALL_BINDIR);
    const AppLocation candidates[] = {
        {exeDir + "/libZelvora.so", exeDir + "/Res", exeDir + "/icons/64x64/zelvora.png"},
        {under(prefix, OSP_INSTALL_LIBDIR) + "/zelvora/libZelvora.so",
         under(prefix, OSP_INSTALL_DATADIR) + "/zelvora/Res",
         under(prefix, OSP_INSTALL_DATADIR) + "/icons/hicolor/64x64/apps/zelvora.png"},
    };
    // The order decides: a library beside the executable wins over an installed one. Only the
    // library is tested, so resDir and icon may name files that do not exist.
    for (const AppLocation& c : candidates)
        if (access(c.library.c_str(), F_OK) == 0) return c;
    error = "the Zelvora application library is missing (looked for " + candidates[0].library + " and " +
            candidates[1].library + "); build it, or run another application with osp-run APP.so";
    return std::nullopt;
}

std::string locate_private_library(const std::string& exeDir, const std::string& file) {
    if (exeDir.empty()) return {};
    const std::string prefix = prefix_of(exeDir, OSP_INSTALL_BINDIR);
    for (const std::string& path : {exeDir + "/" + file, under(prefix, OSP_INSTALL_LIBDIR) + "/zelvora/" + file})
        if (access(path.c_str(), F_OK) == 0) return path;
    return {};
}

// The fallback is returned without a check that it exists. An empty exeDir gives the prefix ".",
// so a relative data folder is then taken from the working directory.
std::string locale_dir(const std::string& exeDir) {
    if (!exeDir.empty() && access((exeDir + "/locale").c_str(), F_OK) == 0) return exeDir + "/locale";
    return under(prefix_of(exeDir, OSP_INSTALL_BINDIR), OSP_INSTALL_DATADIR) + "/locale";
}

std::string executable_dir() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return parent_dir(buf);
}

std::string app_name_of(const std::string& libraryPath) {
    std::string name = libraryPath.substr(libraryPath.find_last_of('/') + 1);
    // Cutting at the first ".so" drops a version too: "libbar.so.1" becomes "libbar". A name that
    // starts with ".so" is kept whole rather than emptied.
    if (std::size_t so = name.find(".so"); so != std::string::npos && so > 0) name.resize(so);
    // The length test keeps "lib.so" as "lib" instead of an empty name.
    if (name.size() > 3 && name.compare(0, 3, "lib") == 0) name.erase(0, 3);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

std::string parent_dir(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // Cutting at a leading slash would leave an empty string, so "/a" gives "/".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace osp::launcher
