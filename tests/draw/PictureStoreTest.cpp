// SPDX-License-Identifier: MIT
// The picture store hands back the picture it decoded before while the file
// is unchanged, decodes again whenever the file changes, keeps a bounded
// number, and never waits on what stands in a picture's place.
#include "draw/PictureStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// What the loop does on the real clock: waits until the store's descriptor
// is readable, then has the store read what it tells.
void tell_store(PictureStore& store) {
    pollfd p{store.watch_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the change is told of";
    store.on_watch_readable();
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

// Checked at each use, or watched (each change told of before the next use,
// as the loop tells it on the real clock).
class PictureStoreChange : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(CheckedOrWatched, PictureStoreChange, ::testing::Bool());

TEST_P(PictureStoreChange, AChangedFileIsDecodedAgain) {
    const bool watched = GetParam();
    osp::test::TempDir res("osp-pictures");
    write_picture(res / "a.png", 0xFF112233u);
    PictureStore store(res.path());
    store.set_watched(watched);
    ASSERT_EQ(store.watch_fd() >= 0, watched);
    SharedPicture before = store.decode("/Res/a.png");
    ASSERT_TRUE(before);
    ASSERT_EQ(store.decode("/Res/a.png"), before);

    // Replaced (a new file renamed over it), then rewritten in place with
    // the same size: each must show.
    write_picture(res / "a.png", 0xFF445566u);
    if (watched) tell_store(store);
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
    if (watched) tell_store(store);
    SharedPicture rewritten = store.decode("/Res/a.png");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(first_pixel(*rewritten), 0xFF778899u);
    EXPECT_EQ(store.decodes(), 3);
}

TEST(PictureStore, WatchedAKeptPictureIsGivenWithoutLookingUntilAChangeIsToldOf) {
    osp::test::TempDir res("osp-pictures");
    ASSERT_EQ(mkdir((res / "Red").c_str(), 0700), 0);
    write_picture(res / "a.png", 0xFF112233u);
    write_picture(res / "Red/40%.png", 0xFF110000u);
    PictureStore store(res.path());
    store.set_watched(true);
    ASSERT_GE(store.watch_fd(), 0);
    SharedPicture red;
    for (const char* path : {"/Res/a.png", "/Res/Red/40%.png"}) {
        red = store.decode(path);
        ASSERT_TRUE(red);
        const long checks = store.checks();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(store.decode(path), red);
        EXPECT_EQ(store.checks(), checks) << path << ": given without a look at the file system";
    }

    // The folder on its path replaced by another with another picture.
    ASSERT_EQ(std::rename((res / "Red").c_str(), (res / "Red.old").c_str()), 0);
    ASSERT_EQ(mkdir((res / "Red").c_str(), 0700), 0);
    write_picture(res / "Red/40%.png", 0xFF220000u);
    tell_store(store);
    SharedPicture other = store.decode("/Res/Red/40%.png");
    ASSERT_TRUE(other);
    EXPECT_EQ(first_pixel(*other), 0xFF220000u);

    // Watched again from there on: a write in place is told of too.
    EXPECT_EQ(store.decode("/Res/Red/40%.png"), other);
    write_picture(res / "Red/40%.png.new", 0xFF330000u);
    const std::string bytes = res.read("Red/40%.png.new");
    {
        std::ofstream out(res / "Red/40%.png", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    tell_store(store);
    SharedPicture written = store.decode("/Res/Red/40%.png");
    ASSERT_TRUE(written);
    EXPECT_EQ(first_pixel(*written), 0xFF330000u);
}

TEST(PictureStore, WatchedAPictureReachedThroughALinkIsStillCheckedAtEachUse) {
    osp::test::TempDir res("osp-pictures");
    ASSERT_EQ(mkdir((res / "real").c_str(), 0700), 0);
    write_picture(res / "real/40%.png", 0xFF110000u);
    ASSERT_EQ(symlink("real", (res / "Red").c_str()), 0);
    PictureStore store(res.path());
    store.set_watched(true);
    SharedPicture first = store.decode("/Res/Red/40%.png");
    ASSERT_TRUE(first);
    const long checks = store.checks();
    EXPECT_EQ(store.decode("/Res/Red/40%.png"), first);
    EXPECT_EQ(store.decode("/Res/Red/40%.png"), first);
    EXPECT_EQ(store.checks(), checks + 2) << "a link's target may change unseen";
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
