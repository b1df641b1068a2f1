// SPDX-License-Identifier: MIT
// PNG encoding: rows go to libpng straight from the pixmap, byte order and
// the dropped alpha byte handled by libpng's write transforms.
#include "draw/Png.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace osp::rt {

namespace {

struct WriteState {
    std::jmp_buf jump;
    std::FILE* file = nullptr;
    char message[160] = {};
};

[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
    auto* s = static_cast<WriteState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", msg);
    std::longjmp(s->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_file(png_structp png, png_bytep data, std::size_t n) {
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, n, s->file) != n) png_error(png, std::strerror(errno));
}

void flush_file(png_structp png) {
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fflush(s->file) != 0) png_error(png, std::strerror(errno));
}

bool run_encode(const Pixmap& image, WriteState& s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
    if (!png) {
        std::snprintf(s.message, sizeof s.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(s.message, sizeof s.message, "out of memory");
        return false;
    }
    if (setjmp(s.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &s, write_file, flush_file);
    // Screens are flat colours: unfiltered rows at the fastest level come out
    // about a tenth larger than libpng's defaults in a quarter of the time,
    // and a screenshot is part of the start-up that --screenshot measures.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    const bool opaque =
        std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint32_t p) { return (p >> 24) == 255; });
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        if (opaque)
            png_set_filler(png, 0, PNG_FILLER_BEFORE);
        else
            png_set_swap_alpha(png);
    }
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(image.pixels.data() + std::size_t(y) * image.width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

// Writes one opened file and closes it; false with s.message set on failure.
bool encode_into(int fd, const Pixmap& image, WriteState& s) {
    s.file = fdopen(fd, "wb");
    if (!s.file) {
        std::snprintf(s.message, sizeof s.message, "%s", std::strerror(errno));
        close(fd);
        return false;
    }
    bool ok = run_encode(image, s);
    if (std::fclose(s.file) != 0 && ok) {
        ok = false;
        std::snprintf(s.message, sizeof s.message, "%s", std::strerror(errno));
    }
    return ok;
}

}  // namespace

bool encode_png_file(const std::string& path, const Pixmap& image, std::string* why) {
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != std::size_t(image.width) * image.height) {
        if (why) *why = path + ": cannot write an empty or inconsistent image";
        return false;
    }
    auto fail = [&](const char* message) {
        if (why) *why = path + ": " + message;
        return false;
    };
    WriteState s;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO or standard output: written in place, and never
        // removed, whatever happens.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return fail(std::strerror(errno));
        return encode_into(fd, image, s) || fail(s.message);
    }

    // A regular file (or a new one) is replaced whole: a temporary file in the
    // target's folder, renamed over it, so a failure leaves the old file as it
    // was and removes only what was made here. A symbolic link is written
    // through to its target.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr); real && exists) {
        target = real;
        std::free(real);
    } else {
        std::free(real);
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + (dir == "/" ? "" : "/") + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(std::strerror(errno));
    // mkstemp makes the file 0600; a screenshot gets the usual mode, or the
    // mode of the file it replaces.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    bool ok = encode_into(fd, image, s);
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        std::snprintf(s.message, sizeof s.message, "%s", std::strerror(errno));
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(s.message);
    }
    return true;
}

}  // namespace osp::rt
