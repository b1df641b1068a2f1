// SPDX-License-Identifier: MIT
// The tray item's D-Bus handlers (the StatusNotifierItem and its dbusmenu)
// on calls decoded from the input, over a peer-to-peer sd-bus connection of
// our own: every call is answered (a reply or an error), no answer passes
// the size a panel could ever need, and the connection stays up.
//
// Input: a sequence of calls. Each starts with a byte picking the method
// (its low bits) and whether its arguments follow the method's signature or
// a signature read from the input; then the arguments, each decoded from
// the bytes that follow (ints as 4 bytes, strings and arrays as a length
// byte and their items).
#include "FuzzCheck.h"

#include "loop/EventLoop.h"
#include "services/ServiceHost.h"
#include "services/bus/SessionBus.h"
#include "services/power/PowerTracker.h"
#include "services/tray/StatusNotifierItem.h"

#include <systemd/sd-bus.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Method {
    const char* path;
    const char* interface;
    const char* member;
    const char* signature;
};

constexpr const char* kItem = "/StatusNotifierItem";
constexpr const char* kMenu = "/MenuBar";
constexpr const char* kProps = "org.freedesktop.DBus.Properties";

const Method kMethods[] = {
    {kMenu, "com.canonical.dbusmenu", "GetLayout", "iias"},
    {kMenu, "com.canonical.dbusmenu", "GetGroupProperties", "aias"},
    {kMenu, "com.canonical.dbusmenu", "GetProperty", "is"},
    {kMenu, "com.canonical.dbusmenu", "Event", "isvu"},
    {kMenu, "com.canonical.dbusmenu", "EventGroup", "a(isvu)"},
    {kMenu, "com.canonical.dbusmenu", "AboutToShow", "i"},
    {kMenu, "com.canonical.dbusmenu", "AboutToShowGroup", "ai"},
    {kItem, "org.kde.StatusNotifierItem", "Activate", "ii"},
    {kItem, "org.kde.StatusNotifierItem", "SecondaryActivate", "ii"},
    {kItem, "org.kde.StatusNotifierItem", "ContextMenu", "ii"},
    {kItem, "org.kde.StatusNotifierItem", "Scroll", "is"},
    {kItem, kProps, "Get", "ss"},
    {kItem, kProps, "GetAll", "s"},
    {kMenu, kProps, "Get", "ss"},
    {kMenu, kProps, "GetAll", "s"},
    {kItem, "org.freedesktop.DBus.Introspectable", "Introspect", ""},
};
constexpr std::size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

// The names a panel asks for, so that short inputs reach the handlers.
const char* const kWords[] = {"org.kde.StatusNotifierItem",
                              "com.canonical.dbusmenu",
                              "IconPixmap",
                              "ToolTip",
                              "Status",
                              "Id",
                              "Menu",
                              "label",
                              "enabled",
                              "type",
                              "children-display",
                              "clicked",
                              "hovered",
                              "Version",
                              "vertical",
                              ""};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return std::int32_t(v);
    }
    // A known word (high bit clear) or raw bytes of the length given.
    std::string text() {
        const std::uint8_t n = byte();
        if (!(n & 0x80)) return kWords[n % kWordCount];
        std::string s;
        for (int i = 0; i < (n & 0x7F) && !empty(); ++i) s += char(byte());
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One complete type from signature at pos; false when it is not one.
bool append(sd_bus_message* m, const std::string& sig, std::size_t& pos, Input& in, int depth);

bool append_all(sd_bus_message* m, const std::string& sig, Input& in, int depth) {
    std::size_t pos = 0;
    while (pos < sig.size())
        if (!append(m, sig, pos, in, depth)) return false;
    return true;
}

// The end of the complete type starting at pos.
std::size_t type_end(const std::string& sig, std::size_t pos) {
    if (pos >= sig.size()) return std::string::npos;
    const char c = sig[pos];
    if (c == 'a') return type_end(sig, pos + 1);
    if (c == '(') {
        std::size_t p = pos + 1;
        while (p < sig.size() && sig[p] != ')') {
            p = type_end(sig, p);
            if (p == std::string::npos) return p;
        }
        return p < sig.size() ? p + 1 : std::string::npos;
    }
    return pos + 1;
}

bool append(sd_bus_message* m, const std::string& sig, std::size_t& pos, Input& in, int depth) {
    if (depth > 8) return false;
    const std::size_t end = type_end(sig, pos);
    if (end == std::string::npos) return false;
    const std::string type = sig.substr(pos, end - pos);
    pos = end;
    int r = 0;
    switch (type[0]) {
    case 'i': r = sd_bus_message_append(m, "i", in.int32()); break;
    case 'u': r = sd_bus_message_append(m, "u", std::uint32_t(in.int32())); break;
    case 'b': r = sd_bus_message_append(m, "b", int(in.byte() & 1)); break;
    case 'y': r = sd_bus_message_append(m, "y", in.byte()); break;
    case 's': r = sd_bus_message_append(m, "s", in.text().c_str()); break;
    case 'v': {
        static const char* const kVariants[] = {"i", "s", "b", "u", "ai", "(is)"};
        const std::string inner = kVariants[in.byte() % 6];
        r = sd_bus_message_open_container(m, 'v', inner.c_str());
        if (r >= 0 && !append_all(m, inner, in, depth + 1)) return false;
        if (r >= 0) r = sd_bus_message_close_container(m);
        break;
    }
    case 'a': {
        const std::string element = type.substr(1);
        // A length byte; the top values ask for many repeats of one item
        // (a flood of one id, as an attacker sends).
        const std::uint8_t n = in.byte();
        const int count = n < 0xF0 ? n % 32 : 256 * (n - 0xEF);
        r = sd_bus_message_open_container(m, 'a', element.c_str());
        if (r < 0) return false;
        if (n >= 0xF0 && element == "i") {
            std::vector<std::int32_t> ids(std::size_t(count), in.int32());
            r = sd_bus_message_append_array(m, 'i', ids.data(), ids.size() * sizeof(std::int32_t));
        } else {
            for (int i = 0; i < count && !in.empty(); ++i)
                if (!append_all(m, element, in, depth + 1)) return false;
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        break;
    }
    case '(': {
        // An empty struct is no D-Bus type (sd-bus would still send it).
        const std::string inner = type.substr(1, type.size() - 2);
        if (inner.empty()) return false;
        r = sd_bus_message_open_container(m, 'r', inner.c_str());
        if (r >= 0 && !append_all(m, inner, in, depth + 1)) return false;
        if (r >= 0) r = sd_bus_message_close_container(m);
        break;
    }
    default: return false;
    }
    return r >= 0;
}

struct Host : osp::rt::ServiceHost {
    bool start_hidden() const override { return false; }
    bool window_can_hide() const override { return true; }
    bool window_shown() const override { return shown; }
    void show_window(bool s) override { shown = s; }
    bool can_open_settings() const override { return settings; }
    void open_settings() override { settings = !settings; }
    void quit() override {}
    bool shown = true, settings = true;
};

// The item on one end of a socket pair, a panel of ours on the other.
struct Pair {
    Pair() {
        int fds[2];
        FUZZ_REQUIRE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0);
        sd_id128_t id;
        FUZZ_REQUIRE(sd_id128_randomize(&id) >= 0);
        sd_bus* server = nullptr;
        FUZZ_REQUIRE(sd_bus_new(&server) >= 0 && sd_bus_set_fd(server, fds[0], fds[0]) >= 0 &&
                     sd_bus_set_server(server, 1, id) >= 0 && sd_bus_set_anonymous(server, 1) >= 0 &&
                     sd_bus_start(server) >= 0);
        FUZZ_REQUIRE(sd_bus_new(&panel) >= 0 && sd_bus_set_fd(panel, fds[1], fds[1]) >= 0 &&
                     sd_bus_set_anonymous(panel, 1) >= 0 && sd_bus_start(panel) >= 0);
        // Both past the handshake before the item asks for its name.
        for (int i = 0; i < 1000 && (sd_bus_is_ready(server) <= 0 || sd_bus_is_ready(panel) <= 0); ++i) {
            sd_bus_process(server, nullptr);
            sd_bus_process(panel, nullptr);
        }
        FUZZ_REQUIRE(sd_bus_is_ready(server) > 0 && sd_bus_is_ready(panel) > 0);
        bus = osp::rt::SessionBus::adopt(server, "fuzz");
        osp::rt::TrayOptions options;
        options.program = "fuzz";
        item = std::make_unique<osp::rt::StatusNotifierItem>(bus, options);
        item->start(loop, host);
        item->battery(osp::rt::power::simulated_summary(42, false));
    }
    // Runs both ends until neither has anything left to do.
    void settle() {
        for (int i = 0; i < 100000; ++i) {
            const int a = sd_bus_process(bus->get(), nullptr);
            const int b = sd_bus_process(panel, nullptr);
            FUZZ_REQUIRE(a >= 0 && b >= 0);
            if (a == 0 && b == 0) return;
        }
        FUZZ_REQUIRE(!"the connection never settled");
    }

    osp::rt::EventLoop loop{std::make_unique<osp::rt::RealClock>()};
    Host host;
    sd_bus* panel = nullptr;
    std::shared_ptr<osp::rt::SessionBus> bus;
    std::unique_ptr<osp::rt::StatusNotifierItem> item;
};

struct Answers {
    int count = 0;
    std::size_t largest = 0;
};

// About the bytes an answer takes: each value 8, each byte of a byte array
// one.
std::size_t weight(sd_bus_message* m, int depth) {
    std::size_t n = 0;
    char type = 0;
    const char* contents = nullptr;
    while (depth < 64 && sd_bus_message_peek_type(m, &type, &contents) > 0) {
        if (type == 'a' && contents && std::string(contents) == "y") {
            const void* bytes = nullptr;
            size_t size = 0;
            if (sd_bus_message_read_array(m, 'y', &bytes, &size) < 0) break;
            n += size + 8;
        } else if (type == 'a' || type == 'r' || type == 'v' || type == 'e') {
            if (sd_bus_message_enter_container(m, type, contents) <= 0) break;
            n += 8 + weight(m, depth + 1);
            if (sd_bus_message_exit_container(m) < 0) break;
        } else {
            if (sd_bus_message_skip(m, nullptr) < 0) break;
            n += 8;
        }
    }
    return n;
}

int on_answer(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& a = *static_cast<Answers*>(userdata);
    ++a.count;
    if (!sd_bus_message_is_method_error(m, nullptr)) a.largest = std::max(a.largest, weight(m, 0));
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Pair* pair = new Pair();  // one connection for every input, as a panel keeps one
    Input in(data, size);
    Answers answers;
    std::vector<sd_bus_slot*> slots;
    while (!in.empty() && slots.size() < 64) {
        const std::uint8_t pick = in.byte();
        const Method& method = kMethods[pick % kMethodCount];
        std::string signature = method.signature;
        if (pick & 0x80) {  // a signature of the input's own
            signature.clear();
            // No dict entries: calls to the item never take one, and sd-bus
            // would send one outside an array, which the other end drops.
            static const char kTypes[] = "iusbyva()";
            for (std::uint8_t n = in.byte() % 8; n > 0; --n) signature += kTypes[in.byte() % (sizeof kTypes - 1)];
        }
        sd_bus_message* m = nullptr;
        FUZZ_REQUIRE(sd_bus_message_new_method_call(pair->panel, &m, nullptr, method.path, method.interface,
                                                    method.member) >= 0);
        sd_bus_slot* slot = nullptr;
        if (append_all(m, signature, in, 0) && sd_bus_call_async(pair->panel, &slot, m, on_answer, &answers, 0) >= 0)
            slots.push_back(slot);
        sd_bus_message_unref(m);
    }
    pair->settle();
    FUZZ_REQUIRE(answers.count == int(slots.size()));
    FUZZ_REQUIRE(answers.largest < 128 * 1024);  // the icon's four sizes are the most we ever send
    FUZZ_REQUIRE(pair->bus->alive());
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    return 0;
}
