// The tray icon as a panel sees it on a private bus: registration, icon,
// tooltip and status following the battery (and sent again only when they
// change), and the menu's Settings and Quit doing what the application's
// own softkeys do.
#include "ServiceSession.h"
#include "StderrCapture.h"
#include "WaitUntil.h"

#include "services/tray/BatteryIcon.h"
#include "services/tray/StatusNotifierItem.h"

#include <map>

namespace {

using osp::rt::BatteryIconKey;
namespace colour = osp::rt::icon_colour;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenu = "com.canonical.dbusmenu";

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> argb;
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = argb.data() + (std::size_t(y) * w + x) * 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
};

struct MenuItem {
    int id = 0;
    std::map<std::string, std::string> props;  // strings and booleans as text
    std::vector<MenuItem> children;
};

int read_item(sd_bus_message* m, MenuItem& item) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r <= 0) return r;
    sd_bus_message_read(m, "i", &item.id);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        const char* contents = nullptr;
        sd_bus_message_peek_type(m, nullptr, &contents);
        if (std::string(contents) == "s") {
            const char* v = nullptr;
            sd_bus_message_read(m, "v", "s", &v);
            item.props[key] = v;
        } else if (std::string(contents) == "b") {
            int v = 0;
            sd_bus_message_read(m, "v", "b", &v);
            item.props[key] = v ? "true" : "false";
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_enter_container(m, 'a', "v");
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        MenuItem child;
        read_item(m, child);
        item.children.push_back(child);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return sd_bus_message_exit_container(m);
}

class Tray : public ServiceSession {
protected:
    void SetUp() override {
        ServiceSession::SetUp();
        if (IsSkipped()) return;
        desktop->serve_watcher();
    }
    std::vector<Picture> Icon() {
        std::vector<Picture> out;
        sd_bus_message* m = desktop->get_property(item, kItemPath, kItem, "IconPixmap");
        EXPECT_TRUE(m && !sd_bus_message_is_method_error(m, nullptr));
        if (!m) return out;
        sd_bus_message_enter_container(m, 'v', "a(iiay)");
        sd_bus_message_enter_container(m, 'a', "(iiay)");
        while (sd_bus_message_enter_container(m, 'r', "iiay") > 0) {
            Picture p;
            const void* data = nullptr;
            size_t size = 0;
            sd_bus_message_read(m, "ii", &p.w, &p.h);
            sd_bus_message_read_array(m, 'y', &data, &size);
            p.argb.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
            out.push_back(p);
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_unref(m);
        return out;
    }
    std::pair<std::string, std::string> ToolTip() {
        sd_bus_message* m = desktop->get_property(item, kItemPath, kItem, "ToolTip");
        std::pair<std::string, std::string> out;
        const char *title = nullptr, *text = nullptr;
        if (m && sd_bus_message_enter_container(m, 'v', "(sa(iiay)ss)") > 0 &&
            sd_bus_message_enter_container(m, 'r', "sa(iiay)ss") > 0 && sd_bus_message_skip(m, "sa(iiay)") >= 0 &&
            sd_bus_message_read(m, "ss", &title, &text) >= 0)
            out = {title, text};
        sd_bus_message_unref(m);
        return out;
    }
    std::string StringProperty(const char* name) {
        sd_bus_message* m = desktop->get_property(item, kItemPath, kItem, name);
        const char* v = "";
        std::string out = "<error>";
        if (m && sd_bus_message_read(m, "v", "s", &v) >= 0) out = v;
        sd_bus_message_unref(m);
        return out;
    }
    MenuItem Layout() {
        MenuItem root;
        sd_bus_message* m = desktop->call(item, kMenuPath, kMenu, "GetLayout", "iias", 0, -1, 0);
        std::uint32_t revision = 0;
        EXPECT_TRUE(m && sd_bus_message_read(m, "u", &revision) >= 0 && read_item(m, root) >= 0);
        sd_bus_message_unref(m);
        return root;
    }
    void Click(int id) {
        sd_bus_message* m = desktop->call(item, kMenuPath, kMenu, "Event", "isvu", id, "clicked", "i", 0, 0u);
        EXPECT_TRUE(m && !sd_bus_message_is_method_error(m, nullptr));
        sd_bus_message_unref(m);
    }
    int Count(const std::string& signal) const {
        return int(std::count(desktop->signals.begin(), desktop->signals.end(), signal));
    }
    std::string item;
};

// The first pixel of the fill: halfway down, past the edge, the outline
// and the light inside.
std::uint32_t fill_colour(const Picture& p) {
    for (int x = 0; x < p.w; ++x) {
        std::uint32_t c = p.at(x, p.h / 2);
        if (c >> 24 == 0xFF && c != colour::kOutline && c != colour::kInside) return c;
    }
    return 0;
}

TEST_F(Tray, RegistersAndShowsTheBatteryInIconTooltipAndStatus) {
    Start(45);
    item = Item();
    ASSERT_EQ(item.rfind("org.kde.StatusNotifierItem-", 0), 0u) << item;
    EXPECT_EQ(StringProperty("Id"), "zelvora");
    EXPECT_EQ(StringProperty("Category"), "Hardware");
    EXPECT_EQ(StringProperty("Status"), "Active");

    std::vector<Picture> icon = Icon();
    ASSERT_EQ(icon.size(), 4u);
    for (const Picture& p : icon) {
        EXPECT_EQ(p.w, p.h);
        EXPECT_EQ(p.argb.size(), std::size_t(p.w) * p.h * 4);
        EXPECT_EQ(p.at(0, 0) >> 24, 0u) << "transparent around the battery";
        EXPECT_EQ(fill_colour(p), colour::kNormal) << p.w;
    }
    // The icon's own pixels at 48 px, as the runtime draws them for this key.
    BatteryIconKey key{true, 5, false, 0};
    EXPECT_EQ(icon[3].argb.size(), draw_battery_icon(key, 48).pixels.size() * 4);
    for (std::size_t i = 0; i < 48 * 48; ++i)
        ASSERT_EQ(icon[3].at(int(i % 48), int(i / 48)), draw_battery_icon(key, 48).pixels[i]) << i;

    EXPECT_EQ(ToolTip(), (std::pair<std::string, std::string>{"Zelvora", "45%, Discharging, time unknown"}));

    // Same tenth: the tooltip changes, the icon is not sent again.
    desktop->signals.clear();
    SetLevel(42);
    Settle();
    EXPECT_EQ(Count("NewIcon"), 0);
    EXPECT_EQ(Count("NewToolTip"), 1);
    SetLevel(42);
    Settle();
    EXPECT_EQ(Count("NewToolTip"), 1) << "nothing changed, nothing sent";

    SetLevel(15);
    Settle();
    EXPECT_EQ(Count("NewIcon"), 1);
    EXPECT_EQ(fill_colour(Icon()[1]), colour::kLow);
    SetLevel(4);
    Settle();
    EXPECT_EQ(fill_colour(Icon()[1]), colour::kCritical);
    EXPECT_EQ(StringProperty("Status"), "NeedsAttention");
    EXPECT_EQ(Count("NewStatus"), 1);

    SetCharger(true);
    Settle();
    EXPECT_EQ(ToolTip().second, "4%, Charging, time unknown");
    std::vector<Picture> charging = Icon();
    EXPECT_EQ(fill_colour(charging[3]), colour::kNormal) << "no warning colour on the charger";
    int bolt = 0;
    for (std::size_t i = 0; i < charging[3].argb.size() / 4; ++i)
        bolt += charging[3].at(int(i % 48), int(i / 48)) == colour::kBolt;
    EXPECT_GT(bolt, 20) << "a charging mark";
    EXPECT_EQ(StringProperty("Status"), "Active");
}

TEST_F(Tray, TheMenuOpensSettingsAsTheSoftkeyDoesAndQuitEnds) {
    Start(60);
    item = Item();
    MenuItem root = Layout();
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.props["children-display"], "submenu");
    EXPECT_EQ(root.children[0].props["label"], "Show");
    EXPECT_EQ(root.children[0].props["enabled"], "false") << "headless: no window to show";
    EXPECT_EQ(root.children[1].props["label"], "Settings");
    EXPECT_EQ(root.children[1].props.count("enabled"), 0u) << "enabled by default";
    EXPECT_EQ(root.children[2].props["type"], "separator");
    EXPECT_EQ(root.children[3].props["label"], "Quit");

    EXPECT_EQ(Current(), "Zelvora");
    Click(2);
    desktop->wait_for([&] { return Current() == "SettingsForm"; });
    EXPECT_EQ(Current(), "SettingsForm");

    // The settings screen has no Settings softkey: greyed out, and a host
    // that asks before showing the menu hears that the layout changed.
    sd_bus_message* m = desktop->call(item, kMenuPath, kMenu, "AboutToShow", "i", 0);
    int changed = 0;
    ASSERT_TRUE(m && sd_bus_message_read(m, "b", &changed) >= 0);
    sd_bus_message_unref(m);
    EXPECT_TRUE(changed);
    EXPECT_EQ(Layout().children[1].props["enabled"], "false");
    Click(2);
    EXPECT_EQ(Current(), "SettingsForm") << "a greyed-out item does nothing";

    m = desktop->call(item, kMenuPath, kMenu, "Event", "isvu", 99, "clicked", "i", 0, 0u);
    EXPECT_TRUE(m && sd_bus_message_is_method_error(m, SD_BUS_ERROR_INVALID_ARGS)) << "an unknown item";
    sd_bus_message_unref(m);

    Click(4);
    EXPECT_TRUE(desktop->wait_for([&] { return !session->running(); }));
}

TEST_F(Tray, AWatcherThatComesLaterGetsTheItem) {
    // Our own desktop has no watcher yet: a second one takes the name later.
    desktop.reset();
    desktop = std::make_unique<Desktop>([this] {
        if (session && session->running()) session->advance(5);
    });
    Start(50);
    Settle();
    desktop->serve_watcher();
    std::string name = Item();
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;
}

TEST_F(Tray, ALostBusIsSaidOnceAndTheApplicationRunsOn) {
    Start(50);
    ASSERT_FALSE(Item().empty());
    desktop.reset();
    osp::test::StderrCapture captured;
    bus.reset();  // the session bus goes away
    EXPECT_TRUE(osp::test::wait_until([&] { return captured.has("connection broke"); }, [&] { session->advance(10); }));
    SetLevel(3);  // the services still hear the battery, and send nothing
    SetCharger(true);
    session->advance(10);
    std::string err = captured.restore();
    EXPECT_TRUE(session->running());
    EXPECT_EQ(err, "zelvora: the session bus connection broke (Connection reset by peer); tray icon and notifications stop\n");
}

// The tooltip is the status output's line, time left and health included.
TEST(TrayToolTip, GivesTheLevelStateTimeLeftAndHealth) {
    osp::rt::StatusNotifierItem item(nullptr, osp::rt::TrayOptions{});
    osp::rt::power::PowerSummary s = osp::rt::power::simulated_summary(60, false);
    s.minutesLeft = 125;
    s.healthPercent = 83;
    item.battery(s);
    EXPECT_EQ(item.tooltip_text(), "60%, Discharging, 2h 05min remaining, health 83%");
    s.minutesLeft = 124;
    item.battery(s);
    EXPECT_EQ(item.tooltip_text(), "60%, Discharging, 2h 04min remaining, health 83%");
    EXPECT_EQ(item.icon_draws(), 1) << "the same picture is not drawn again";
    s.charging = true;
    s.state = osp::rt::power::PowerState::Charging;
    s.minutesLeft = 40;
    item.battery(s);
    EXPECT_EQ(item.tooltip_text(), "60%, Charging, 40min until full, health 83%");
    s.state = osp::rt::power::PowerState::Full;
    s.level = 100;
    s.minutesLeft.reset();
    item.battery(s);
    EXPECT_EQ(item.tooltip_text(), "100%, Full, health 83%");
}

} // namespace
