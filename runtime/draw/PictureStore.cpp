// SPDX-License-Identifier: MIT
#include "draw/PictureStore.h"

#include "base/RegularFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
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

}  // namespace

PictureStore::PictureStore(std::string resDir) : resDir_(std::move(resDir)) {
    if (!resDir_.empty()) folder_ = ::open(resDir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

PictureStore::~PictureStore() {
    if (folder_ >= 0) ::close(folder_);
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
    // A picture straight in the folder and kept: one fstatat, which follows
    // no link, tells whether it is still the file decoded. Anything else
    // (a link, a changed file, a path with folders) is opened as below.
    if (folder_ >= 0 && res_relative_path(appPath, file) && file.find('/') == std::string::npos) {
        auto it = kept(file);
        struct stat st {};
        if (it != kept_.end() && ::fstatat(folder_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && it->id == id_of(st))
            return reuse(it);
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
    keep({file, id, shared, bytes_of(*shared)});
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
