// SPDX-License-Identifier: MIT
#include "controls/Composer.h"

#include "base/Utf16.h"
#include "controls/Layout.h"
#include "draw/Text.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int t, int n) {
    auto ch = [&](int s) {
        int x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
        return std::uint32_t(x + (y - x) * t / std::max(1, n)) << s;
    };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

}  // namespace

Composer::Composer() : surface_(Pixmap(layout::kScreenWidth, layout::kScreenHeight, 0xFF000000u)) {}

void Composer::draw_also_at(double scale) {
    // Beyond this a display letterboxes rather than draw larger.
    constexpr double kMost = 4;
    if (!(scale > 0 && scale <= kMost) || scale == 1) scale = 1;
    if (scale == surface_.scale()) return;
    surface_.draw_also_at(scale);
    // Nothing of the frame before is on the new copy: the next one is drawn whole.
    screen_touched();
    barGone_ = true;
}

Rect Composer::screen_rect_of(const Control& c) const {
    const ControlImpl* ci = Access::impl(c);
    if (ci->kind == Kind::Form || ci->kind == Kind::Frame) return layout::screen();
    Rect r = ci->bounds;
    if (ci->parent && Access::impl(*ci->parent)->kind == Kind::Form) {
        Rect client = Access::impl_as<FormImpl>(*ci->parent)->client();
        r.x += client.x;
        r.y += client.y;
    }
    return r;
}

Control* Composer::child_at(Form& form, int x, int y) {
    auto* fi = Access::impl_as<FormImpl>(form);
    Rect client = fi->client();
    if (!client.contains(x, y)) return nullptr;
    for (auto it = fi->children.rbegin(); it != fi->children.rend(); ++it) {
        ControlImpl* ci = Access::impl(**it);
        Rect r{ci->bounds.x + client.x, ci->bounds.y + client.y, ci->bounds.w, ci->bounds.h};
        if (ci->visible && r.intersect(client).contains(x, y)) return *it;
    }
    return nullptr;
}

// The clock and battery strip; it covers its rows whole.
namespace {
const TextStyle kIndicatorText{18, 0xFFE8ECF0};
constexpr int kClockX = 12, kClockBoxW = 200;
}  // namespace

// The strip where part lies: both texts are drawn clipped to it, since the
// battery's text may reach into the clock's box.
void Composer::draw_indicator(const Rect& part) {
    const Rect strip{0, 0, layout::kScreenWidth, layout::kIndicatorHeight};
    const Rect clip = part.intersect(strip);
    surface_.fill(clip, Theme::kIndicatorBg, layout::screen());
    surface_.text({kClockX, 0, kClockBoxW, strip.h}, indicatorLeft, kIndicatorText, Align::Left, clip);
    // Room for the level with the time left ("55 %  2h 51min remaining").
    surface_.text({layout::kScreenWidth - 372, 0, 360, strip.h}, indicatorRight, kIndicatorText, Align::Right, clip);
}

void Composer::draw_indicator() { draw_indicator({0, 0, layout::kScreenWidth, layout::kIndicatorHeight}); }

void Composer::draw_chrome_top(const FormImpl& f) {
    int y = 0;
    const Rect all = layout::screen();
    if (f.style & FORM_STYLE_INDICATOR) {
        draw_indicator();
        y = layout::kIndicatorHeight;
    }
    if (f.style & FORM_STYLE_TITLE) {
        Rect bar{0, y, layout::kScreenWidth, layout::kTitleHeight};
        for (int row = 0; row < bar.h; ++row)
            surface_.fill({0, y + row, bar.w, 1}, mix(Theme::kTitleTop, Theme::kTitleBottom, row, bar.h - 1), all);
        surface_.fill({0, y + bar.h - 1, bar.w, 1}, 0xFF123555, all);
        std::string title = utf8_from_utf16(f.title);
        TextStyle st = theme_.fitted(title, 32, bar.w - 40, Theme::kLight, Weight::Bold);
        Align a = f.titleAlign == ALIGNMENT_LEFT    ? Align::Left
                  : f.titleAlign == ALIGNMENT_RIGHT ? Align::Right
                                                    : Align::Center;
        surface_.text({20, y, bar.w - 40, bar.h}, title, st, a, bar);
    }
}

void Composer::draw_softkeys(const FormImpl& f) {
    const Rect bar = layout::softkey_bar();
    surface_.fill(bar, Theme::kSoftkeyBarBg, bar);
    surface_.fill({0, bar.y, bar.w, 1}, 0xFF2A2F37, bar);
    for (int i = 0; i < SOFTKEY_COUNT; ++i) {
        if (!f.has_softkey(i)) continue;
        Rect k = layout::softkey(i);
        Rect face{k.x + 10, k.y + 10, k.w - 20, k.h - 20};
        surface_.round_rect(face, 12, Theme::kSoftkeyEdge, bar);
        surface_.round_rect({face.x + 1, face.y + 1, face.w - 2, face.h - 2}, 11, Theme::kSoftkeyFace, bar);
        std::string text = utf8_from_utf16(f.softkeys[i].text);
        TextStyle st = theme_.fitted(text, 28, face.w - 16, Theme::kLight, Weight::Bold);
        surface_.text(face, text, st, Align::Center, face);
    }
}

// A dark rounded banner low in the client area, above whatever the form
// drew there, as a phone's system shows a short message.
void Composer::draw_notice(const Rect& client) {
    constexpr int kMargin = 24, kHeight = 64;
    Rect banner{client.x + kMargin, client.y + client.h - kHeight - kMargin, client.w - 2 * kMargin, kHeight};
    banner = banner.intersect(client);
    if (banner.empty()) return;
    surface_.round_rect(banner, 16, 0xF0262B33, client);
    const Rect inner{banner.x + 16, banner.y, banner.w - 32, banner.h};
    TextStyle st = theme_.fitted(notice, 26, inner.w, Theme::kLight);
    surface_.text(inner, notice, st, Align::Center, banner);
}

Rect Composer::layout_screen() { return layout::screen(); }

void Composer::build_model(const FormImpl& f) {
    std::vector<Rect> pictures = std::move(model_.pictures);
    model_ = ScreenModel{};
    model_.pictures = std::move(pictures);
    model_.hasForm = true;
    model_.hasIndicator = f.style & FORM_STYLE_INDICATOR;
    model_.indicatorLeft = indicatorLeft;
    model_.notice = notice;
    model_.indicatorRight = indicatorRight;
    model_.hasTitle = f.style & FORM_STYLE_TITLE;
    model_.title = utf8_from_utf16(f.title);
    model_.client = f.client();
    for (int i = 0; i < SOFTKEY_COUNT; ++i) {
        model_.softkeys[i].present = f.has_softkey(i);
        model_.softkeys[i].text = utf8_from_utf16(f.softkeys[i].text);
        model_.softkeys[i].area = layout::softkey(i);
    }
    for (Control* child : f.children) {
        const ControlImpl* ci = Access::impl(*child);
        if (!ci->visible) continue;
        Rect area{ci->bounds.x + model_.client.x, ci->bounds.y + model_.client.y, ci->bounds.w, ci->bounds.h};
        area = area.intersect(model_.client);
        ci->add_to_model(model_, area);
    }
}

Composer::ChromeKey Composer::chrome_key(const FormImpl& f) const {
    ChromeKey k;
    k.style = f.style;
    k.title = f.title;
    k.titleAlign = f.titleAlign;
    for (int i = 0; i < SOFTKEY_COUNT; ++i) k.softkeys[i] = f.softkeys[i].text;
    if (f.style & FORM_STYLE_INDICATOR) {
        k.indicatorLeft = indicatorLeft;
        k.indicatorRight = indicatorRight;
    }
    return k;
}

// Pictures by identity: a picture never changes, and the same file decoded
// again while unchanged gives the same picture.
bool Composer::CanvasOp::operator==(const CanvasOp& o) const {
    return to == o.to && clip == o.clip && argb == o.argb && picture == o.picture;
}

std::vector<Composer::ChildLook> Composer::looks_of(const FormImpl& f) {
    std::vector<ChildLook> looks;
    looks.reserve(f.children.size());
    for (Control* child : f.children) {
        const ControlImpl* ci = Access::impl(*child);
        if (ci->visible) looks.push_back({ci->bounds, ci->look()});
    }
    return looks;
}

void Composer::draw_op(CanvasOp& op, const Rect& clip) {
    if (op.picture)
        surface_.picture(op.to, *op.picture, clip);
    else
        surface_.fill(op.to, op.argb, clip);
}

namespace {

// The smallest rectangle holding both (an empty one holds nothing).
Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Whether every drawing lies inside area.
bool within(const std::vector<Composer::CanvasOp>& ops, const Rect& area) {
    for (const auto& op : ops) {
        const Rect drawn = op.to.intersect(op.clip);
        if (!drawn.empty() && !(drawn.intersect(area) == drawn)) return false;
    }
    return true;
}

}  // namespace

void Composer::mark(const Rect& area) { marked_ = unite(marked_, area); }

void Composer::compose(Dispatcher& rt, Form* form) {
    const Rect all = layout::screen();
    damage_ = RowSpan{};
    if (!form) {
        surface_.fill(all, 0xFF000000u, all);
        model_ = ScreenModel{};
        clientKey_ = ClientKey{};
        chromeKey_ = ChromeKey{};
        marked_ = Rect{};
        damage_.add(0, all.h);
        return;
    }
    auto* f = Access::impl_as<FormImpl>(*form);
    const Rect area = f->client();
    const int top = area.y;  // the indicator and title bars above it
    const Rect bar = layout::softkey_bar();
    // The bars change only with the form and its texts: drawn again only
    // then, or when something drew over them.
    ChromeKey key = chrome_key(*f);
    const bool sameChrome = key == chromeKey_;
    // The same but for the indicator's texts (a clock's minute): only the
    // strip is drawn again.
    const bool sameBars = sameChrome || key.without_indicator() == chromeKey_.without_indicator();
    if (!sameBars || topDirty_) {
        surface_.fill({0, 0, all.w, top}, f->background, all);
        draw_chrome_top(*f);
        damage_.add(0, top);
        topDirty_ = false;
    } else if (!sameChrome) {
        // The clock's minute alone: only the clock's box is drawn again, not
        // the whole strip. A text of a few characters (no glyph at this size
        // is wider than the size) ends well inside it, and measuring it would
        // cost more than the strip saved.
        Rect part{0, 0, layout::kScreenWidth, layout::kIndicatorHeight};
        constexpr std::size_t kFitsTheBox = kClockBoxW / 18;
        if (key.indicatorRight == chromeKey_.indicatorRight && key.indicatorLeft.size() <= kFitsTheBox &&
            chromeKey_.indicatorLeft.size() <= kFitsTheBox)
            part.w = kClockX + kClockBoxW;
        draw_indicator(part);
        damage_.add(0, layout::kIndicatorHeight);
    }

    // The form's own drawing, recorded; the picture it draws is remembered
    // for inspection.
    drawing_ = form;
    f->inOnDraw = true;
    f->drawingPicture.clear();
    model_.pictures.clear();
    ops_.clear();
    rt.dispatch([form] { form->OnDraw(); });
    f->inOnDraw = false;
    f->drawn = true;
    f->lastPicture = f->drawingPicture;
    drawing_ = nullptr;

    // Everything the client area's pixels follow from; the same as last
    // frame's leaves the client area as it is.
    ClientKey client;
    client.valid = true;
    client.form = f;
    client.background = f->background;
    client.ops = std::move(ops_);
    ops_.clear();
    client.client = area;
    client.controls = looks_of(*f);
    client.notice = notice;
    bool barDirty = false;
    if (!(client == clientKey_)) {
        // Only what was marked, and what the form's drawing changed, is drawn
        // again, when the form, its background and the notice are as they
        // were and the form drew within its client area; else all of it.
        Rect region;
        const bool partial = clientKey_.valid && clientKey_.form == f && clientKey_.background == f->background &&
                             clientKey_.notice == notice && notice.empty() && within(clientKey_.ops, area) &&
                             within(client.ops, area);
        if (partial) {
            region = marked_.intersect(area);
            const std::size_t n = std::max(client.ops.size(), clientKey_.ops.size());
            for (std::size_t i = 0; i < n; ++i) {
                const bool inNew = i < client.ops.size(), inOld = i < clientKey_.ops.size();
                if (inNew && inOld && client.ops[i] == clientKey_.ops[i]) continue;
                if (inNew) region = unite(region, client.ops[i].to.intersect(client.ops[i].clip));
                if (inOld) region = unite(region, clientKey_.ops[i].to.intersect(clientKey_.ops[i].clip));
            }
            region = region.intersect(area);
        }
        if (region.empty()) {
            surface_.fill(area, f->background, all);
            for (CanvasOp& op : client.ops) {
                draw_op(op, op.clip);
                // A form's canvas covers the bars too: what it drew there
                // stays for this frame, and the bars are drawn again after it.
                const Rect drawn = op.to.intersect(op.clip);
                if (!drawn.intersect({0, 0, all.w, top}).empty()) topDirty_ = true;
                if (!drawn.intersect(bar).empty()) barDirty = true;
                damage_.add(std::max(0, drawn.y), std::min(all.h, drawn.y + drawn.h));
            }
            region = area;
        } else {
            surface_.fill(region, f->background, all);
            for (CanvasOp& op : client.ops) draw_op(op, op.clip.intersect(region));
        }
        for (const ChildLook& child : client.controls) {
            if (!child.look) continue;
            const Rect at{child.bounds.x + area.x, child.bounds.y + area.y, child.bounds.w, child.bounds.h};
            child.look->paint(surface_, at, region, theme_);
        }
        if (!notice.empty()) draw_notice(area);
        damage_.add(region.y, region.y + region.h);
    }
    marked_ = Rect{};
    clientKey_ = std::move(client);

    // OnDraw may change the form's texts: such a frame draws its softkeys
    // afresh and is not kept.
    const bool unchanged = key == chrome_key(*f);
    if (f->has_softkey_bar() && (!sameBars || !unchanged || barDirty || barGone_)) {
        draw_softkeys(*f);
        damage_.add(bar.y, bar.y + bar.h);
    }
    barGone_ = !f->has_softkey_bar();
    chromeKey_ = unchanged ? std::move(key) : ChromeKey{};
    // A frame that changed nothing shows what the model already says.
    if (!damage_.empty()) build_model(*f);
}

}  // namespace osp::rt
