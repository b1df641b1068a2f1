// SPDX-License-Identifier: MIT
#include "draw/Png.h"

#include <climits>
#include <cstdlib>
#include <string_view>

namespace osp::rt {

bool res_relative_path(const std::string& appPath, std::string& out) {
    constexpr std::string_view prefix = "/Res/";
    if (!appPath.starts_with(prefix)) return false;
    if (appPath.find('\0') != std::string::npos || appPath.find('\\') != std::string::npos) return false;
    const std::string_view rest = std::string_view(appPath).substr(prefix.size());
    // Every segment must name something inside the folder: no "", "." or "..".
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = rest.find('/', start);
        const std::string_view seg = rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    out.assign(rest);
    return true;
}

bool map_res_path(const std::string& resDir, const std::string& appPath, std::string& out) {
    std::string rest;
    if (resDir.empty() || !res_relative_path(appPath, rest)) return false;
    std::string_view dir = resDir;
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    std::string mapped(dir);
    if (mapped != "/") mapped += '/';
    mapped += rest;

    // A symbolic link inside the folder may lead anywhere: only a path that
    // resolves inside the (resolved) folder is handed out, and resolved, so
    // that the file opened is the one checked. A path that does not resolve
    // names nothing, and opening it fails as it should.
    char folder[PATH_MAX], file[PATH_MAX];
    if (::realpath(mapped.c_str(), file) == nullptr) {
        out = std::move(mapped);
        return true;
    }
    if (::realpath(std::string(dir).c_str(), folder) == nullptr) return false;
    std::string_view inside(folder);
    const std::string_view resolved(file);
    if (inside != "/" &&
        !(resolved.starts_with(inside) && resolved.size() > inside.size() && resolved[inside.size()] == '/'))
        return false;
    out.assign(resolved);
    return true;
}

}  // namespace osp::rt
