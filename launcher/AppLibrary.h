// SPDX-License-Identifier: MIT
// An application library loaded with dlopen, and where to find Zelvora's.
#pragma once

#include <optional>
#include <string>

namespace osp::launcher {

using OspMainFn = int (*)(int, char**);

class AppLibrary {
public:
    // Loads path (RTLD_NOW | RTLD_LOCAL) and finds OspMain. Empty on
    // failure, with error set to one line.
    static std::optional<AppLibrary> open(const std::string& path, std::string& error);

    // Never unloads: the application's static objects may outlive OspMain
    // until exit.
    OspMainFn entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    AppLibrary(std::string path, OspMainFn entry) : path_(std::move(path)), entry_(entry) {}
    std::string path_;
    OspMainFn entry_;
};

struct AppLocation {
    std::string library;
    std::string resDir;
    std::string icon;  // the application's icon as a PNG, for its window
};

// libZelvora.so and its Res folder: beside the executable (a build tree),
// else under the installed prefix that holds the executable, wherever it was
// moved (PREFIX/bin/zelvora, PREFIX/lib/zelvora/libZelvora.so,
// PREFIX/share/zelvora/Res). Empty with error set when neither has it.
std::optional<AppLocation> locate_zelvora(const std::string& exeDir, std::string& error);

// A file of Zelvora's private library folder (the launcher module): beside
// the executable (a build tree), else PREFIX/LIBDIR/zelvora under the
// installed prefix that holds the executable. Empty when neither has it.
std::string locate_private_library(const std::string& exeDir, const std::string& file);

// The folder of the running executable (from /proc/self/exe), or empty.
std::string executable_dir();

// "libFoo.so" -> "foo", "/x/libbar.so.1" -> "bar", "baz.so" -> "baz".
std::string app_name_of(const std::string& libraryPath);

// The folder holding path ("/a/b/c" -> "/a/b", "c" -> ".").
std::string parent_dir(const std::string& path);

// The translations' folder: locale beside the executable (a build tree),
// else PREFIX/share/locale.
std::string locale_dir(const std::string& exeDir);

}  // namespace osp::launcher
