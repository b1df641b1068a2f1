// SPDX-License-Identifier: MIT
// The tray icon as a panel sees it on a private bus: registration, icon,
// tooltip and status following the battery (and sent again only when they
// change), and the menu's Settings and Quit doing what the application's
// own softkeys do.
#include "ServiceSession.h"

#include "loop/EventLoop.h"
#include "services/ServiceHost.h"
#include "services/bus/SessionBus.h"
#include "services/history/HistoryGraph.h"
#include "services/tray/BatteryIcon.h"
#include "services/tray/StatusNotifierItem.h"
#include "services/tray/TrayMenu.h"

#include <nlohmann/json.hpp>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

using osp::rt::BatteryIconKey;
namespace colour = osp::rt::icon_colour;

// The item and its menu are two objects on one bus connection, so the tests reach both under the
// same bus name and tell them apart by path and interface.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenu = "com.canonical.dbusmenu";

// One size of the icon as it crosses the bus: w by h pixels, row after row, four bytes each with
// alpha first. at() puts the bytes together by shifting, so the result does not depend on the
// host's byte order. It checks no bounds: x and y must lie inside the picture.
struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> argb;
    std::uint32_t at(int x, int y) const {
        // In a 48-pixel-wide picture, at(2, 1) starts at byte (1 * 48 + 2) * 4 = 200. The cast
        // comes before the multiplication so that the offset is computed as size_t.
        const std::uint8_t* p = argb.data() + (std::size_t(y) * w + x) * 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
};

// A node of the menu tree. props holds only what the reply carried, so count() tells a property
// left out from one that was sent; reading a missing one with [] gives an empty string and adds
// the key.
struct MenuItem {
    int id = 0;
    std::map<std::string, std::string> props;  // strings and booleans as text
    std::vector<MenuItem> children;
};

// Reads the struct at the message's cursor and calls itself for each child, so one call on the
// root takes in the whole tree. Zero or a negative result from the first step means there was no
// such struct to enter; otherwise the result is that of leaving it.
int read_item(sd_bus_message* m, MenuItem& item) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r <= 0) return r;
    sd_bus_message_read(m, "i", &item.id);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        const char* contents = nullptr;
        // Peeking shows the variant's content type without moving the cursor. It is needed first
        // because reading a variant takes the expected type as an argument. Types other than
        // string and boolean are skipped, so that the cursor still reaches the end of the pair
        // before the container is left.
        sd_bus_message_peek_type(m, nullptr, &contents);
        if (std::string(contents) == "s") {
            const char* v = nullptr;
            sd_bus_message_read(m, "v", "s", &v);
            // The string read belongs to the message; storing it in the map copies it, so the tree
            // outlives the message.
            item.props[key] = v;
        } else if (std::string(contents) == "b") {
            // sd-bus writes a D-Bus boolean into an int; a C++ bool here would be too small for
            // what it stores.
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
    // A D-Bus signature cannot describe a recursive type, so each child comes wrapped in a variant
    // that holds the same struct again. The variant is opened here, the struct in read_item, and
    // both must be left before the next child can be entered.
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        MenuItem child;
        read_item(m, child);
        item.children.push_back(child);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return sd_bus_message_exit_container(m);
}

// The helpers below speak to the tray as a panel would, and address it by the name in item. A test
// must set that after Start, from Item() or from the desktop's list of registrations, before it
// calls them.
class Tray : public ServiceSession {
protected:
    void SetUp() override {
        ServiceSession::SetUp();
        // A skip in the base's SetUp returns from that function only, so without this check the
        // rest would run on a session that was never set up.
        if (IsSkipped()) return;
        desktop->serve_watcher();
    }
    // Gives the pictures in the order sent, which the tests rely on when they pick one by index:
    // the fourth, icon[3], is the 48-pixel one. The list is empty if no reply came.
    std::vector<Picture> Icon() {
        std::vector<Picture> out;
        sd_bus_message* m = desktop->get_property(item, kItemPath, kItem, "IconPixmap");
        // gtest's ASSERT macros return without a value, so they cannot stand in a function that
        // returns something. The failure is noted here and the null reply handled on its own.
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
            // read_array hands out a pointer into the message, so the bytes are copied before the
            // message is released.
            p.argb.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
            out.push_back(p);
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_unref(m);
        return out;
    }
    // The property is a struct of icon name, pictures, title and text. The first two are skipped
    // and the last two returned; if any step fails the pair stays empty. The strings are copied
    // into it while the message still holds them.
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
        // Kept when there is no reply or it holds no string variant, as with a method error, so a
        // failed read cannot be mistaken for an empty property.
        std::string out = "<error>";
        if (m && sd_bus_message_read(m, "v", "s", &v) >= 0) out = v;
        sd_bus_message_unref(m);
        return out;
    }
    MenuItem Layout() {
        MenuItem root;
        // Asks for the tree from item 0, the root, to depth -1, meaning without limit. The last 0
        // is the length of an empty list of property names, which asks for all of them.
        sd_bus_message* m = desktop->call(item, kMenuPath, kMenu, "GetLayout", "iias", 0, -1, 0);
        std::uint32_t revision = 0;
        // The order matters: reading the revision moves the cursor on to the root's struct, where
        // read_item has to start.
        EXPECT_TRUE(m && sd_bus_message_read(m, "u", &revision) >= 0 && read_item(m, root) >= 0);
        sd_bus_message_unref(m);
        return root;
    }
    // Sends the event a panel sends for a click, with an integer 0 as its data and 0 as its
    // timestamp. It expects a reply without error, so a test of an id the menu refuses must make
    // the call itself.
    void Click(int id) {
        sd_bus_message* m = desktop->call(item, kMenuPath, kMenu, "Event", "isvu", id, "clicked", "i", 0, 0u);
        EXPECT_TRUE(m && !sd_bus_message_is_method_error(m, nullptr));
        sd_bus_message_unref(m);
    }
    // Counts from the last time the list was cleared, not from the last change of the battery.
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
        // The alpha test passes over transparent and half-covered edge pixels. If nothing
        // qualifies the result is 0, which no opaque colour equals.
        if (c >> 24 == 0xFF && c != colour::kOutline && c != colour::kInside) return c;
    }
    return 0;
}

TEST_F(Tray, RegistersAndShowsTheBatteryInIconTooltipAndStatus) {
    Start(45);
    item = Item();
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the name varies.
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
    // Sizes are compared in bytes, four to a pixel. The loop then turns a running index into a
    // place: i = 100 is column 100 % 48 = 4, row 100 / 48 = 2.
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
    // Setting the same level again must leave the count at the 1 it had reached.
    SetLevel(42);
    Settle();
    EXPECT_EQ(Count("NewToolTip"), 1) << "nothing changed, nothing sent";

    SetLevel(15);
    Settle();
    // Still counted from the clear before 42%: that change sent no icon, so this one is the first.
    EXPECT_EQ(Count("NewIcon"), 1);
    EXPECT_EQ(fill_colour(Icon()[1]), colour::kLow);
    SetLevel(4);
    Settle();
    EXPECT_EQ(fill_colour(Icon()[1]), colour::kCritical);
    EXPECT_EQ(StringProperty("Status"), "NeedsAttention");
    // One status change since the clear: neither 42% nor 15% left Active, and only 4% did.
    EXPECT_EQ(Count("NewStatus"), 1);

    SetCharger(true);
    Settle();
    EXPECT_EQ(ToolTip().second, "4%, Charging, time unknown");
    std::vector<Picture> charging = Icon();
    EXPECT_EQ(fill_colour(charging[3]), colour::kNormal) << "no warning colour on the charger";
    // Counts the bolt's pixels among the 48 * 48 = 2304. The bound is loose on purpose of the
    // shape: it asks for a visible mark, not an exact drawing.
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
    // Fatal if it fails, because the lines below index the children up to 4.
    ASSERT_EQ(root.children.size(), 5u);
    EXPECT_EQ(root.props["children-display"], "submenu");
    EXPECT_EQ(root.children[0].props["label"], "Show");
    EXPECT_EQ(root.children[0].props["enabled"], "false") << "headless: no window to show";
    EXPECT_EQ(root.children[1].props["label"], "Settings");
    EXPECT_EQ(root.children[1].props.count("enabled"), 0u) << "enabled by default";
    EXPECT_EQ(root.children[2].props["label"], "History");
    EXPECT_EQ(root.children[2].props["enabled"], "false") << "a simulated battery keeps no history";
    EXPECT_EQ(root.children[3].props["type"], "separator");
    EXPECT_EQ(root.children[4].props["label"], "Quit");

    EXPECT_EQ(Current(), "Zelvora");
    // Clicks go by the item's id, not its place in the list: Settings is children[1] but has id 2.
    Click(2);
    // The result of the wait is not checked, since the comparison after it fails with the name of
    // the form actually showing.
    desktop->wait_for([&] { return Current() == "SettingsForm"; });
    EXPECT_EQ(Current(), "SettingsForm");

    // The settings screen has no Settings softkey: greyed out, and a host
    // that asks before showing the menu hears that the layout changed.
    sd_bus_message* m = desktop->call(item, kMenuPath, kMenu, "AboutToShow", "i", 0);
    // The call asked about item 0, the root. A true answer tells the host to fetch the layout
    // again, as Layout() does next.
    int changed = 0;
    ASSERT_TRUE(m && sd_bus_message_read(m, "b", &changed) >= 0);
    sd_bus_message_unref(m);
    EXPECT_TRUE(changed);
    EXPECT_EQ(Layout().children[1].props["enabled"], "false");
    // The click on a disabled item is still answered without error, which Click checks; only an id
    // the menu does not know, like 99 below, gets an error.
    Click(2);
    EXPECT_EQ(Current(), "SettingsForm") << "a greyed-out item does nothing";

    m = desktop->call(item, kMenuPath, kMenu, "Event", "isvu", 99, "clicked", "i", 0, 0u);
    EXPECT_TRUE(m && sd_bus_message_is_method_error(m, SD_BUS_ERROR_INVALID_ARGS)) << "an unknown item";
    sd_bus_message_unref(m);

    Click(4);
    EXPECT_TRUE(desktop->wait_for([&] { return !session->running(); }));
}

// With a history to show, the menu's History opens the history screen over
// the application's, which stays on its form.
TEST_F(Tray, TheMenusHistoryOpensTheHistoryScreen) {
    // Set before Start. This is what separates the test from the one above, where it is left unset
    // and History is greyed out.
    historyPicture = [this](std::int64_t seconds, int width, int height) {
        return osp::rt::history::history_picture(dir + "/state", seconds, 0, width, height);
    };
    Start(60);
    item = Item();
    EXPECT_EQ(Layout().children[2].props.count("enabled"), 0u) << "History enabled";
    EXPECT_EQ(Current(), "Zelvora");
    Click(osp::rt::TrayMenu::History);
    // Parses a fresh description at each call, so the wait sees the current state. value() gives
    // the empty string while the key is absent, where a plain lookup would not do.
    auto described = [&] { return nlohmann::json::parse(session->describe()); };
    ASSERT_TRUE(desktop->wait_for([&] { return described().value("overlay", "") == "history"; }))
        << session->describe();
    EXPECT_EQ(Current(), "Zelvora") << "the application's form stays beneath";
    Click(osp::rt::TrayMenu::History);  // open already: stays as it is
    Settle();
    EXPECT_EQ(described().value("range", ""), "24h") << session->describe();
}

TEST_F(Tray, AWatcherThatComesLaterGetsTheItem) {
    // Our own desktop has no watcher yet: a second one takes the name later.
    desktop.reset();
    // The callback runs the session while the desktop waits; both live on this thread, so a wait
    // that did not advance the session would never see it answer. The desktop is made before
    // Start, hence the test for a null session.
    desktop = std::make_unique<Desktop>([this] {
        if (session && session->running()) session->advance(5);
    });
    Start(50);
    Settle();
    // The session has started and settled by now, so the registration can only come from noticing
    // the watcher's arrival.
    desktop->serve_watcher();
    std::string name = Item();
    EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;
}

TEST_F(Tray, ALostBusIsSaidOnceAndTheItemComesBackWithIt) {
    Start(50);
    ASSERT_FALSE(Item().empty());
    // The old desktop is dropped before its bus goes away. The new one begins with empty lists, so
    // whatever they hold later came after the restart.
    desktop.reset();
    testing::internal::CaptureStderr();
    std::string why;
    ASSERT_TRUE(bus->restart(&why)) << why;  // the desktop restarts the session bus
    desktop = std::make_unique<Desktop>([this] {
        if (session && session->running()) session->advance(5);
    });
    ASSERT_TRUE(desktop->connected());
    desktop->serve_notifications();
    desktop->serve_watcher();
    // Back after a back-off of a second or so: registered again, and warning.
    const bool back = desktop->wait_for([&] { return !desktop->registered.empty(); });
    // A low level gives the session something to warn about, which shows that notifications work
    // over the new connection as well as the tray.
    SetLevel(15);
    const bool warned = desktop->wait_for([&] { return !desktop->notified.empty(); });
    std::string err = testing::internal::GetCapturedStderr();
    // Both waits keep their results until the capture has ended, so that a failure can print what
    // was written to stderr.
    ASSERT_TRUE(back) << err;
    EXPECT_TRUE(warned);
    EXPECT_TRUE(session->running());
    // Compared as a whole, so a line repeated for each attempt to reconnect would fail the test.
    EXPECT_EQ(err, "zelvora: the session bus connection broke (Connection reset by peer); tray icon and notifications "
                   "wait for it to come back\nzelvora: connected to the session bus again\n");
    item = desktop->registered.back();
    EXPECT_EQ(StringProperty("Id"), "zelvora");
    EXPECT_EQ(Layout().children.size(), 5u) << "the menu is back too";
}

TEST_F(Tray, CallsNamingItemsInBulkAreAnsweredWithinLimitsAndTheItemStays) {
    Start(50);
    item = Item();
    // 200,000 ids (0.8 MB): as many items in the reply would pass the bus's limits.
    std::vector<std::int32_t> ids(200000, osp::rt::TrayMenu::Show);
    // The list is Show throughout, except for one Quit at index 7 and the unknown ids 1000 to 1999
    // at indexes 100 to 1099. The reply must drop the repeats and leave out the unknown.
    ids[7] = osp::rt::TrayMenu::Quit;
    for (int i = 0; i < 1000; ++i) ids[100 + i] = 1000 + i;  // unknown
    sd_bus_message* call = nullptr;
    ASSERT_GE(
        sd_bus_message_new_method_call(desktop->bus(), &call, item.c_str(), kMenuPath, kMenu, "GetGroupProperties"), 0);
    // The length is given in bytes: 200,000 * 4 = 800,000.
    sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(std::int32_t));
    sd_bus_message_append(call, "as", 0);
    sd_bus_message* reply = desktop->call(call);
    sd_bus_message_unref(call);
    ASSERT_TRUE(reply && !sd_bus_message_is_method_error(reply, nullptr));
    std::vector<int> got;
    sd_bus_message_enter_container(reply, 'a', "(ia{sv})");
    while (sd_bus_message_enter_container(reply, 'r', "ia{sv}") > 0) {
        int id = 0;
        sd_bus_message_read(reply, "i", &id);
        // The properties are not needed, but the cursor must pass them before the struct can be
        // left.
        sd_bus_message_skip(reply, "a{sv}");
        sd_bus_message_exit_container(reply);
        got.push_back(id);
    }
    sd_bus_message_unref(reply);
    EXPECT_EQ(got, (std::vector<int>{osp::rt::TrayMenu::Show, osp::rt::TrayMenu::Quit})) << "each item once";

    // The unknown ones echoed back are capped too.
    ASSERT_GE(sd_bus_message_new_method_call(desktop->bus(), &call, item.c_str(), kMenuPath, kMenu, "AboutToShowGroup"),
              0);
    // The same ids again. This reply has two lists: items whose menus need an update, then ids
    // that were not found.
    sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(std::int32_t));
    reply = desktop->call(call);
    sd_bus_message_unref(call);
    ASSERT_TRUE(reply && !sd_bus_message_is_method_error(reply, nullptr));
    const void* data = nullptr;
    size_t updates = 0, unknown = 0;
    sd_bus_message_read_array(reply, 'i', &data, &updates);
    sd_bus_message_read_array(reply, 'i', &data, &unknown);
    sd_bus_message_unref(reply);
    // Both sizes are in bytes, so dividing by 4 gives the number of ids. The menu has five items,
    // which bounds the first list; the second must stop exactly at the cap, although 1000
    // different unknown ids were sent.
    EXPECT_LE(updates / 4, 5u);
    EXPECT_EQ(unknown / 4, osp::rt::TrayMenu::kMostEchoed);

    EXPECT_EQ(StringProperty("Id"), "zelvora") << "still on the bus";
}

TEST_F(Tray, RepliesWaitingToGoOutStopUsReadingMoreCalls) {
    Start(50);
    item = Item();
    // Calls for the 16 KB icon, sent and never read: a flooder.
    sd_bus* flooder = nullptr;
    // A connection of its own, so that its unread replies do not get in the way of the desktop's
    // calls.
    ASSERT_GE(sd_bus_open_user(&flooder), 0);
    for (int i = 0; i < 3000; ++i) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(flooder, &m, item.c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get");
        sd_bus_message_append(m, "ss", kItem, "IconPixmap");
        std::uint64_t cookie = 0;  // without one, sd-bus asks for no reply
        sd_bus_send(flooder, m, &cookie);
        sd_bus_message_unref(m);
    }
    ASSERT_GE(sd_bus_flush(flooder), 0);
    // Once the bus has handed us a socketful (some 200 calls), it is frozen:
    // it takes no reply beyond what our socket holds (made small: sd-bus
    // asks for megabytes as root).
    const int fd = sd_bus_get_fd(sessionBus->get());
    const int small = 64 * 1024;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    int waiting = 0;
    // Waits up to about 15 seconds for 30,000 unread bytes on the session's socket. The session is
    // not advanced meanwhile, so the calls pile up there instead of being answered.
    for (int i = 0; i < 15000 && (ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 30000); ++i) usleep(1000);
    ASSERT_GE(waiting, 30000) << "the bus did not hand the calls on";
    bus->freeze(true);
    // The highest queue length seen after any turn; the length at the end alone could miss a peak.
    std::uint64_t most = 0;
    for (int turn = 0; turn < 400; ++turn) {
        session->advance(2);
        most = std::max(most, sessionBus->queued());
    }
    // The bus must run again before the property is read below, since that call and its answer
    // pass through it.
    bus->freeze(false);
    EXPECT_LE(most, osp::rt::SessionBus::kMostQueued + 1) << "replies piled up unsent";
    // The lower bound keeps the test from passing merely because few calls arrived.
    EXPECT_GE(most, osp::rt::SessionBus::kMostQueued / 2) << "the flood never reached us";
    EXPECT_EQ(StringProperty("Id"), "zelvora") << "answering again once the replies went";
    sd_bus_close_unref(flooder);
}

TEST_F(Tray, RegistersOnlyANameItOwns) {
    // Another connection holds the name we would take.
    const std::string wanted = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // The item runs in this same process, so getpid() gives the number its name would carry. The
    // name has to be taken before Start, or the item would get it first.
    std::unique_ptr<Desktop> squatter = Another();
    ASSERT_TRUE(squatter->own(wanted));
    Start(50);
    item = Item();
    // Names that begin with a colon are the unique ones the bus itself gives to each connection,
    // so no other connection can hold this one.
    EXPECT_EQ(item.rfind(':', 0), 0u) << "registered " << item;
    EXPECT_EQ(StringProperty("Id"), "zelvora") << "our unique name reaches us";
}

// The item with a host of the test's own that records what the tray asked.
class TrayHost : public ::testing::Test, public osp::rt::ServiceHost {
protected:
    void SetUp() override {
        std::string why;
        bus = PrivateBus::start(&why);
        if (!bus) GTEST_SKIP() << why;
        // Each step of a desktop wait also runs the item's event loop for up to 5 ms, which lets
        // both ends of the bus work on one thread.
        desktop = std::make_unique<Desktop>([this] { loop.wait_and_dispatch(loop.now_ms() + 5); });
        desktop->serve_watcher();
        auto session = osp::rt::open_session_bus("zelvora", &why);
        ASSERT_TRUE(session) << why;
        osp::rt::TrayOptions options;
        options.program = "zelvora";
        item = std::make_unique<osp::rt::StatusNotifierItem>(session, options);
        // The item is started with this fixture as its host, so its requests land in the overrides
        // below.
        item->start(loop, *this);
        item->battery(osp::rt::power::simulated_summary(50, false));
    }
    void TearDown() override {
        // The item goes first, while the loop and host it was started with still exist, and the
        // bus last, after both of its users.
        item.reset();
        desktop.reset();
        bus.reset();
    }
    // Makes the item hide the window once it is registered, so one show_window call comes before
    // any click.
    bool start_hidden() const override { return true; }
    bool window_can_hide() const override { return true; }
    bool window_shown() const override { return shown; }
    // Counts calls in both directions, hiding as well as showing.
    void show_window(bool s) override {
        shown = s;
        ++shows;
    }
    bool can_open_settings() const override { return true; }
    void open_settings() override { ++settings; }
    void quit() override {}
    // Gives the latest registered name, or an empty string if none came before the wait gave up.
    std::string Registered() {
        desktop->wait_for([&] { return !desktop->registered.empty(); });
        return desktop->registered.empty() ? "" : desktop->registered.back();
    }

    // Declared before the item, so it is destroyed after it.
    osp::rt::EventLoop loop{std::make_unique<osp::rt::RealClock>()};
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<osp::rt::StatusNotifierItem> item;
    bool shown = true;
    int shows = 0, settings = 0;
};

TEST_F(TrayHost, AHiddenWindowComesBackWhenTheTrayGoes) {
    ASSERT_FALSE(Registered().empty());
    ASSERT_TRUE(desktop->wait_for([&] { return !shown; })) << "--tray hides once a tray has the icon";
    desktop->release("org.kde.StatusNotifierWatcher");  // the panel quits
    EXPECT_TRUE(desktop->wait_for([&] { return shown; })) << "no tray, no window";
}

TEST_F(TrayHost, AFloodOfClicksDoesWhatAPersonClickingCould) {
    const std::string name = Registered();
    ASSERT_FALSE(name.empty());
    // Lets the hiding at the start finish first, so that it is not counted among the clicks'
    // effects.
    desktop->wait_for([&] { return !shown; });
    const int before = shows, settingsBefore = settings;
    const std::int64_t start = monotonic_ms();
    struct Waiting {
        int left = 0;
    } waiting;
    std::vector<sd_bus_slot*> slots;
    // Runs while wait_for dispatches the desktop's bus. It does not look at the reply, so an error
    // counts as an answer too.
    auto done = [](sd_bus_message*, void* w, sd_bus_error*) {
        --static_cast<Waiting*>(w)->left;
        return 0;
    };
    for (int i = 0; i < 200; ++i) {
        sd_bus_slot* slot = nullptr;
        sd_bus_call_method_async(desktop->bus(), &slot, name.c_str(), kItemPath, kItem, "Activate", done, &waiting,
                                 "ii", 0, 0);
        slots.push_back(slot);
        sd_bus_call_method_async(desktop->bus(), &slot, name.c_str(), kMenuPath, kMenu, "Event", done, &waiting, "isvu",
                                 int(osp::rt::TrayMenu::Settings), "clicked", "i", 0, 0u);
        slots.push_back(slot);
        // Raising the count after sending is sound because the callbacks run only when the bus is
        // dispatched, in the wait below. The loop ends with 400 calls outstanding.
        waiting.left += 2;
    }
    ASSERT_TRUE(desktop->wait_for([&] { return waiting.left == 0; }));
    const std::int64_t took = monotonic_ms() - start;
    // Releasing a slot cancels a call still pending, so they are kept until every answer is in.
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    // A burst may pass at once and then one click per gap, so the allowance grows with the time
    // the flood really took. It applies to activations and Settings clicks separately.
    const int most = osp::rt::ClickRate::kBurst + int(took / osp::rt::ClickRate::kGapMs);
    EXPECT_GE(shows - before, 1);
    EXPECT_LE(shows - before, most) << "in " << took << " ms";
    EXPECT_GE(settings - settingsBefore, 1);
    EXPECT_LE(settings - settingsBefore, most) << "in " << took << " ms";
}

// The tooltip is the status output's line, time left and health included.
TEST(TrayToolTip, GivesTheLevelStateTimeLeftAndHealth) {
    // Made without a bus: the text and the count of drawings come from battery() alone.
    osp::rt::StatusNotifierItem item(nullptr, osp::rt::TrayOptions{});
    osp::rt::power::PowerSummary s = osp::rt::power::simulated_summary(60, false);
    // 125 minutes is 2 * 60 + 5, shown as 2h 05min; the minutes keep two digits.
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
    // The same field now counts towards a full battery, and with no whole hour the hours are left
    // out.
    s.minutesLeft = 40;
    item.battery(s);
    EXPECT_EQ(item.tooltip_text(), "60%, Charging, 40min until full, health 83%");
    s.state = osp::rt::power::PowerState::Full;
    s.level = 100;
    // With no estimate, a full battery shows no time at all, where a charging or discharging one
    // says "time unknown".
    s.minutesLeft.reset();
    item.battery(s);
    EXPECT_EQ(item.tooltip_text(), "100%, Full, health 83%");
}

}  // namespace
