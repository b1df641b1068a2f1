// SPDX-License-Identifier: MIT
// The runtime's own texts in German, under LANG=de_DE.UTF-8: a low-battery
// notification and its tray menu in-process, and a whole zelvora in the
// terminal view (its hint line and "simulated" beside the level) in tmux.
// The application's own texts stay as they are.
#include "ServiceSession.h"
#include "TmuxPane.h"

#include "base/Translate.h"

#include "../support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace {

// de_DE.UTF-8 made by localedef in a folder of the test's own (LOCPATH
// points there), so that nothing outside it is written; where that cannot
// be done, LANGUAGE=de over C.UTF-8 asks gettext for German just the same.
class GermanLocale {
public:
    GermanLocale() {
        const std::string made = dir_.file("de_DE.UTF-8");
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) >= 0 && std::filesystem::exists(made + "/LC_MESSAGES")) {
            setenv("LOCPATH", dir_.path().c_str(), 1);
            setenv("LANG", "de_DE.UTF-8", 1);
            how_ = "LANG=de_DE.UTF-8 LOCPATH=" + dir_.path();
        } else {
            setenv("LANG", "C.UTF-8", 1);
            setenv("LANGUAGE", "de", 1);
            how_ = "LANG=C.UTF-8 LANGUAGE=de";
        }
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    ~GermanLocale() {
        for (const char* name : {"LOCPATH", "LANG", "LANGUAGE"}) unsetenv(name);
        std::setlocale(LC_MESSAGES, "C");
    }
    const std::string& how() const { return how_; }

private:
    osp::test::TempDir dir_{"german-locale"};
    std::string how_;
};

class GermanTexts : public ServiceSession {};

TEST_F(GermanTexts, ALowBatteryNotificationAndTheTrayMenuSpeakGerman) {
    GermanLocale german;
    osp::rt::use_translations(OSP_LOCALE_DIR);
    ASSERT_STREQ(osp::rt::tr("Battery low"), "Akku schwach") << german.how();
    desktop->serve_notifications();
    desktop->serve_watcher();
    Start(40);
    SetLevel(15);
    ASSERT_TRUE(desktop->wait_for([&] { return !desktop->notified.empty(); }));
    EXPECT_EQ(desktop->notified[0].summary, "Akku schwach");
    EXPECT_EQ(desktop->notified[0].body.rfind("noch 15 %", 0), 0u) << desktop->notified[0].body;

    // The menu's labels, as a panel reads them.
    const std::string item = Item();
    ASSERT_FALSE(item.empty());
    const std::vector<std::string> labels = desktop->menu_labels(item);
    // Headless: nothing to hide, so the first item offers Show.
    EXPECT_EQ(labels, (std::vector<std::string>{"Zeigen", "Einstellungen", "Verlauf", "Beenden"}));
}

TEST(GermanTerminal, TheHintLineAndSimulatedInTheTerminalView) {
    if (!TmuxPane::available()) GTEST_SKIP() << "no tmux";
    GermanLocale german;
    osp::test::TempDir dir("german-terminal");
    TmuxPane pane(130, 40,  // wide enough for every item of the hint line
                  "TERM=xterm-256color " + shell_quote(ZELVORA_EXE) +
                      " --display=terminal --battery=sim --level=60 --data=" + shell_quote(dir.file("data")));
    ASSERT_TRUE(pane.wait_for("q beenden")) << german.how() << "\n" << pane.capture();
    const std::string screen = pane.capture();
    EXPECT_NE(screen.find("simuliert"), std::string::npos) << screen;
    EXPECT_NE(screen.find("+ - Ladestand   [ ] um 10   C Ladegerät"), std::string::npos) << screen;
    // The application's own words are its own.
    EXPECT_NE(screen.find("Settings"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("simulated"), std::string::npos) << screen;
    pane.type("q");
}

}  // namespace
