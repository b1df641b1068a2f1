#include "inspect/Describe.h"

#include "controls/Impl.h"

#include <cstdio>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {

class Json {
public:
    Json& raw(const char* s) { out += s; return *this; }
    Json& num(long long v) { out += std::to_string(v); return *this; }
    Json& boolean(bool b) { out += b ? "true" : "false"; return *this; }
    Json& str(const std::string& s) {
        out += '"';
        for (unsigned char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
            }
        }
        out += '"';
        return *this;
    }
    Json& str16(const std::u16string& s) { return str(Osp::Base::String::FromUnits(s).ToUtf8()); }
    Json& key(const char* k, bool first = false) {
        if (!first) out += ", ";
        str(k);
        out += ": ";
        return *this;
    }
    Json& rect(const Rect& r) {
        out += '[';
        num(r.x).raw(", ").num(r.y).raw(", ").num(r.w).raw(", ").num(r.h);
        out += ']';
        return *this;
    }
    std::string out;
};

void describe_form(Json& j, const FormImpl& f) {
    j.raw("{").key("name", true).str16(f.name).key("title").str16(f.title).key("client").rect(f.client());
    j.key("softkeys").raw("[");
    bool first = true;
    for (int i = 0; i < SOFTKEY_COUNT; ++i) {
        if (!f.has_softkey(i)) continue;
        if (!first) j.raw(", ");
        first = false;
        j.str16(f.softkeys[i].text);
    }
    j.raw("]").key("picture");
    if (f.drawn && !f.lastPicture.empty()) j.str(f.lastPicture);
    else j.raw("null");

    j.key("lists").raw("[");
    first = true;
    for (Control* c : f.children) {
        const ControlImpl* ci = Access::impl(*c);
        if (ci->kind != Kind::List) continue;
        const auto* li = static_cast<const ListImpl*>(ci);
        if (!first) j.raw(", ");
        first = false;
        j.raw("{").key("bounds", true).rect(li->bounds).key("scroll").num(li->scroll).key("items").raw("[");
        for (std::size_t i = 0; i < li->items.size(); ++i) {
            if (i) j.raw(", ");
            j.raw("{").key("id", true).num(li->items[i].id).key("texts").raw("[");
            const auto& texts = Access::impl(*li->items[i].item)->texts;
            for (std::size_t t = 0; t < texts.size(); ++t) {
                if (t) j.raw(", ");
                j.str16(texts[t].second);
            }
            j.raw("]}");
        }
        j.raw("]}");
    }
    j.raw("]").key("buttons").raw("[");
    first = true;
    for (Control* c : f.children) {
        const ControlImpl* ci = Access::impl(*c);
        if (ci->kind != Kind::CheckButton) continue;
        const auto* bi = static_cast<const CheckButtonImpl*>(ci);
        if (!first) j.raw(", ");
        first = false;
        j.raw("{").key("text", true).str16(bi->text).key("selected").boolean(bi->selected).key("bounds").rect(bi->bounds).raw("}");
    }
    j.raw("]}");
}

} // namespace

std::string describe_screen(const ScreenState& rt) {
    Json j;
    const std::int64_t now = rt.now;
    j.raw("{").key("time", true).num(now).key("running").boolean(rt.running).key("current");
    if (const Form* cur = rt.current) j.str16(Access::impl(*cur)->name);
    else j.raw("null");

    const BatterySnapshot& b = rt.battery;
    j.key("battery").raw("{").key("level", true);
    if (b.levelOk) j.num(b.level);
    else j.raw("null");
    j.key("charging");
    if (b.chargingOk) j.boolean(b.charging);
    else j.raw("null");
    j.key("simulated").boolean(rt.simulated);
    j.raw("}");

    j.key("forms").raw("[");
    bool first = true;
    if (rt.frame) {
        for (Control* c : Access::impl_as<FrameImpl>(*rt.frame)->children) {
            const ControlImpl* ci = Access::impl(*c);
            if (ci->kind != Kind::Form) continue;
            if (!first) j.raw(", ");
            first = false;
            describe_form(j, *static_cast<const FormImpl*>(ci));
        }
    }
    j.raw("]").key("timers").raw("[");
    first = true;
    for (std::int64_t deadline : rt.timers) {
        if (!first) j.raw(", ");
        first = false;
        j.num(deadline - now);
    }
    j.raw("]");
    // Only while a system notice is on the screen.
    if (!rt.notice.empty()) j.key("notice").str(rt.notice);
    j.raw("}");
    return j.out;
}

} // namespace osp::rt
