// SPDX-License-Identifier: MIT
#include "registry/RegistryStore.h"

#include "base/RegularFile.h"
#include "registry/RegistryFormat.h"
#include "registry/RegistryLock.h"
#include "base/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace osp::rt {

namespace {

constexpr const char* kFileName = "registry.ini";
// Far beyond anything an application stores; a bigger file is not ours.
constexpr std::size_t kMaxFileSize = 64 << 20;

}  // namespace

RegistryStore::RegistryStore(std::string dataDir) : dir_(dataDir.empty() ? std::string(".") : std::move(dataDir)) {
    make_dirs(dir_);  // a folder that cannot be made is reported by save()

    // Reading needs no lock: a save replaces the file in one rename. Tidying
    // and moving a broken file aside do need it, so that they cannot undo
    // another instance's save; while that one holds it they are left to a
    // later start, which then does not wait.
    RegistryLock lock(dir_, RegistryLock::Mode::Exclusive, std::chrono::milliseconds(0));
    const std::string path = file_path();
    if (lock.held()) remove_stale_temps(path);

    // Whatever is in the file's place (a FIFO, a device, a folder) is read
    // without waiting, and anything but a regular file is unreadable.
    std::string text, why;
    const int err = read_regular_file(path.c_str(), kMaxFileSize, text, &why);
    if (err == ENOENT || err == ENOTDIR) return;
    if (err == 0 && RegistryFormat::parse(text, values_, &why)) return;
    values_.clear();
    if (!lock.held() && lock.error() == EWOULDBLOCK) {
        std::fprintf(stderr,
                     "osp: registry %s is unreadable (%s); started empty and left it in place, "
                     "as another instance holds %s/registry.lock\n",
                     path.c_str(), why.c_str(), dir_.c_str());
        return;
    }

    std::string aside;
    const int moveErr = move_aside(path, aside);
    if (moveErr == 0)
        std::fprintf(stderr, "osp: registry %s is unreadable (%s); kept it as %s and started empty\n", path.c_str(),
                     why.c_str(), aside.c_str());
    else
        std::fprintf(stderr, "osp: registry %s is unreadable (%s) and could not be moved aside (%s); started empty\n",
                     path.c_str(), why.c_str(), std::strerror(moveErr));
}

std::string RegistryStore::file_path() const { return dir_ + "/" + kFileName; }

bool RegistryStore::get(const std::u16string& key, std::u16string& value) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return false;
    value = it->second;
    return true;
}

bool RegistryStore::contains(const std::u16string& key) const { return values_.count(key) != 0; }

bool RegistryStore::set(const std::u16string& key, const std::u16string& value) {
    const auto it = values_.find(key);
    if (it == values_.end()) return false;
    it->second = value;
    return true;
}

bool RegistryStore::add(const std::u16string& key, const std::u16string& value) {
    return values_.emplace(key, value).second;
}

bool RegistryStore::remove(const std::u16string& key) { return values_.erase(key) != 0; }

int RegistryStore::save() {
    const std::string path = file_path();
    auto fail = [&](const char* step, int err) {
        std::fprintf(stderr, "osp: cannot save registry %s: %s: %s\n", path.c_str(), step, std::strerror(err));
        return err;
    };

    if (const int err = make_dirs(dir_)) return fail("cannot make its folder", err);
    RegistryLock lock(dir_, RegistryLock::Mode::Exclusive, lockWait_);
    if (!lock.held() && lock.error() == EWOULDBLOCK) {
        std::fprintf(stderr, "osp: cannot save registry %s: another instance holds %s/registry.lock\n", path.c_str(),
                     dir_.c_str());
        return EWOULDBLOCK;
    }
    if (!lock.held()) return fail("cannot lock registry.lock", lock.error());

    const char* step = nullptr;
    if (const int err = replace_file(path, RegistryFormat::serialise(values_), &step)) return fail(step, err);
    return 0;
}

std::string RegistryStore::serialise(const std::map<std::u16string, std::u16string>& values) {
    return RegistryFormat::serialise(values);
}

bool RegistryStore::parse(const std::string& text, std::map<std::u16string, std::u16string>& out) {
    return RegistryFormat::parse(text, out);
}

}  // namespace osp::rt
