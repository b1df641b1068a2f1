// SPDX-License-Identifier: MIT
// Where zelvora looks for its library: beside itself in a build tree, else
// under whatever prefix holds it, however deep that prefix lies.
#include "AppLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using osp::launcher::locate_zelvora;

namespace {

// Checks how locate_zelvora turns the directory of the running program into a library path and a
// resource directory. The fixture gives each test an empty temporary tree as root, touch() plants
// files in it, and the test then compares the returned paths, or the error text, with paths built
// from the same root. The install directories come from build-time macros, so the expected layout
// follows the configured one.
class LocateZelvora : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "locate-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // The content is a dummy byte, so a lookup that succeeds here goes by the file being there,
    // not by loading it.
    void touch(const fs::path& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }

    fs::path root;
};

TEST_F(LocateZelvora, BuildTreeAndInstalledPrefix) {
    const std::string lib = OSP_INSTALL_LIBDIR;
    const std::string data = OSP_INSTALL_DATADIR;
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string exeDir, library, res;
    };
    // The cases run in one root that is not emptied between them, so each has its own top
    // directory (build, usr, a, p). No Res directory is ever made: the expected resDir is a path
    // worked out from where the library was found.
    const Case cases[] = {
        {"build tree", {"build/libZelvora.so"}, "build", "build/libZelvora.so", "build/Res"},
        {"installed prefix",
         {"usr/" + lib + "/zelvora/libZelvora.so"},
         "usr/bin",
         "usr/" + lib + "/zelvora/libZelvora.so",
         "usr/" + data + "/zelvora/Res"},
        {"prefix moved deeper",
         {"a/b/c/" + lib + "/zelvora/libZelvora.so"},
         "a/b/c/bin",
         "a/b/c/" + lib + "/zelvora/libZelvora.so",
         "a/b/c/" + data + "/zelvora/Res"},
        {"library beside wins over the prefix",
         {"p/bin/libZelvora.so", "p/" + lib + "/zelvora/libZelvora.so"},
         "p/bin",
         "p/bin/libZelvora.so",
         "p/bin/Res"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : c.files) touch(f);
        std::string error;
        auto where = locate_zelvora((root / c.exeDir).string(), error);
        ASSERT_TRUE(where) << error;
        EXPECT_EQ(where->library, (root / c.library).string());
        EXPECT_EQ(where->resDir, (root / c.res).string());
    }
}

TEST_F(LocateZelvora, MissingLibraryNamesBothPlaces) {
    // The old flat layout (PREFIX/lib/libZelvora.so) is not an install.
    touch(std::string("usr/") + OSP_INSTALL_LIBDIR + "/libZelvora.so");
    std::string error;
    EXPECT_FALSE(locate_zelvora((root / "usr/bin").string(), error));
    EXPECT_NE(error.find((root / "usr/bin/libZelvora.so").string()), std::string::npos) << error;
    EXPECT_NE(error.find((root / "usr" / OSP_INSTALL_LIBDIR / "zelvora/libZelvora.so").string()), std::string::npos)
        << error;

    // Emptied so that the text matched below can only come from the second call.
    error.clear();
    EXPECT_FALSE(locate_zelvora("", error));
    EXPECT_NE(error.find("/proc/self/exe"), std::string::npos) << error;
}

}  // namespace
