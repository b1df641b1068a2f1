#include "FakePowerSupply.h"

#include "battery/BatterySource.h"

#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

FakePowerSupply::FakePowerSupply()
{
    std::string pattern = (fs::temp_directory_path() / "osp-power-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

FakePowerSupply::~FakePowerSupply()
{
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void FakePowerSupply::add(const std::string& supply, const Files& files) const
{
    const fs::path dir = fs::path(root_) / supply;
    fs::create_directories(dir);
    for (const auto& [name, content] : files) {
        if (fs::is_directory(dir / name))
            fs::remove_all(dir / name);  // undo break_file
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << content;
    }
}

void FakePowerSupply::remove(const std::string& supply) const { fs::remove_all(fs::path(root_) / supply); }

void FakePowerSupply::break_file(const std::string& supply, const std::string& attribute) const
{
    const fs::path path = fs::path(root_) / supply / attribute;
    fs::remove_all(path);
    fs::create_directories(path);
}

void deliver_events(osp::rt::BatterySource& source)
{
    pollfd p{source.fd(), POLLIN, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 0) == 1)
        source.on_readable();
}
