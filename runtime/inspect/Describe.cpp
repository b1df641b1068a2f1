// SPDX-License-Identifier: MIT
#include "inspect/Describe.h"

#include "base/Json.h"
#include "controls/CheckButton.h"
#include "controls/CustomList.h"
#include "controls/Form.h"

#include <cstdio>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {

// Builds the JSON by appending to a single buffer, so the order of the calls is the order of the
// text. describe_screen writes the run state, battery, forms and timers, and hands its buffer to
// describe_form for each form under the frame. Controls write into a Description instead, whose
// list and button texts are then spliced into the form's entry. Values that are not known come out
// as null, or their key is left out.
void describe_form(Json& j, const FormImpl& f) {
    j.raw("{").key("name", true).str16(f.name).key("title").str16(f.title).key("client").rect(f.client());
    j.key("softkeys").raw("[");
    bool first = true;
    for (int i = 0; i < SOFTKEY_COUNT; ++i) {
        // Absent softkeys leave no gap: with only index 1 set, the array holds one text, and its
        // position does not tell the index.
        if (!f.has_softkey(i)) continue;
        if (!first) j.raw(", ");
        first = false;
        j.str16(f.softkeys[i].text);
    }
    j.raw("]").key("picture");
    if (f.drawn && !f.lastPicture.empty())
        j.str(f.lastPicture);
    else
        j.raw("null");

    // Each control writes its own entry.
    Description d;
    for (Control* c : f.children) Access::impl(*c)->describe(d);
    j.key("lists").raw("[").raw(d.lists.out.c_str()).raw("]");
    j.key("buttons").raw("[").raw(d.buttons.out.c_str()).raw("]}");
}

}  // namespace

std::string describe_screen(const ScreenState& rt) {
    Json j;
    const std::int64_t now = rt.now;
    j.raw("{").key("time", true).num(now).key("running").boolean(rt.running).key("current");
    if (const Form* cur = rt.current)
        j.str16(Access::impl(*cur)->name);
    else
        j.raw("null");

    const BatterySnapshot& b = rt.battery;
    j.key("battery").raw("{").key("level", true);
    if (b.levelOk)
        j.num(b.level);
    else
        j.raw("null");
    j.key("charging");
    if (b.chargingOk)
        j.boolean(b.charging);
    else
        j.raw("null");
    j.key("simulated").boolean(rt.simulated);
    j.raw("}");

    j.key("forms").raw("[");
    bool first = true;
    if (rt.frame) {
        for (Control* c : Access::impl_as<FrameImpl>(*rt.frame)->children) {
            const ControlImpl* ci = Access::impl(*c);
            // The comma is decided after this test, so a skipped child leaves no stray separator;
            // the cast below relies on the test too.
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
        // Written as time left: at now 1000 a deadline of 1500 gives 500, and one already past
        // gives a negative number.
        j.num(deadline - now);
    }
    j.raw("]");
    // Only while a system notice is on the screen.
    if (!rt.notice.empty()) j.key("notice").str(rt.notice);
    // Only while the platform's own screen is over the application's.
    if (!rt.overlay.empty()) j.key("overlay").str(rt.overlay).key("range").str(rt.overlayRange);
    const ScreenState::OverlayHealth& h = rt.overlayHealth;
    if (!rt.overlay.empty() && !h.line.empty()) {
        auto fixed = [](double v) {
            char text[32];
            // Two decimals, so 1.5 becomes 1.50; it goes in through raw and stays unquoted.
            std::snprintf(text, sizeof text, "%.2f", v);
            return std::string(text);
        };
        j.key("health").raw("{").str("line").raw(": ").str(h.line);
        if (h.today) j.key("today").raw(fixed(*h.today).c_str());
        if (h.perMonth) j.key("per_month").raw(fixed(*h.perMonth).c_str());
        if (h.cycles) j.key("cycles").num(*h.cycles);
        j.raw("}");
    }
    j.raw("}");
    return j.out;
}

}  // namespace osp::rt
