// SPDX-License-Identifier: MIT
// The decoder over every PNG colour type and depth, over malformed and
// hostile files, and the encoder's round trip.
#include "draw/Png.h"

#include "PngFixture.h"
#include "TempDir.h"
#include "SamePixels.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace osp::rt;
using namespace osp::rt::test;

namespace {

using osp::test::TempDir;

// Runs the PNG decoder and encoder against generated files and checks pixels, error texts and what
// is left on disk. The decode tests take bytes from make_png, damage them where needed through
// split_chunks and join_chunks, and expect either the matching pixels or an emptied output with a
// reason. The encode tests write into a temporary folder and read the result back or inspect the
// file system. Some of them change signal handling or resource limits, which belong to the whole
// process, and put them back before checking the outcome.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Overwrites width and height, the first eight bytes of the IHDR data, high byte first: 5000
// becomes 00 00 13 88. join_chunks computes a matching CRC, so the decoder gets as far as judging
// the size. The image data stays that of the original size.
Bytes with_ihdr_size(const Bytes& png, unsigned w, unsigned h) {
    auto chunks = split_chunks(png);
    Bytes& d = chunks[find_chunk(chunks, "IHDR")].data;
    for (int i = 0; i < 4; ++i) d[std::size_t(i)] = (unsigned char)(w >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) d[std::size_t(4 + i)] = (unsigned char)(h >> (24 - 8 * i));
    return join_chunks(chunks);
}

}  // namespace

// Decodes each format twice, into a Pixmap and into a Picture, and compares both with the same
// expected pixels. At 11 pixels wide, a 1-bit row takes two bytes with only 3 bits used in the
// second.
TEST(PngDecode, EveryColourTypeAndDepth) {
    const PngFormat formats[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"rgb 8 tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"rgb 16 tRNS", PNG_COLOR_TYPE_RGB, 16, false, true},
        {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2 tRNS", PNG_COLOR_TYPE_PALETTE, 2, false, true},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"interlaced grey 2", PNG_COLOR_TYPE_GRAY, 2, true, false},
        {"interlaced rgb 16 tRNS", PNG_COLOR_TYPE_RGB, 16, true, true},
        {"interlaced rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
        {"interlaced palette 4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"interlaced palette 8", PNG_COLOR_TYPE_PALETTE, 8, true, false},
    };
    for (const PngFormat& f : formats) {
        SCOPED_TRACE(f.name);
        // Odd sizes leave partial bytes in packed rows and partial Adam7 blocks.
        const PngSample s = make_png(f, 11, 7);
        Pixmap out;
        std::string why;
        ASSERT_TRUE(decode_png_memory(s.bytes.data(), s.bytes.size(), out, &why)) << why;
        EXPECT_TRUE(same_pixels(out, s.expected));
        // Kept as decoded: a plain palette image stays indices until widened.
        Picture picture;
        ASSERT_TRUE(decode_png_memory(s.bytes.data(), s.bytes.size(), picture, &why)) << why;
        // Only a palette image without interlacing is expected to stay indexed, with or without
        // tRNS; an interlaced one must arrive already widened.
        EXPECT_EQ(picture.indexed(), f.colorType == PNG_COLOR_TYPE_PALETTE && !f.interlace);
        // Called for every format, so it must also leave a picture that is not indexed intact.
        picture.widen();
        EXPECT_FALSE(picture.indexed());
        EXPECT_TRUE(same_pixels(picture.argb, s.expected));
    }
}

// Besides the good file, every refusal must clear the output and name both the path and the cause
// in the message.
TEST(PngDecode, FromFileAndFileErrors) {
    TempDir dir;
    const PngSample s = make_png({"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 5, 4);
    write_file(dir.file("ok.png"), s.bytes);
    Pixmap out;
    std::string why;
    ASSERT_TRUE(decode_png_file(dir.file("ok.png"), out, &why)) << why;
    EXPECT_TRUE(same_pixels(out, s.expected));

    // A FIFO in a picture's place must be refused, not waited on: should the
    // open block, the alarm ends the run as a failure instead of a hang.
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    alarm(60);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case bad[] = {
        {dir.file("missing.png"), "No such file"},
        {dir.file(""), "not a regular file"},  // the folder itself
        {dir.file("fifo.png"), "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const Case& c : bad) {
        // Refilled for each case, so that the check for an empty result proves this call cleared
        // it.
        out = Pixmap(2, 2);
        EXPECT_FALSE(decode_png_file(c.path, out, &why)) << c.path;
        EXPECT_TRUE(out.pixels.empty() && out.width == 0 && out.height == 0);
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
    PngLimits small;
    // One byte less than the file, the closest limit that must still refuse it.
    small.maxFileBytes = s.bytes.size() - 1;
    EXPECT_FALSE(decode_png_file(dir.file("ok.png"), out, &why, small));
    EXPECT_NE(why.find("over the limit"), std::string::npos) << why;
}

// Each case breaks one thing and keeps the rest valid, so the expected text shows which check
// refused the file.
TEST(PngDecode, MalformedAndHostileFilesFailCleanly) {
    const Bytes good = make_png({"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 16, 16).bytes;
    const auto chunks = split_chunks(good);
    const std::size_t idat = find_chunk(chunks, "IDAT");

    // Works on a copy of the chunk list, so the edits do not add up from one case to the next.
    auto edit = [&](auto change) {
        auto c = chunks;
        change(c);
        return join_chunks(c);
    };
    Bytes badIdatCrc = edit([&](auto& c) { c[idat].keepCrc = true, c[idat].crc = 0x12345678u; });
    // Chunk 0 is IHDR, which PNG requires to come first.
    Bytes badIhdrCrc = edit([&](auto& c) { c[0].keepCrc = true, c[0].crc = 0; });
    // The CRC is computed after the change and therefore matches, which leaves the damage to be
    // found while inflating.
    Bytes badDeflate = edit([&](auto& c) { c[idat].data[c[idat].data.size() / 2] ^= 0x5A; });
    // IEND is the last chunk, so this drops the end marker.
    Bytes noIend = edit([&](auto& c) { c.pop_back(); });
    // A decoder could skip a tEXt chunk without losing any pixels; here its wrong CRC must still
    // fail the whole file.
    Bytes textChunk = edit([&](auto& c) {
        c.insert(c.begin() + long(idat), Chunk{"tEXt", {'a', 0, 'b'}, true, 0xDEADBEEFu});
    });
    Bytes manyChunks = edit([&](auto& c) {
        // The added chunks are valid and have correct CRCs, so only their number can be the reason
        // for refusal.
        for (int i = 0; i < 200; ++i) c.insert(c.begin() + long(idat), Chunk{"tEXt", {'k', 0, 'v'}});
    });
    const Bytes palette = make_png({"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false}, 8, 8).bytes;
    auto paletteChunks = split_chunks(palette);
    paletteChunks.erase(paletteChunks.begin() + long(find_chunk(paletteChunks, "PLTE")));
    const Bytes noPalette = join_chunks(paletteChunks);
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};

    PngLimits narrow;
    narrow.maxWidth = 8;
    PngLimits fewPixels;
    // The good image has 16 * 16 = 256 pixels, well over 100, while its width stays within the
    // default limit.
    fewPixels.maxPixels = 100;
    struct Case {
        const char* name;
        Bytes bytes;
        PngLimits limits;
        const char* why;
    };
    // Empty braces mean the default limits. 4096x4096 has an allowed width but 16777216 pixels;
    // 4000x2000 has 8000000, passes the size limits and is refused because the file is too short
    // for it. The corrupt stream case has an empty text, which find matches in any string, so
    // there the message only has to be non-empty.
    const Case cases[] = {
        {"empty", {}, {}, "empty"},
        {"not a PNG", gif, {}, "not a PNG"},
        {"signature only", Bytes(good.begin(), good.begin() + 8), {}, "truncated"},
        {"cut in IDAT", Bytes(good.begin(), good.begin() + long(good.size() / 2)), {}, "truncated"},
        {"no IEND", noIend, {}, "truncated"},
        {"bad IDAT CRC", badIdatCrc, {}, "CRC"},
        {"bad IHDR CRC", badIhdrCrc, {}, "CRC"},
        {"bad CRC on an ancillary chunk", textChunk, {}, "CRC"},
        {"corrupt deflate stream", badDeflate, {}, ""},
        {"palette image without PLTE", noPalette, {}, "PLTE"},
        {"wider than the limit", good, narrow, "width"},
        {"more pixels than the limit", good, fewPixels, "over the limit"},
        {"width over 4096", with_ihdr_size(good, 5000, 16), {}, "width"},
        {"4096x4096 over the pixel limit", with_ihdr_size(good, 4096, 4096), {}, "over the limit"},
        {"huge IHDR in a tiny file", with_ihdr_size(good, 4000, 2000), {}, "too short"},
        {"too many chunks", manyChunks, {}, "too many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with content so that the check below shows that a failure empties it.
        Pixmap out(3, 3, 0xFFFFFFFFu);
        std::string why;
        // For the empty case data() may be null, so the decoder has to cope with a null pointer of
        // size 0.
        EXPECT_FALSE(decode_png_memory(c.bytes.data(), c.bytes.size(), out, &why, c.limits));
        EXPECT_TRUE(out.pixels.empty() && out.width == 0 && out.height == 0);
        EXPECT_FALSE(why.empty());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(PngEncode, RoundTripKeepsEveryPixelAndPicksRgbWhenOpaque) {
    TempDir dir;
    Pixmap translucent(7, 5);
    for (std::size_t i = 0; i < translucent.pixels.size(); ++i)
        translucent.pixels[i] = std::uint32_t(i * 2654435761u);  // every channel varies, alpha included
    // The scene's circle has a colour with alpha 0xC0, yet on the white backdrop the result must
    // be fully opaque for the RGB type to be chosen.
    const Pixmap opaque = make_scene(40, 20, false);

    struct Case {
        const char* name;
        // A reference, so the two pictures must outlive the table.
        const Pixmap& image;
        int colourType;
    };
    const Case cases[] = {{"rgba", translucent, PNG_COLOR_TYPE_RGB_ALPHA}, {"rgb", opaque, PNG_COLOR_TYPE_RGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".png");
        std::string why;
        ASSERT_TRUE(encode_png_file(path, c.image, &why)) << why;
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 26u);
        // Offset 25 is 8 bytes of signature, 4 of length, 4 of type, 4 each of width and height,
        // and 1 of bit depth.
        EXPECT_EQ(bytes[25], c.colourType);  // IHDR colour type
        Pixmap back;
        ASSERT_TRUE(decode_png_file(path, back, &why)) << why;
        EXPECT_TRUE(same_pixels(back, c.image));
    }
}

// The first target lies in a folder that does not exist, the second gets a picture without pixels;
// the latter must be refused without creating the file.
TEST(PngEncode, FailuresAreReportedAndLeaveNoFile) {
    TempDir dir;
    std::string why;
    EXPECT_FALSE(encode_png_file(dir.file("none/x.png"), Pixmap(2, 2), &why));
    EXPECT_NE(why.find("none/x.png"), std::string::npos) << why;
    EXPECT_FALSE(encode_png_file(dir.file("empty.png"), Pixmap(), &why));
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
}

// A write that fails part way (here: past the file size limit, which holds
// for root too) leaves the file it would have replaced as it was, and no
// temporary file beside it.
TEST(PngEncode, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("shot.png");
    write_file(path, Bytes{'o', 'l', 'd'});
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {
    }, before{};
    // SIGXFSZ ends the process by default; once ignored, the write past the limit returns an error
    // instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the old value can be restored without privileges. The
    // encoded scene has to exceed 512 bytes for the failure to happen.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string why;
    const bool ok = encode_png_file(path, make_scene(64, 64, true), &why);
    // Restored before the checks, since the limit applies to every file this process writes.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_NE(why.find("shot.png"), std::string::npos) << why;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.file(""))) ++entries;
    // Only shot.png itself may remain; a leftover temporary file would make it 2.
    EXPECT_EQ(entries, 1);
}

// A target that is not a regular file is written in place and survives a
// failure: here a FIFO whose reader goes away after the first bytes.
TEST(PngEncode, AFifoIsWrittenInPlaceAndNeverRemoved) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction ignore {
    }, before{};
    // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default;
    // ignored, it shows up as a failed write.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    // Opening a FIFO for writing waits for a reader, so the reader needs its own thread. It takes
    // just the signature and closes its end while the encoder still has data to write.
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY);
        char head[8];
        EXPECT_EQ(read(fd, head, sizeof head), 8);
        EXPECT_EQ(std::memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
        close(fd);
    });
    // Noise does not compress, so the file is far larger than the pipe's buffer.
    Pixmap noise(512, 512);
    std::uint32_t seed = 1;
    // The top 24 bits of seed become the colour and alpha is forced to 255, so three bytes per
    // pixel make 786432 bytes before compression.
    for (auto& p : noise.pixels) p = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    std::string why;
    const bool ok = encode_png_file(fifo, noise, &why);
    reader.join();
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_FALSE(ok);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A symbolic link is written through: the link stays, its target is replaced
// and keeps its mode.
TEST(PngEncode, ASymlinkIsWrittenThroughKeepingTheMode) {
    TempDir dir;
    const std::string real = dir.file("real.png"), link = dir.file("link.png");
    write_file(real, Bytes{'o', 'l', 'd'});
    // Differs from the 0644 a new file gets under the common umask 022, so a lost mode would show.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    std::string why;
    ASSERT_TRUE(encode_png_file(link, make_scene(8, 8, true), &why)) << why;
    struct stat st {};
    // lstat looks at the link itself, while the stat below looks at the real file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    Pixmap back;
    EXPECT_TRUE(decode_png_file(real, back, &why)) << why;
}
