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
    sd_bus_message* m = desktop->call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", 0, -1, 0);
    ASSERT_TRUE(m && !sd_bus_message_is_method_error(m, nullptr));
    // Every string in the reply: the labels among them.
    std::vector<std::string> strings;
    const std::function<void()> walk = [&] {
        for (;;) {
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return;
            if (type == 's') {
                const char* s = nullptr;
                sd_bus_message_read_basic(m, 's', &s);
                strings.emplace_back(s);
            } else if (type == 'a' || type == 'r' || type == 'v' || type == 'e') {
                sd_bus_message_enter_container(m, type, contents);
                walk();
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, std::string(1, type).c_str());
            }
        }
    };
    walk();
    sd_bus_message_unref(m);
    for (const char* label : {"Zeigen", "Einstellungen", "Beenden"})
        EXPECT_NE(std::find(strings.begin(), strings.end(), label), strings.end()) << label;
    EXPECT_EQ(std::find(strings.begin(), strings.end(), "Quit"), strings.end());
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
    EXPECT_NE(screen.find("+/- [/] Akku, c Ladegerät"), std::string::npos) << screen;
    // The application's own words are its own.
    EXPECT_NE(screen.find("Settings"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("simulated"), std::string::npos) << screen;
    pane.type("q");
}

}  // namespace
