// SPDX-License-Identifier: MIT
// The picture store hands back the picture it decoded before while the file
// is unchanged, decodes again whenever the file changes, keeps a bounded
// number, and never waits on what stands in a picture's place.
#include "draw/PictureStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

using namespace osp::rt;

namespace {

void write_picture(const std::string& path, std::uint32_t argb, int w = 8, int h = 4) {
    std::string why;
    ASSERT_TRUE(encode_png_file(path, Pixmap(w, h, argb), &why)) << why;
}

std::uint32_t first_pixel(const Picture& p) {
    Picture copy = p;
    copy.widen();
    return copy.argb.pixels.at(0);
}

}  // namespace

TEST(PictureStore, AnUnchangedFileGivesTheSamePictureAgain) {
    osp::test::TempDir res("osp-pictures");
    write_picture(res / "a.png", 0xFF112233u);
    PictureStore store(res.path());
    SharedPicture first = store.decode("/Res/a.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(store.decode("/Res/a.png"), first);
    EXPECT_EQ(store.decodes(), 1);
    EXPECT_EQ(store.reuses(), 1);
}

TEST(PictureStore, AChangedFileIsDecodedAgain) {
    osp::test::TempDir res("osp-pictures");
    write_picture(res / "a.png", 0xFF112233u);
    PictureStore store(res.path());
    SharedPicture before = store.decode("/Res/a.png");
    ASSERT_TRUE(before);

    // Replaced (a new file renamed over it), then rewritten in place with
    // the same size: each must show.
    write_picture(res / "a.png", 0xFF445566u);
    SharedPicture replaced = store.decode("/Res/a.png");
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, before);
    EXPECT_EQ(first_pixel(*replaced), 0xFF445566u);

    const std::string bytes = [&] {
        write_picture(res / "b.png", 0xFF778899u);
        return res.read("b.png");
    }();
    struct stat st {};
    ASSERT_EQ(stat((res / "a.png").c_str(), &st), 0);
    ASSERT_EQ(std::size_t(st.st_size), bytes.size()) << "same size, so only the times tell";
    {
        std::ofstream out(res / "a.png", std::ios::binary | std::ios::in | std::ios::out);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    SharedPicture rewritten = store.decode("/Res/a.png");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(first_pixel(*rewritten), 0xFF778899u);
    EXPECT_EQ(store.decodes(), 3);
}

TEST(PictureStore, KeepsOnlyABoundedNumber) {
    osp::test::TempDir res("osp-pictures");
    const int files = int(PictureStore::kMaxKept) + 2;
    for (int i = 0; i < files; ++i) write_picture(res / (std::to_string(i) + ".png"), 0xFF000000u + i);
    PictureStore store(res.path());
    for (int i = 0; i < files; ++i) ASSERT_TRUE(store.decode("/Res/" + std::to_string(i) + ".png"));
    // The least recently used went first; the last ones are still kept.
    ASSERT_TRUE(store.decode("/Res/" + std::to_string(files - 1) + ".png"));
    EXPECT_EQ(store.reuses(), 1);
    ASSERT_TRUE(store.decode("/Res/0.png"));
    EXPECT_EQ(store.decodes(), files + 1);
}

TEST(PictureStore, RefusesWhatIsNotAPictureInTheFolder) {
    osp::test::TempDir res("osp-pictures");
    ASSERT_EQ(mkfifo((res / "fifo.png").c_str(), 0600), 0);
    res.write("text.png", "not a picture");
    PictureStore store(res.path());
    EXPECT_FALSE(store.decode("/Res/fifo.png"));  // returns at once, no writer needed
    EXPECT_FALSE(store.decode("/Res/text.png"));
    EXPECT_FALSE(store.decode("/Res/missing.png"));
    EXPECT_FALSE(store.decode("/Res/../a.png"));
    EXPECT_FALSE(store.decode("/elsewhere/a.png"));
}
