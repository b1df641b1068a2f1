// SPDX-License-Identifier: MIT
#include "Autostart.h"

#include "Device.h"

#include "services/bus/Printable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace osp::launcher {
namespace {

// Larger than any entry we write: a bigger file is someone else's.
constexpr off_t kMostEntry = 64 * 1024;

std::string why() { return std::strerror(errno); }

// Quoted as the desktop entry format asks, where the path needs it.
std::string exec_argument(const std::string& path) {
    bool plain = !path.empty();
    for (char c : path) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-", c));
    if (plain) return path;
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The value itself escapes backslashes once more, and % is a field code.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// Ours: a regular file (not a link) that is, line for line, the entry we
// write, whichever zelvora its Exec line starts. A file the user edited, or
// any other, is theirs.
enum class Found { None, Ours, Foreign, Unreadable };
Found look(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Found::None : Found::Unreadable;
    if (!S_ISREG(st.st_mode) || st.st_size > kMostEntry) return Found::Foreign;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Found::Unreadable;
    std::istringstream expected(autostart_entry("zelvora"));
    std::string line, want;
    while (std::getline(expected, want)) {
        if (!std::getline(in, line)) return in.bad() ? Found::Unreadable : Found::Foreign;
        const bool exec = want.rfind("Exec=", 0) == 0 && line.rfind("Exec=", 0) == 0 && line.size() > 12 &&
                          line.compare(line.size() - 7, 7, " --tray") == 0;
        if (line != want && !exec) return Found::Foreign;
    }
    if (in.bad()) return Found::Unreadable;
    return std::getline(in, line) ? Found::Foreign : Found::Ours;
}

bool make_folders(const std::string& dir) {
    if (dir.empty() || dir == "/") return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    if (!make_folders(parent_dir(dir))) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool sync_folder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

std::string autostart_entry_path() {
    // default_data_dir applies the XDG rules: "$XDG_CONFIG_HOME/NAME" for an
    // absolute XDG_CONFIG_HOME, else "~/.config/NAME".
    const std::string dir = default_data_dir("autostart");
    return dir.empty() ? std::string() : dir + "/zelvora.desktop";
}

std::string autostart_entry(const std::string& exe) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Zelvora\n"
                       "Comment=Battery status in the tray\n"
                       "Exec=") +
           exec_argument(exe) +
           " --tray\n"
           "Icon=zelvora\n"
           "Terminal=false\n" +
           kAutostartMark + "\n";
}

namespace {

// A file in the entry's place that is not ours, or cannot be read, is left
// alone: true with message set then.
bool refused(Found found, const std::string& path, std::string& message) {
    if (found == Found::Foreign)
        message = path + " is not an entry that zelvora --autostart=on wrote; left as it is";
    else if (found == Found::Unreadable)
        message = "cannot read " + path + ": " + why();
    else
        return false;
    return true;
}

}  // namespace

bool autostart_on(const std::string& path, const std::string& exe, std::string& message) {
    // An entry is UTF-8 lines: a control character in the path (a newline
    // would start an Exec line of its own) or bytes that are not UTF-8 have
    // no place in it.
    if (const std::string shown = osp::rt::printable(exe); shown != exe) {
        message = "cannot start zelvora from " + shown +
                  " when you log in: an autostart entry cannot hold that name; move zelvora to a plain folder";
        return false;
    }
    if (refused(look(path), path, message)) return false;
    const std::string dir = parent_dir(path);
    if (!make_folders(dir)) {
        message = "cannot make the folder " + dir + ": " + why();
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        message = "cannot write in " + dir + ": " + why();
        return false;
    }
    bool ok = write_all(fd, autostart_entry(exe)) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());  // ours: made by mkostemp above
        message = "cannot write " + path + ": " + std::strerror(error);
        return false;
    }
    sync_folder(dir);
    message = "wrote " + path + ": zelvora --tray starts when you log in";
    return true;
}

bool autostart_off(const std::string& path, std::string& message) {
    const Found found = look(path);
    if (found == Found::None) {
        message = "no autostart entry at " + path + "; nothing to remove";
        return true;
    }
    if (refused(found, path, message)) return false;
    if (::unlink(path.c_str()) != 0) {
        message = "cannot remove " + path + ": " + why();
        return false;
    }
    sync_folder(parent_dir(path));
    message = "removed " + path;
    return true;
}

}  // namespace osp::launcher
