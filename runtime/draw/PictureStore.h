// SPDX-License-Identifier: MIT
// Where Image::DecodeN finds pictures: the application's resource folder,
// owned by the runtime and handed to what decodes through it. A file decoded
// before and unchanged since (same device, inode, size, modification and
// change times; one fstat tells, without opening it) gives the same picture again, shared, so
// an idle refresh that decodes its picture anew neither decodes nor copies.
// While a loop waits on the store's inotify descriptor (set_watched), a kept
// picture is given again without even that fstat until the descriptor tells
// of a change to the file or to a folder on its path.
#pragma once

#include "draw/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace osp::rt {

class PictureStore {
public:
    // At most this many pictures, and this many bytes of them, are kept.
    static constexpr std::size_t kMaxKept = 8;
    static constexpr std::size_t kMaxKeptBytes = 4u << 20;

    explicit PictureStore(std::string resDir);
    ~PictureStore();
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    const std::string& res_dir() const { return resDir_; }
    // The picture an application path ("/Res/...") names, decoded; null when
    // the path leaves the folder or the file does not decode (a missing or
    // broken file is said once on standard error).
    SharedPicture decode(const std::string& appPath);

    // For tests and figures: decodes done, and answers from the kept ones.
    long decodes() const { return decodes_; }
    long reuses() const { return reuses_; }
    // Kept pictures looked at again in the file system before being given.
    long checks() const { return checks_; }

    // The loop waits on watch_fd() (when it is not -1) and calls
    // on_watch_readable whenever it is readable: the real clock. Without
    // inotify, or off, every answer from the kept ones is checked as above.
    void set_watched(bool watched);
    int watch_fd() const { return notify_; }
    void on_watch_readable();

private:
    struct FileId {
        std::uint64_t dev = 0, ino = 0;
        std::int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileId&) const = default;
    };
    struct Kept {
        std::string file;  // relative to the folder
        FileId id;
        SharedPicture picture;
        std::size_t bytes = 0;
        // 1: inotify tells of changes to it and to its folders; -1: it
        // cannot (a link on its path); 0: not tried since the watch began.
        int watch = 0;
        std::uint64_t checked = 0;  // the change count when last found unchanged
    };
    static FileId id_of(const struct stat& st);
    std::vector<Kept>::iterator kept(const std::string& file);
    SharedPicture reuse(std::vector<Kept>::iterator it);
    void keep(Kept kept);
    int open_picture(const std::string& appPath, std::string& key) const;
    void tell_once(const std::string& appPath, const std::string& what);
    bool watch_path(const std::string& file);
    void unwatch_all();

    std::string resDir_;
    int folder_ = -1;         // the folder, opened once (O_PATH)
    std::vector<Kept> kept_;  // most recently used last
    long decodes_ = 0, reuses_ = 0, checks_ = 0;
    int notify_ = -1;                // inotify, while watched
    std::uint64_t changes_ = 1;      // counts what notify_ told of
    std::vector<std::string> told_;  // pictures said to be missing or broken
};

}  // namespace osp::rt
