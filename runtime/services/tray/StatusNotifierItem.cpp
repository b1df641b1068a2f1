// SPDX-License-Identifier: MIT
#include "services/tray/StatusNotifierItem.h"

#include "loop/EventLoop.h"
#include "services/ServiceHost.h"
#include "services/bus/Printable.h"
#include "services/bus/SessionBus.h"
#include "services/statusline/StatusLine.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace osp::rt {

namespace {
// Puts a battery icon with tooltip and menu on the session bus and keeps it in step with the
// readings. start() stores the host and loop, publish() adds the object and the menu and asks for
// a bus name, on_name() settles name_, and register_item() then calls the watcher, whose answer
// on_registered() passes to the host. Readings take a separate path: battery() stores picture,
// tooltip and status, and get() serves the stored values when asked. The slot members double as
// state, null meaning nothing pending or published, so withdraw() can undo publish() and a
// reconnect can run it again.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// org.kde.StatusNotifierItem-PID-1, the name the protocol asks for.
std::string item_name() {
    std::string name = "org.kde.StatusNotifierItem-";
    name += std::to_string(getpid());
    name += "-1";
    return name;
}

// Takes the slot by reference to null it: battery() tests object_ and on_watcher() tests
// nameCall_, and a second withdraw() finds nothing left to drop. Dropping the slot of a pending
// call also cancels its callback.
void unref(sd_bus_slot*& slot) {
    if (slot) sd_bus_slot_unref(slot);
    slot = nullptr;
}

// Writes an a(iiay) array of square pictures, the one size serving as both width and height. No
// pictures still gives a valid empty array, which the tooltip and the unused icon kinds rely on.
int append_pixmaps(sd_bus_message* m, const std::vector<std::pair<int, const std::vector<std::uint8_t>*>>& pics) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    for (const auto& [size, argb] : pics) {
        // The next line overwrites r, so without this check a failed open or an earlier picture's
        // error would be lost.
        if (r < 0) break;
        r = sd_bus_message_open_container(m, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(m, "ii", size, size);
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', argb->data(), argb->size());
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}
}  // namespace

// Touches no bus; that waits for start(). A reading that arrives before then is drawn and stored,
// but object_ is still null, so no signal goes out.
StatusNotifierItem::StatusNotifierItem(std::shared_ptr<SessionBus> bus, const TrayOptions& options)
    : bus_(std::move(bus)), options_(options) {}

StatusNotifierItem::~StatusNotifierItem() { stop(); }

void StatusNotifierItem::stop() {
    withdraw();
    // The listener captures this, so it has to be gone before the item is. A listener_ of 0 means
    // none is set, which lets stop() run by hand and again from the destructor.
    if (listener_ && bus_) bus_->remove_listener(listener_);
    listener_ = 0;
}

// Leaves the drawn pictures, tooltip and status in place, so a later publish() can serve them
// without a new reading. The empty name_ keeps register_item() from calling until a name is
// settled again.
void StatusNotifierItem::withdraw() {
    unref(registerCall_);
    unref(nameCall_);
    unref(watcherMatch_);
    unref(object_);
    menu_.withdraw();
    name_.clear();
}

const void* StatusNotifierItem::vtable() {
    // Static because sd-bus goes on using the table after it is added. The offsets are 0, so the
    // handlers get the item itself as userdata. Properties marked CONST may be cached by clients;
    // IconPixmap, ToolTip and Status follow the battery and are announced by the New signals
    // instead.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", get, 0, 0),
        SD_BUS_PROPERTY("WindowId", "i", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get, 0, 0),
        SD_BUS_PROPERTY("OverlayIconName", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionIconName", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AttentionMovieName", "s", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Menu", "o", get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("ContextMenu", "ii", "", context_menu, 0),
        SD_BUS_METHOD("Activate", "ii", "", activate, 0),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", secondary_activate, 0),
        SD_BUS_METHOD("Scroll", "is", "", scroll, 0),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
        SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// One getter for the whole table, told apart by name. What it appends must match the signature in
// vtable(), and the last line answers with a string, so a new property of another type needs its
// own branch above it.
int StatusNotifierItem::get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                            void* userdata, sd_bus_error*) {
    auto& self = *static_cast<StatusNotifierItem*>(userdata);
    const std::string p = property;
    if (p == "Category") return sd_bus_message_append(reply, "s", "Hardware");
    if (p == "Id") return sd_bus_message_append(reply, "s", self.options_.id.c_str());
    if (p == "Title") return sd_bus_message_append(reply, "s", self.options_.title.c_str());
    // status_ is empty until the first battery() call, and a tray may ask before that.
    if (p == "Status") return sd_bus_message_append(reply, "s", self.status_.empty() ? "Active" : self.status_.c_str());
    if (p == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
    if (p == "Menu") return sd_bus_message_append(reply, "o", TrayMenu::kPath);
    std::vector<std::pair<int, const std::vector<std::uint8_t>*>> pics;
    // Just IconPixmap fills the list, so the overlay and attention pixmaps reach append_pixmaps()
    // with nothing and come out as empty arrays.
    if (p == "IconPixmap")
        for (const Picture& pic : self.pictures_) pics.emplace_back(pic.size, &pic.argb);
    if (p == "ToolTip") {
        // The four fields in order are icon name, icon pictures, title and text; the first two are
        // left empty.
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = append_pixmaps(reply, {});
        if (r >= 0) r = sd_bus_message_append(reply, "ss", self.tipTitle_.c_str(), self.tipText_.c_str());
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    // The length test keeps size() - 6 from wrapping round on a short name. For "IconPixmap", 10
    // characters, the comparison starts at 4 and sees "Pixmap".
    if (p.size() > 6 && p.compare(p.size() - 6, 6, "Pixmap") == 0) return append_pixmaps(reply, pics);
    return sd_bus_message_append(reply, "s", "");  // the names: we draw our own icon
}

int StatusNotifierItem::activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<StatusNotifierItem*>(userdata);
    // The caller gets its reply whether or not the window moves; a click that is refused below is
    // no error to it.
    int r = sd_bus_reply_method_return(m, "");
    if (!self.host_ || !self.host_->window_can_hide()) return r;
    // Asked after window_can_hide(), so clicks that could do nothing use up none of the allowance.
    if (!self.activations_.take(self.loop_ ? self.loop_->now_ms() : 0)) return r;
    self.host_->show_window(!self.host_->window_shown());
    return r;
}

// A middle click: nothing of its own, as for most tray items.
int StatusNotifierItem::secondary_activate(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// Hosts show Menu themselves; one that asks us instead gets nothing drawn.
int StatusNotifierItem::context_menu(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

// The wheel does nothing here, but the empty reply spares the tray an unknown-method error.
int StatusNotifierItem::scroll(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

void StatusNotifierItem::start(EventLoop& loop, ServiceHost& host) {
    // Set before anything is published, since publish() dereferences both and no_tray() does
    // nothing without a host.
    host_ = &host;
    loop_ = &loop;
    if (!bus_) return;
    bus_->attach(loop);
    // A session bus that comes back gets the item again; one that went
    // took the tray with it.
    listener_ = bus_->on_change([this](bool up) {
        withdraw();
        if (up)
            publish();
        else
            no_tray();
    });
    // The listener handles later changes; this handles the state the bus is in now.
    if (bus_->alive())
        publish();
    else
        no_tray();
}

void StatusNotifierItem::publish() {
    sd_bus* bus = bus_->get();
    // Object and menu go up before the name request and the registration, because a tray may read
    // them as soon as it hears of the item. If either fails, no watcher is followed and no name
    // asked for.
    if (sd_bus_add_object_vtable(bus, &object_, kPath, kInterface, static_cast<const sd_bus_vtable*>(vtable()), this) <
            0 ||
        !menu_.publish(bus, *host_, *loop_)) {
        std::fprintf(stderr, "%s: cannot put the tray icon on the session bus\n", options_.program.c_str());
        no_tray();
        return;
    }
    // A watcher that comes later (a panel started or restarted) gets the
    // item too; one that goes leaves no tray to show the window from.
    sd_bus_add_match_async(bus, &watcherMatch_,
                           "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                           on_watcher, nullptr, this);
    const std::string wanted = item_name();
    // Normally on_name() carries on from here. If the request cannot even be sent, no callback
    // will come, so the connection's unique name is registered at once.
    if (sd_bus_request_name_async(bus, &nameCall_, wanted.c_str(), 0, on_name, this) < 0) {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        name_ = unique ? unique : "";
        register_item();
    }
}

// No tray holds the icon any more: a closed window could not be brought
// back, so closing ends again, and a hidden window comes back.
void StatusNotifierItem::no_tray() {
    if (!host_) return;
    host_->tray_holds_icon(false);
    if (host_->window_can_hide() && !host_->window_shown()) host_->show_window(true);
}

int StatusNotifierItem::on_name(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<StatusNotifierItem*>(userdata);
    // Cleared first: while nameCall_ is set, on_watcher() leaves the registering to this callback.
    unref(self.nameCall_);
    // Only a name we own is ours to register: "exists" or "queued" means
    // another connection answers to it.
    std::uint32_t result = 0;
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "u", &result) >= 0 &&
        (result == 1 || result == 4)) {  // primary owner, already the owner
        self.name_ = item_name();
    } else {
        // A refused, queued or failed request falls back to the unique name, of the form ":1.42".
        // Should that be missing too, name_ stays empty and register_item() does nothing.
        const char* unique = nullptr;
        sd_bus_get_unique_name(self.bus_->get(), &unique);
        self.name_ = unique ? unique : "";
    }
    self.register_item();
    return 0;
}

// Reached from publish(), on_name() and on_watcher(), so a call may still be pending; dropping it
// first means one answer at most reaches on_registered().
void StatusNotifierItem::register_item() {
    if (!bus_->alive() || name_.empty()) return;
    unref(registerCall_);
    sd_bus_call_method_async(bus_->get(), &registerCall_, kWatcher, kWatcherPath, kWatcher,
                             "RegisterStatusNotifierItem", on_registered, this, "s", name_.c_str());
}

int StatusNotifierItem::on_registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<StatusNotifierItem*>(userdata);
    unref(self.registerCall_);
    if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
        // told_ is not reset, so the message is printed once per item however often registration
        // fails.
        if (!self.told_)
            std::fprintf(stderr, "%s: no StatusNotifierWatcher on the session bus (%s); no tray icon until one comes\n",
                         self.options_.program.c_str(), printable(e->message ? e->message : e->name).c_str());
        self.told_ = true;
        // A start in the tray waits for its window until now.
        self.no_tray();
        return 0;
    }
    if (self.host_) self.host_->tray_holds_icon(true);
    // Started in the tray: the window goes once a tray has the icon to show
    // it again (never without one), and only the first time.
    if (!self.hidOnce_ && self.host_ && self.host_->start_hidden() && self.host_->window_can_hide())
        self.host_->show_window(false);
    // Set on the first success even if nothing was hidden, so a panel that restarts later does not
    // take away a window in use. The error path returns before this and leaves the hiding still to
    // come.
    self.hidOnce_ = true;
    return 0;
}

int StatusNotifierItem::on_watcher(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<StatusNotifierItem*>(userdata);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !after) return 0;
    // The new owner is an empty string when the name was given up. A direct hand-over from one
    // watcher to another has a new owner, so it registers again.
    if (*after) {
        // With the name request still open, name_ is not settled; on_name() will register when it
        // is.
        if (!self.nameCall_) self.register_item();
    } else {
        self.no_tray();
    }
    return 0;
}

// Reads key_, so battery() has to store the new key before it asks. The result is not empty, which
// lets an empty status_ stand for "no reading yet".
std::string StatusNotifierItem::status() const { return key_.warning == 2 ? "NeedsAttention" : "Active"; }

void StatusNotifierItem::draw_icon() {
    pictures_.clear();
    for (int size : kSizes) {
        Pixmap p = draw_battery_icon(key_, size);
        Picture pic;
        pic.size = size;
        pic.argb.reserve(p.pixels.size() * 4);
        // Shifting from the top byte down gives network order on any machine: 0xFF102030 becomes
        // FF, 10, 20, 30.
        for (std::uint32_t v : p.pixels)
            for (int shift : {24, 16, 8, 0}) pic.argb.push_back(std::uint8_t(v >> shift));
        pictures_.push_back(std::move(pic));
    }
    // Counts redraws, not pictures: one call makes four sizes and adds one.
    ++iconDraws_;
}

// Picture, tooltip and status are each compared with what is stored, so a reading may change the
// text without a redraw. Signals need a published object on a live bus; otherwise the values are
// just stored for get().
void StatusNotifierItem::battery(const power::PowerSummary& state) {
    const bool live = object_ && bus_ && bus_->alive();
    BatteryIconKey key = battery_icon_key(state, options_.low, options_.critical);
    // The first picture is announced by the registration itself.
    if (!drawn_ || key != key_) {
        // Noted before drawn_ is set, or the first picture would be announced as a change.
        const bool first = !drawn_;
        key_ = key;
        drawn_ = true;
        draw_icon();
        if (live && !first) sd_bus_emit_signal(bus_->get(), kPath, kInterface, "NewIcon", "");
    }
    // The status output's own line: "60%, Discharging, 4h 17min remaining".
    std::string title = options_.title;
    // The level is held to 0 to 100 for the text, so a reading of 104 is shown as 100.
    std::string text = state.present ? statusline::battery_line("", std::clamp(state.level, 0, 100), state.state,
                                                                state.minutesLeft, state.healthPercent)
                                     : "No battery reading";
    for (const power::DeviceSummary& d : state.devices) text += "\n" + statusline::device_words(d);
    if (title != tipTitle_ || text != tipText_) {
        const bool first = tipTitle_.empty();
        tipTitle_ = std::move(title);
        tipText_ = std::move(text);
        if (live && !first) sd_bus_emit_signal(bus_->get(), kPath, kInterface, "NewToolTip", "");
    }
    if (std::string s = status(); s != status_) {
        const bool first = status_.empty();
        status_ = s;
        if (live && !first) sd_bus_emit_signal(bus_->get(), kPath, kInterface, "NewStatus", "s", status_.c_str());
    }
}

// Hands the item out as a plain Service. A null bus is allowed: start() then returns before using
// it and the item stays off the bus.
std::unique_ptr<Service> make_tray_icon(std::shared_ptr<SessionBus> bus, const TrayOptions& options) {
    return std::make_unique<StatusNotifierItem>(std::move(bus), options);
}

}  // namespace osp::rt
