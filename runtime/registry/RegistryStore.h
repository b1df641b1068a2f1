// SPDX-License-Identifier: MIT
// The application registry file: registry.ini in the data folder, UTF-8
// key=value lines with escapes so that any 16-bit string round-trips.
// Saves replace the file atomically under a lock shared by all instances.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace osp::rt {

class RegistryStore {
public:
    // Opens (creating the folder if needed) and loads the file, never
    // waiting for another instance. Leftover temporary files from an
    // interrupted save are removed; an unreadable file (anything but a
    // regular one too) is moved aside to registry.ini.broken (numbered:
    // .broken.1, .broken.2, ...) and one line on standard error says so; the
    // store then starts empty. While another instance holds the lock both are
    // left for a later start.
    explicit RegistryStore(std::string dataDir);

    bool get(const std::u16string& key, std::u16string& value) const;
    bool contains(const std::u16string& key) const;
    // False (storing nothing) when the key is absent.
    bool set(const std::u16string& key, const std::u16string& value);
    // False when the key already exists.
    bool add(const std::u16string& key, const std::u16string& value);
    bool remove(const std::u16string& key);

    // 0 on success; otherwise an errno value, with one line on standard
    // error: EWOULDBLOCK when another instance kept the lock for the whole
    // wait. A registry.ini that is a symbolic link is written through to the
    // file it points at, which keeps its mode.
    int save();
    // How long save() waits for another instance's lock.
    void set_lock_wait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    static constexpr std::chrono::milliseconds kLockWait{3000};

    const std::string& dir() const { return dir_; }
    std::string file_path() const;
    const std::map<std::u16string, std::u16string>& values() const { return values_; }

    // File format, exposed for tests and fuzzing. parse returns false on a
    // malformed file (out is then unspecified).
    static std::string serialise(const std::map<std::u16string, std::u16string>& values);
    static bool parse(const std::string& text, std::map<std::u16string, std::u16string>& out);

private:
    std::string dir_;
    std::map<std::u16string, std::u16string> values_;
    std::chrono::milliseconds lockWait_ = kLockWait;
};

}  // namespace osp::rt
