// SPDX-License-Identifier: MIT
#include "draw/PictureStore.h"

#include "base/RegularFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>

namespace osp::rt {

namespace {

std::size_t bytes_of(const Picture& p) {
    return p.indices.size() + p.argb.pixels.size() * sizeof(std::uint32_t) + sizeof(Picture);
}

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Whatever could make a kept picture another file: written, its times or
// links changed, or an entry on its path made, removed or renamed. Links are
// not followed: a link's target may change unseen, so a picture reached
// through one is checked each time.
constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

}  // namespace

PictureStore::PictureStore(std::string resDir) : resDir_(std::move(resDir)) {
    if (!resDir_.empty()) folder_ = ::open(resDir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

PictureStore::~PictureStore() {
    if (folder_ >= 0) ::close(folder_);
    if (notify_ >= 0) ::close(notify_);
}

void PictureStore::set_watched(bool watched) {
    if (watched == (notify_ >= 0)) return;
    if (!watched) {
        ::close(notify_);
        notify_ = -1;
        unwatch_all();
        return;
    }
    if (folder_ < 0) return;
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0) return;  // checked each time, as without
    unwatch_all();
}

// The picture's file and each folder from the resource folder down to it.
bool PictureStore::watch_path(const std::string& file) {
    std::string path = resDir_;
    if (::inotify_add_watch(notify_, path.c_str(), kChanges | IN_ONLYDIR) < 0) return false;
    for (std::size_t from = 0;;) {
        const std::size_t slash = file.find('/', from);
        path += '/';
        path.append(file, from, slash == std::string::npos ? std::string::npos : slash - from);
        const std::uint32_t dir = slash == std::string::npos ? 0 : IN_ONLYDIR;
        if (::inotify_add_watch(notify_, path.c_str(), kChanges | dir) < 0) return false;
        if (slash == std::string::npos) return true;
        from = slash + 1;
    }
}

void PictureStore::unwatch_all() {
    for (Kept& k : kept_) k.watch = 0;
}

void PictureStore::on_watch_readable() {
    if (notify_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    bool ended = false;
    ssize_t n;
    while ((n = ::read(notify_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        ++changes_;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & (IN_IGNORED | IN_Q_OVERFLOW)) ended = true;
        }
    }
    // A watch that ended (its file or folder gone) or events lost: which
    // pictures are still told of is not known: each is watched again and
    // checked at its next use.
    if (ended) unwatch_all();
}

// Opens what the application path names, never waiting on whatever stands
// in the picture's place (a FIFO, a device). The kernel resolves it beneath
// the folder in one call (openat2); whatever that refuses (an absolute link,
// a link leading out) is looked at as map_res_path does, which takes the
// links that stay inside and refuses the rest.
int PictureStore::open_picture(const std::string& appPath, std::string& key) const {
    if (!res_relative_path(appPath, key)) return errno = EPERM, -1;
    // A kernel (or a sandbox) without openat2 says so once; not asked again.
    static bool noOpenat2 = false;
    if (folder_ >= 0 && !noOpenat2) {
        open_how how{};
        how.flags = kOpenFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const int fd = int(::syscall(SYS_openat2, folder_, key.c_str(), &how, sizeof how));
        if (fd < 0 && errno == ENOSYS) noOpenat2 = true;
        if (fd >= 0 || (errno != EXDEV && errno != ENOSYS && errno != ELOOP && errno != EPERM)) return fd;
    }
    std::string file;
    if (!map_res_path(resDir_, appPath, file)) return errno = EPERM, -1;
    return ::open(file.c_str(), kOpenFlags);
}

PictureStore::FileId PictureStore::id_of(const struct stat& st) {
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::vector<PictureStore::Kept>::iterator PictureStore::kept(const std::string& file) {
    return std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.file == file; });
}

SharedPicture PictureStore::reuse(std::vector<Kept>::iterator it) {
    ++reuses_;
    std::rotate(it, it + 1, kept_.end());
    return kept_.back().picture;
}

SharedPicture PictureStore::decode(const std::string& appPath) {
    std::string file;
    // A kept picture nothing was told of since it was last found unchanged
    // is given as it is. Else one fstatat, which does not follow a link in
    // the file's place, tells whether it is still the file decoded: the same
    // file was opened safely then, so nothing unsafe is read. Anything else
    // (a link, a changed file) is opened as below.
    if (folder_ >= 0 && res_relative_path(appPath, file)) {
        auto it = kept(file);
        if (it != kept_.end() && it->watch > 0 && it->checked == changes_ && notify_ >= 0) return reuse(it);
        struct stat st {};
        if (it != kept_.end()) {
            // Watched before it is checked: a change from here on is told of.
            if (notify_ >= 0 && it->watch == 0) it->watch = watch_path(file) ? 1 : -1;
            ++checks_;
            if (::fstatat(folder_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                it->id == id_of(st)) {
                it->checked = changes_;
                return reuse(it);
            }
        }
    }
    const int fd = open_picture(appPath, file);
    if (fd < 0) {
        tell_once(appPath, errno == ENOENT ? "is missing" : std::string("cannot be opened: ") + std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    const PngLimits limits;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > limits.maxFileBytes) {
        ::close(fd);
        tell_once(appPath, "is not a regular file of at most " + std::to_string(limits.maxFileBytes) + " bytes");
        return nullptr;
    }
    const FileId id = id_of(st);
    auto it = kept(file);
    if (it != kept_.end() && it->id == id) {
        ::close(fd);
        return reuse(it);
    }
    if (it != kept_.end()) kept_.erase(it);  // the file changed
    const std::vector<unsigned char> bytes = read_open_file(fd, std::size_t(st.st_size));
    ::close(fd);
    ++decodes_;
    auto picture = std::make_shared<Picture>();
    std::string why;
    if (!decode_png_memory(bytes.data(), bytes.size(), *picture, &why, limits)) {
        tell_once(appPath, "cannot be decoded: " + why);
        return nullptr;
    }
    SharedPicture shared = std::move(picture);
    // Watched before it is checked: a change from here on is told of.
    const bool watched = notify_ >= 0 && watch_path(file);
    struct stat now {};
    const bool plain =
        ::fstatat(folder_, file.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) && id_of(now) == id;
    keep({file, id, shared, bytes_of(*shared), watched && plain ? 1 : notify_ >= 0 ? -1 : 0, plain ? changes_ : 0});
    return shared;
}

// A picture that cannot be drawn leaves a blank area: said once a file on
// standard error, not at every refresh.
void PictureStore::tell_once(const std::string& appPath, const std::string& what) {
    if (std::find(told_.begin(), told_.end(), appPath) != told_.end()) return;
    told_.push_back(appPath);
    std::fprintf(stderr, "osp: picture %s %s (looked for in %s); its area stays blank\n", appPath.c_str(), what.c_str(),
                 resDir_.c_str());
}

void PictureStore::keep(Kept kept) {
    if (kept.bytes > kMaxKeptBytes) return;
    kept_.push_back(std::move(kept));
    std::size_t total = 0;
    for (const Kept& k : kept_) total += k.bytes;
    // The least recently used go first.
    while (kept_.size() > kMaxKept || total > kMaxKeptBytes) {
        total -= kept_.front().bytes;
        kept_.erase(kept_.begin());
    }
}

}  // namespace osp::rt
