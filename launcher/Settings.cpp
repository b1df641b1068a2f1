// SPDX-License-Identifier: MIT
#include "Settings.h"

#include "Device.h"
#include "base/Translate.h"

#include "base/RegularFile.h"
#include "registry/RegistryLock.h"
#include "base/ReplaceFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace osp::launcher {
namespace {

// Far larger than any settings we write: a bigger file is not ours.
constexpr std::size_t kMostSettings = 64 * 1024;

// Blank text gives an empty string; past that check a last non-blank character must exist.
// Dropping \r lets files with Windows line endings parse.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The lines of text, and the settings in them; false with why at the first
// line that is not one.
bool parse(const std::string& text, Settings& out, std::string& why) {
    // Lines are stored untrimmed, with comments and blanks, because save_settings writes them
    // back. A final newline adds no empty line.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        const std::string line = trimmed(out.lines[i]);
        // Stays in out.lines without an entry in out.values, so a save keeps it as it was.
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        // Only the first = separates, so a value may contain more: "critical-command=env A=1 sync"
        // has the value "env A=1 sync".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            why = where + "not key=value";
            return false;
        }
        const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        // Each value is tried on a throwaway Options, so a bad one is found while loading and the
        // real options stay untouched.
        Options scratch;
        std::string error;
        if (!is_setting(key)) {
            why = where + "'" + key + "' is not a setting";
            return false;
        }
        if (!apply_setting(key, value, scratch, error)) {
            why = where + error;
            return false;
        }
        // i counts from 0 as an index into lines, while messages use i + 1. A key on two lines
        // gives two entries.
        out.values.push_back({i, key, value});
    }
    return true;
}

}  // namespace

std::string settings_path(const std::string& dataDir, const std::string& app) { return dataDir + "/" + app + ".conf"; }

Settings load_settings(const std::string& path, std::string& note) {
    Settings s;
    s.path = path;
    note.clear();
    const std::string dir = parent_dir(path);
    // Tidying and moving aside take the lock, as the registry's start does;
    // while another instance holds it both wait for a later start.
    osp::rt::RegistryLock lock(dir, osp::rt::RegistryLock::Mode::Exclusive, std::chrono::milliseconds(0));
    // Only under the lock, since a temporary file might belong to a save that another instance has
    // in progress.
    if (lock.held()) osp::rt::remove_stale_temps(path);
    std::string text, why;
    const int err = osp::rt::read_regular_file(path.c_str(), kMostSettings, text, &why);
    // No file, or no folder for it, is the normal first start: empty settings and an empty note.
    if (err == ENOENT || err == ENOTDIR) return s;
    if (err == 0 && parse(text, s, why)) return s;
    // parse may have filled in the lines and values before the bad one; none of them may be used.
    s = Settings{};
    s.path = path;
    std::string aside;
    note = "settings " + path + " are unreadable (" + why + ")";
    // Three outcomes: left in place without the lock, a failed move, or moved to the name in
    // aside. save_settings relies on the first two leaving the file where it was.
    if (!lock.held())
        note += "; left in place, as another instance holds " + dir + "/registry.lock";
    else if (const int moveErr = osp::rt::move_aside(path, aside))
        note += " and could not be moved aside (" + std::string(std::strerror(moveErr)) + ")";
    else
        note += "; kept them as " + aside;
    return s;
}

// With scale and low in the file and low on the command line, only scale is taken and the result
// is 1.
int apply_settings(const Settings& file, Options& o) {
    auto given = [&o](const std::string& name) {
        for (const auto& [key, value] : o.given)
            if (key == name) return true;
        return false;
    };
    int taken = 0;
    for (const Settings::Value& v : file.values) {
        if (given(v.key)) continue;
        // The command line turned the critical warning off: its command goes too.
        if (v.key == "critical-command" && given("critical") && o.critical == 0) continue;
        std::string error;
        taken += apply_setting(v.key, v.value, o, error);  // checked when read
    }
    return taken;
}

// Reads the current file, changes or adds the given keys in its lines, then replaces the file as a
// whole. The success text is appended to message, so message should come in empty.
bool save_settings(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values,
                   std::string& message) {
    const std::string dir = parent_dir(path);
    // The folder comes first because the lock file lives in it.
    if (const int err = osp::rt::make_dirs(dir)) {
        message = "cannot make the folder " + dir + ": " + std::strerror(err);
        return false;
    }
    std::string note;
    Settings s = load_settings(path, note);
    struct stat st {};
    // A note with the file still there means unreadable contents that were not moved aside;
    // writing now would destroy them. lstat also counts a dangling symbolic link as present.
    if (!note.empty() && ::lstat(path.c_str(), &st) == 0) {
        message = note + "; not saved";  // what is there stays until it is moved aside
        return false;
    }
    // The old file was moved aside, so the save goes on from empty settings and the note precedes
    // the success text.
    if (!note.empty()) message = note + "; ";
    // Taken after load_settings has returned, since that takes the same lock itself. A save waits
    // up to three seconds, where loading does not wait.
    osp::rt::RegistryLock lock(dir, osp::rt::RegistryLock::Mode::Exclusive, std::chrono::milliseconds(3000));
    if (!lock.held()) {
        message = "cannot save the settings " + path + ": " +
                  (lock.error() == EWOULDBLOCK ? "another instance holds " + dir + "/registry.lock"
                                               : std::string(std::strerror(lock.error())));
        return false;
    }
    std::string written;
    for (const auto& [key, value] : values) {
        const std::string line = key + "=" + value;
        bool replaced = false;
        // Goes on after a match so that each line with this key gets the new value and no older
        // duplicate survives. Lines are only replaced or appended, which keeps the stored indexes
        // valid.
        for (const Settings::Value& v : s.values)
            if (v.key == key) {
                s.lines[v.line] = line;
                replaced = true;
            }
        if (!replaced) s.lines.push_back(line);
        written += (written.empty() ? "" : " ") + line;
    }
    std::string text;
    // Gives the last line a newline too, even if the file had none.
    for (const std::string& line : s.lines) text += line + "\n";
    // replace_file sets this to the step that failed, for the message.
    const char* step = "";
    if (const int err = osp::rt::replace_file(path, text, &step)) {
        message = "cannot save the settings " + path + ": " + step + ": " + std::strerror(err);
        return false;
    }
    message += osp::rt::format_text(osp::rt::tr("saved %s in %s"), written.c_str(), path.c_str());
    return true;
}

}  // namespace osp::launcher
