#include "draw/Png.h"

#include <string_view>

namespace osp::rt {

bool map_res_path(const std::string& resDir, const std::string& appPath, std::string& out) {
    constexpr std::string_view prefix = "/Res/";
    if (resDir.empty() || !appPath.starts_with(prefix)) return false;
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
    std::string_view dir = resDir;
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    out.assign(dir);
    if (out != "/") out += '/';
    out += rest;
    return true;
}

} // namespace osp::rt
