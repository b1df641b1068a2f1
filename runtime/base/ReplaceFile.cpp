// SPDX-License-Identifier: MIT
#include "base/ReplaceFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace osp::rt {

namespace {

constexpr const char* kTempSuffix = ".tmp.";

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int make_dirs(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

namespace {

std::string random_suffix() {
    unsigned long long bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", bits);
    return text;
}

int write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Where a save writes: the file itself, or the file its symbolic links
// lead to (which need not exist yet), so that a link made on purpose stays.
// A loop of links is replaced like a file.
std::string save_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char link[4096];
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) return path;
        const std::string to(link, static_cast<std::size_t>(n));
        if (to.front() == '/')
            at = to;
        else
            at = folder_of(at) + "/" + to;
    }
    return path;
}

// Renames without replacing anything already there. 0 or an errno.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse to replace; we hold the exclusive lock, so
    // looking first is just as safe among our own instances.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_stale_temps_of(const std::string& file) {
    DIR* d = ::opendir(folder_of(file).c_str());
    if (d == nullptr) return;
    const std::string prefix = name_of(file) + kTempSuffix;
    while (const dirent* entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) ::unlinkat(::dirfd(d), entry->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace

void remove_stale_temps(const std::string& path) {
    remove_stale_temps_of(path);
    const std::string target = save_target(path);
    if (target != path) remove_stale_temps_of(target);
}

int move_aside(const std::string& path, std::string& aside) {
    int err = EEXIST;
    for (int n = 0; n < 10000 && err == EEXIST; ++n) {
        aside = path + ".broken";
        if (n > 0) aside += "." + std::to_string(n);
        err = rename_no_replace(path, aside);
    }
    return err;
}

int replace_file(const std::string& path, const std::string& contents, const char** step) {
    auto fail = [&](const char* what, int err) {
        *step = what;
        return err;
    };
    // A symbolic link is written through: the new file goes where it points,
    // made in that folder so that the rename stays on its file system, with
    // the mode (and, for root, the owner) the old one had.
    const std::string target = save_target(path);
    mode_t mode = 0600;
    struct stat old;
    const bool hadFile = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (hadFile) mode = old.st_mode & 07777;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = target + kTempSuffix + std::to_string(::getpid()) + "." + random_suffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail("cannot create a temporary file", errno);

    auto abandon = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fail(what, err);
    };
    if (hadFile && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        (void)!::fchown(fd, old.st_uid, old.st_gid);  // only root can always; else it stays ours
    if (mode != 0600 && ::fchmod(fd, mode) != 0) return abandon("chmod", errno);
    if (const int err = write_all(fd, contents)) return abandon("write", err);
    if (::fsync(fd) != 0) return abandon("fsync", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("close", errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon("rename", errno);

    // The rename lasts only once the folder itself is on disk.
    const int dirFd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fail("cannot open its folder", errno);
    int err = 0;
    if (::fsync(dirFd) != 0 && errno != EINVAL)  // some file systems cannot sync a folder
        err = errno;
    ::close(dirFd);
    return err != 0 ? fail("fsync of its folder", err) : 0;
}

}  // namespace osp::rt
