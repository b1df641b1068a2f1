// SPDX-License-Identifier: MIT
#include "services/tray/TrayMenu.h"
#include "base/Translate.h"

#include "loop/EventLoop.h"
#include "services/ServiceHost.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <vector>

namespace osp::rt {

namespace {
// The root's children, in the order shown; a new item goes here, in label()
// and in activate().
constexpr int kItems[] = {TrayMenu::Show, TrayMenu::Settings, TrayMenu::History, TrayMenu::Separator, TrayMenu::Quit};

// The gate for ids that come from the bus: the handlers check it before they act on an item. Root
// is tested apart because kItems lists just its children.
bool known(int id) {
    if (id == TrayMenu::Root) return true;
    for (int item : kItems)
        if (item == id) return true;
    return false;
}

// Index for per-item arrays. The highest id in kItems is 5, so ids 0 to 5 map to themselves and
// anything else, such as 9 or -1, shares slot 6. Arrays are sized slot_of(-1) + 1, here 7, and
// grow by themselves when an item with a higher id joins kItems.
std::size_t slot_of(int id) {
    std::size_t n = 0;
    for (int item : kItems) n = std::max(n, std::size_t(item));
    return id >= 0 && std::size_t(id) <= n ? std::size_t(id) : n + 1;
}

// Null for Root and Separator, which have no label; get_property() uses that to refuse the
// request. With shown left out, the call is good for that test but not for the text.
const char* label(int id, bool shown = false) {
    switch (id) {
    case TrayMenu::Show: return shown ? tr("Hide") : tr("Show");
    case TrayMenu::Settings: return tr("Settings");
    case TrayMenu::History: return tr("History");
    case TrayMenu::Quit: return tr("Quit");
    default: return nullptr;
    }
}

// The result is a negative error number, so a handler can return it directly and sd-bus sends the
// filled-in error to the caller.
int no_such_item(sd_bus_error* error, int id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
}
}  // namespace

TrayMenu::~TrayMenu() { withdraw(); }

// host_, loop_ and revision_ stay. A refresh() after this still updates the states but sends no
// signal, and the revision goes on rising after a new publish() rather than starting over.
void TrayMenu::withdraw() {
    if (slot_) sd_bus_slot_unref(slot_);
    slot_ = nullptr;
    bus_ = nullptr;
}

// For ids 1, 1, 9, 4, 9 it returns 1, 4 and puts a single 9 in unknown. The result holds at most
// the six known ids, whatever the length of the request.
std::vector<int> TrayMenu::merge(const int* ids, std::size_t n, std::vector<int>* unknown) {
    std::vector<int> out;
    std::vector<bool> seen(slot_of(-1) + 1, false);
    for (std::size_t i = 0; i < n; ++i) {
        const int id = ids[i];
        if (!known(id)) {
            // The size is tested before the search, so a long list of unknown ids is compared with
            // a handful of entries at most.
            if (unknown && unknown->size() < kMostEchoed &&
                std::find(unknown->begin(), unknown->end(), id) == unknown->end())
                unknown->push_back(id);
        } else if (!seen[slot_of(id)]) {
            seen[slot_of(id)] = true;
            out.push_back(id);
        }
    }
    return out;
}

// Answers from the flags of the last publish() or refresh(), without asking the host. Root,
// Separator and Quit have no flag and count as enabled.
bool TrayMenu::enabled(int id) const {
    if (id == Show) return showEnabled_;
    if (id == Settings) return settingsEnabled_;
    if (id == History) return historyEnabled_;
    return true;
}

// Writes just what differs from the protocol's defaults: "enabled" appears when false, and a
// missing one means true. Root and Separator are handled first because label() has nothing for
// them.
int TrayMenu::append_properties(sd_bus_message* m, int id) const {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if (id == Root) {
        r = sd_bus_message_append(m, "{sv}", "children-display", "s", "submenu");
    } else if (id == Separator) {
        r = sd_bus_message_append(m, "{sv}", "type", "s", "separator");
    } else {
        r = sd_bus_message_append(m, "{sv}", "label", "s", label(id, shown_));
        if (r >= 0 && !enabled(id)) r = sd_bus_message_append(m, "{sv}", "enabled", "b", 0);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

// (ia{sv}av): the item, its properties, and its children to depth (-1: all).
int TrayMenu::append_item(sd_bus_message* m, int id, int depth) const {
    // The array of children is opened and closed even when it stays empty, since the signature
    // requires it. Just Root has children, so the recursion goes one level down.
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = append_properties(m, id);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (r >= 0 && id == Root && depth != 0)
        for (int child : kItems) {
            r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            // With depth 1, Root writes its five children and each gets depth 0. With depth 0 it
            // writes none. A negative depth is passed on as -1, meaning no limit.
            if (r >= 0) r = append_item(m, child, depth < 0 ? -1 : depth - 1);
            if (r >= 0) r = sd_bus_message_close_container(m);
            if (r < 0) break;
        }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// The list of property names in the call is not read; the reply carries the properties
// append_properties() writes.
int TrayMenu::get_layout(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    int parent = 0, depth = -1;
    int r = sd_bus_message_read(call, "ii", &parent, &depth);
    if (r < 0) return r;
    if (!known(parent)) return no_such_item(error, parent);
    // Done before the reply is built, so that the revision and the items in it belong together. If
    // something changed, LayoutUpdated goes out ahead of the reply.
    self.refresh();
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "u", self.revision_);
    if (r >= 0) r = self.append_item(reply, parent, depth);
    // A null bus means the one the message belongs to. The unref below drops our own reference,
    // sent or not, and accepts null if the reply was never made.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int TrayMenu::get_group_properties(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    const int* ids = nullptr;
    size_t size = 0;
    // ids points into the call message, so it is not ours to free and lasts as long as the call.
    // size is in bytes: 12 bytes are 3 ids.
    int r = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
    if (r < 0) return r;
    // Unknown ids are left out without an error. A list of nothing but unknown ids gives an empty
    // reply, not the whole menu, because the test below looks at size and not at wanted.
    std::vector<int> wanted = merge(ids, size / sizeof(int), nullptr);
    // An empty list asks for every item.
    if (size == 0) {
        wanted = {Root};
        wanted.insert(wanted.end(), std::begin(kItems), std::end(kItems));
    }
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int id : wanted) {
        // Keeps an error from opening the reply or from the last item, which the next line would
        // overwrite.
        if (r < 0) break;
        r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append(reply, "i", id);
        if (r >= 0) r = self.append_properties(reply, id);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int TrayMenu::get_property(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    int id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &name);
    if (r < 0) return r;
    if (!known(id)) return no_such_item(error, id);
    const std::string n = name;
    if (n == "label" && label(id)) return sd_bus_reply_method_return(call, "v", "s", label(id, self.shown_));
    // Answered for any known id, true included, although the layout mentions "enabled" only when
    // it is false.
    if (n == "enabled") return sd_bus_reply_method_return(call, "v", "b", int(self.enabled(id)));
    if (n == "type" && id == Separator) return sd_bus_reply_method_return(call, "v", "s", "separator");
    if (n == "children-display" && id == Root) return sd_bus_reply_method_return(call, "v", "s", "submenu");
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "item %d has no property %s", id, name);
}

// Events other than "clicked", such as hovering, get the empty reply and nothing more. The event's
// data and timestamp are not read.
int TrayMenu::event(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    int id = 0;
    const char* type = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &type);
    if (r < 0) return r;
    if (!known(id)) return no_such_item(error, id);
    // Reply first: what the click does may end us.
    r = sd_bus_reply_method_return(call, "");
    if (std::string(type) == "clicked") self.activate(id);
    return r;
}

// Works in three steps: read the whole call, reply with the unknown ids, then act on the clicks. A
// malformed entry ends the call before any click has taken effect.
int TrayMenu::event_group(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    std::vector<int> clicked, unknown;
    std::vector<bool> seen(slot_of(-1) + 1, false);
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    // Entering returns 1 for an entry, 0 at the end of the array and a negative number on error,
    // so r is 0 after a full read and the check below the loop catches the rest.
    while (r >= 0 && (r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        int id = 0;
        const char* type = nullptr;
        r = sd_bus_message_read(call, "is", &id, &type);
        // The data and timestamp are unused but have to be passed over: sd-bus refuses to leave a
        // container with unread fields.
        if (r >= 0) r = sd_bus_message_skip(call, "vu");
        if (r >= 0) r = sd_bus_message_exit_container(call);
        if (r < 0) break;
        if (!known(id)) {
            // Twenty unknown entries bring back the first 16. Repeats are kept here, unlike in
            // merge().
            if (unknown.size() < kMostEchoed) unknown.push_back(id);
        } else if (std::string(type) == "clicked" && !seen[slot_of(id)]) {
            seen[slot_of(id)] = true;  // one click per item, however many the call holds
            clicked.push_back(id);
        }
    }
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    // After the reply, for the reason given in event(). Clicks run in the order their items first
    // came up.
    for (int id : clicked) self.activate(id);
    return r;
}

int TrayMenu::about_to_show(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    int id = 0;
    int r = sd_bus_message_read(call, "i", &id);
    if (r < 0) return r;
    if (!known(id)) return no_such_item(error, id);
    // True tells the host to fetch the layout again before it shows the menu.
    return sd_bus_reply_method_return(call, "b", int(self.refresh()));
}

int TrayMenu::about_to_show_group(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<TrayMenu*>(userdata);
    const int* ids = nullptr;
    size_t size = 0;
    int r = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
    if (r < 0) return r;
    std::vector<int> unknown;
    // One refresh serves the whole list, since the states belong to the menu and not to single
    // items.
    const bool changed = self.refresh();
    std::vector<int> updates = merge(ids, size / sizeof(int), &unknown);
    // With no change no item needs an update. With one, every known id asked about is reported,
    // not just the item that changed. Unknown ids are returned either way.
    if (!changed) updates.clear();
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', updates.data(), updates.size() * sizeof(int));
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

namespace {
// Needs no userdata, as the answers are fixed. The last line is an empty string array, so a new
// property of another type needs its own branch before it.
int property_get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string p = property;
    if (p == "Version") return sd_bus_message_append(reply, "u", 3u);
    if (p == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
    if (p == "Status") return sd_bus_message_append(reply, "s", "normal");
    return sd_bus_message_append(reply, "as", 0);  // IconThemePath
}
}  // namespace

const void* TrayMenu::vtable() {
    // Static because sd-bus keeps using it after publish(). Each signature has to agree with its
    // handler, which reads the arguments in that order and appends the reply by hand.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", get_layout, 0),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", get_group_properties, 0),
        SD_BUS_METHOD("GetProperty", "is", "v", get_property, 0),
        SD_BUS_METHOD("Event", "isvu", "", event, 0),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", event_group, 0),
        SD_BUS_METHOD("AboutToShow", "i", "b", about_to_show, 0),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", about_to_show_group, 0),
        SD_BUS_PROPERTY("Version", "u", property_get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("TextDirection", "s", property_get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Status", "s", property_get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconThemePath", "as", property_get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// Takes over the host's states without raising the revision, so the first refresh() reports just
// what changed since. The bus, host and loop are kept as plain pointers: they must outlive their
// use here, and the owner calls withdraw() when the bus goes.
bool TrayMenu::publish(sd_bus* bus, ServiceHost& host, const EventLoop& loop) {
    // Drops the slot of an earlier publish(), which would otherwise be overwritten and lost.
    withdraw();
    bus_ = bus;
    host_ = &host;
    loop_ = &loop;
    showEnabled_ = host.window_can_hide();
    // A window that cannot hide counts as not shown, so its greyed item reads Show rather than
    // Hide.
    shown_ = showEnabled_ && host.window_shown();
    settingsEnabled_ = host.can_open_settings();
    historyEnabled_ = host.can_show_history();
    return sd_bus_add_object_vtable(bus, &slot_, kPath, kInterface, static_cast<const sd_bus_vtable*>(vtable()),
                                    this) >= 0;
}

bool TrayMenu::refresh() {
    if (!host_) return false;
    const bool show = host_->window_can_hide(), settings = host_->can_open_settings();
    const bool history = host_->can_show_history();
    const bool shown = show && host_->window_shown();
    if (show == showEnabled_ && settings == settingsEnabled_ && history == historyEnabled_ && shown == shown_)
        return false;
    showEnabled_ = show;
    settingsEnabled_ = settings;
    historyEnabled_ = history;
    shown_ = shown;
    // Raised before the signal, so LayoutUpdated names the revision that GetLayout will return.
    // The 0 after it is Root: the whole menu is to be read again.
    ++revision_;
    if (bus_) sd_bus_emit_signal(bus_, kPath, kInterface, "LayoutUpdated", "ui", revision_, 0);
    return true;
}

void TrayMenu::activate(int id) {
    // Tested before the click rate, so clicks on a greyed item use up none of its allowance.
    if (!host_ || !known(id) || !enabled(id)) return;
    // Grows the list from empty to 7 on the first click; later calls change nothing and keep the
    // counts.
    clicks_.resize(slot_of(-1) + 1);
    // Items have separate allowances: of five clicks on Show within 100 ms four count and the
    // fifth is dropped, while Quit still answers.
    if (!clicks_[slot_of(id)].take(loop_ ? loop_->now_ms() : 0)) return;
    switch (id) {
    case Show:
        // Show or Hide, as its label says now.
        refresh();
        // The refresh just before makes shown_ current, as the window may have been shown or
        // hidden by other means since the menu was drawn.
        host_->show_window(!shown_);
        // Picks up the window's new state, so hosts are told when the label has turned from Show
        // to Hide or back.
        refresh();
        break;
    case Settings: host_->open_settings(); break;
    case History: host_->show_history(); break;
    case Quit: host_->quit(); break;
    // Root and Separator pass the checks above as known and enabled, and end here without effect.
    default: break;
    }
}

}  // namespace osp::rt
