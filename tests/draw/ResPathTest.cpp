// SPDX-License-Identifier: MIT
#include "draw/Png.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using osp::rt::map_res_path;

// Checks how map_res_path turns an application path under /Res into a path in a given folder, and
// which paths it refuses. This first test works on the spelling of the path: case, empty parts,
// dot parts, backslashes and an embedded NUL. The second builds a real folder tree with links,
// because there the answer depends on where a link leads.
TEST(MapResPath, MapsInsideTheFolderAndRefusesEverythingElse) {
    struct Case {
        const char* app;
        const char* want;
    };  // want null: refused
    const Case cases[] = {
        {"/Res/100.png", "/opt/z/Res/100.png"},
        {"/Res/Red/100%.png", "/opt/z/Res/Red/100%.png"},
        {"/Res/my picture.png", "/opt/z/Res/my picture.png"},
        {"/Res/a..b.png", "/opt/z/Res/a..b.png"},  // dots inside a name are fine
        {"/Res/..", nullptr},
        {"/Res/../x", nullptr},
        {"/Res/a/../../x", nullptr},
        {"/Res/./a", nullptr},
        {"/Res//a", nullptr},
        {"/Res/a/", nullptr},
        {"/Res/", nullptr},
        {"/Res", nullptr},
        {"/Resx/a.png", nullptr},
        {"Res/a.png", nullptr},
        {"/res/a.png", nullptr},
        {"/etc/passwd", nullptr},
        {"/Res/a\\..\\b", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        const bool ok = map_res_path("/opt/z/Res", c.app, out);
        EXPECT_EQ(ok, c.want != nullptr) << c.app;
        if (c.want) {
            EXPECT_EQ(out, c.want) << c.app;
        }
    }
    std::string out;
    // The length 12 is given explicitly, as the string would otherwise end at the NUL and lose the
    // part under test.
    EXPECT_FALSE(map_res_path("/opt/z/Res", std::string("/Res/a\0b.png", 12), out));
    // Trailing slashes on the folder must not end up doubled in the result.
    EXPECT_TRUE(map_res_path("/opt/z/Res//", "/Res/x.png", out));
    EXPECT_EQ(out, "/opt/z/Res/x.png");
    EXPECT_FALSE(map_res_path("", "/Res/x.png", out));
}

// Links inside the resource folder are followed only while they stay in it;
// the folder itself may be a link.
TEST(MapResPath, SymlinksLeadingOutOfTheFolderAreRefused) {
    // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/draw_test_res_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl, res = root + "/Res";
    ASSERT_EQ(mkdir(res.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((res + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0700), 0);
    for (const std::string& f : {res + "/a.png", res + "/sub/b.png", root + "/secret.png", root + "/elsewhere/c.png"})
        std::ofstream(f) << "x";
    // A relative target counts from the folder holding the link, so this one names Res/a.png.
    ASSERT_EQ(symlink("a.png", (res + "/rel.png").c_str()), 0);
    ASSERT_EQ(symlink((res + "/sub/b.png").c_str(), (res + "/abs.png").c_str()), 0);
    ASSERT_EQ(symlink("../a.png", (res + "/sub/up-in.png").c_str()), 0);
    ASSERT_EQ(symlink("../secret.png", (res + "/up-out.png").c_str()), 0);
    ASSERT_EQ(symlink((root + "/secret.png").c_str(), (res + "/abs-out.png").c_str()), 0);
    // Here a folder in the middle of the path is the link, so checking only the last part would
    // miss it.
    ASSERT_EQ(symlink("../elsewhere", (res + "/away").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (res + "/passwd.png").c_str()), 0);
    ASSERT_EQ(symlink("Res", (root + "/ResLink").c_str()), 0);

    struct Case {
        const char* app;
        const char* want;
    };  // want relative to Res; null: refused
    const Case cases[] = {
        {"/Res/a.png", "a.png"},         {"/Res/rel.png", "a.png"},           {"/Res/abs.png", "sub/b.png"},
        {"/Res/sub/up-in.png", "a.png"}, {"/Res/missing.png", "missing.png"},  // names nothing: opening it fails
        {"/Res/up-out.png", nullptr},    {"/Res/abs-out.png", nullptr},       {"/Res/away/c.png", nullptr},
        {"/Res/passwd.png", nullptr},
    };
    // Mapped paths come back with links resolved, so the expected prefix has to be resolved too.
    const std::string real = std::filesystem::canonical(res).string();
    for (const std::string& dir : {res, root + "/ResLink"}) {
        for (const Case& c : cases) {
            std::string out = "untouched";
            const bool ok = map_res_path(dir, c.app, out);
            EXPECT_EQ(ok, c.want != nullptr) << dir << " " << c.app << " -> " << out;
            if (c.want) {
                // A missing file has nothing to resolve and keeps the folder as it was passed:
                // through ResLink the result ends in ResLink/missing.png, while a.png gives the
                // real Res path.
                EXPECT_EQ(out, (std::string(c.app) == "/Res/missing.png" ? dir : real) + "/" + c.want) << c.app;
            }
        }
    }
    // Removes the links themselves without following them, so /etc/passwd is not touched.
    std::filesystem::remove_all(root);
}
