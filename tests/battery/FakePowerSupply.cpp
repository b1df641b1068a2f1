// SPDX-License-Identifier: MIT
#include "FakePowerSupply.h"

#include "battery/BatterySource.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

FakePowerSupply::FakePowerSupply() {
    std::string pattern = (fs::temp_directory_path() / "osp-power-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

FakePowerSupply::~FakePowerSupply() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

namespace {

// As sysfs changes a value: in the same file (a reader may keep it open),
// never empty on the way (a reader at that moment would find no battery
// there, or no level), and not at all when the value stays.
void write_in_place(const fs::path& path, const std::string& content) {
    if (std::ifstream in{path, std::ios::binary}) {
        std::ostringstream was;
        was << in.rdbuf();
        if (was.str() == content) return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    const bool ok = ::pwrite(fd, content.data(), content.size(), 0) == ssize_t(content.size()) &&
                    ::ftruncate(fd, off_t(content.size())) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void FakePowerSupply::add(const std::string& supply, const Files& files) const {
    const fs::path dir = fs::path(root_) / supply;
    fs::create_directories(dir);
    for (const auto& [name, content] : files) {
        if (fs::is_directory(dir / name)) fs::remove_all(dir / name);  // undo break_file
        write_in_place(dir / name, content);
    }
}

void FakePowerSupply::remove(const std::string& supply) const { fs::remove_all(fs::path(root_) / supply); }

void FakePowerSupply::break_file(const std::string& supply, const std::string& attribute) const {
    const fs::path path = fs::path(root_) / supply / attribute;
    fs::remove_all(path);
    fs::create_directories(path);
}

void deliver_events(osp::rt::BatterySource& source) {
    pollfd p{source.fd(), POLLIN, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 0) == 1) source.on_readable();
}
