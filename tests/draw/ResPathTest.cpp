#include "draw/Png.h"

#include <gtest/gtest.h>

using osp::rt::map_res_path;

TEST(MapResPath, MapsInsideTheFolderAndRefusesEverythingElse) {
    struct Case { const char* app; const char* want; };  // want null: refused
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
    EXPECT_FALSE(map_res_path("/opt/z/Res", std::string("/Res/a\0b.png", 12), out));
    EXPECT_TRUE(map_res_path("/opt/z/Res//", "/Res/x.png", out));
    EXPECT_EQ(out, "/opt/z/Res/x.png");
    EXPECT_FALSE(map_res_path("", "/Res/x.png", out));
}
