#include "controls/Composer.h"

#include "controls/Layout.h"
#include "draw/Text.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Ui;
using namespace Osp::Ui::Controls;

namespace osp::rt {

namespace {

// The device's look: a dark status strip, a deep blue title bar, a dark
// softkey bar with raised keys.
constexpr std::uint32_t kIndicatorBg = 0xFF0E1116;
constexpr std::uint32_t kTitleTop = 0xFF2C6496;
constexpr std::uint32_t kTitleBottom = 0xFF1B4670;
constexpr std::uint32_t kSoftkeyBarBg = 0xFF15181D;
constexpr std::uint32_t kSoftkeyFace = 0xFF2E3540;
constexpr std::uint32_t kSoftkeyEdge = 0xFF46505E;
constexpr std::uint32_t kLight = 0xFFFFFFFF;
constexpr std::uint32_t kDivider = 0xFFD7DCE2;
constexpr std::uint32_t kButtonFace = 0xFFF4F6F9;
constexpr std::uint32_t kButtonEdge = 0xFFCBD2DA;
constexpr std::uint32_t kButtonText = 0xFF1C232B;
constexpr std::uint32_t kAccent = 0xFF1F5C99;

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int t, int n) {
    auto ch = [&](int s) {
        int x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
        return std::uint32_t(x + (y - x) * t / std::max(1, n)) << s;
    };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

std::string utf8(const std::u16string& s) { return Osp::Base::String::FromUnits(s).ToUtf8(); }

} // namespace

// Element text sizes are em heights in pixels; a text wider than its
// element is drawn smaller so that it fits, as a phone's list does. Finding
// the size measures the text once per size tried, and each refresh asks
// again for the same texts, so the answers are kept (by content).
TextStyle Composer::fitted(const std::string& text, int size, int width, std::uint32_t argb, Weight w) {
    TextStyle st{size, argb, w};
    std::string key = text;
    key.append({'\0', char(w), char(size), char(size >> 8), char(width), char(width >> 8), char(width >> 16)});
    if (auto it = fittedSizes_.find(key); it != fittedSizes_.end()) {
        st.pixelSize = it->second;
        return st;
    }
    while (st.pixelSize > 10 && text_width(text, st) > width) st.pixelSize -= 1;
    // Texts that change each refresh (a clock, a level) must not grow it without end.
    if (fittedSizes_.size() >= kMaxFittedSizes) fittedSizes_.clear();
    fittedSizes_.emplace(std::move(key), st.pixelSize);
    return st;
}

Composer::Composer() : screen_(layout::kScreenWidth, layout::kScreenHeight, 0xFF000000u) {}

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

void Composer::draw_chrome_top(const FormImpl& f) {
    int y = 0;
    const Rect all = layout::screen();
    if (f.style & FORM_STYLE_INDICATOR) {
        Rect strip{0, 0, layout::kScreenWidth, layout::kIndicatorHeight};
        fill_rect(screen_, strip, kIndicatorBg, all);
        TextStyle st{18, 0xFFE8ECF0};
        draw_text(screen_, {12, 0, 200, strip.h}, indicatorLeft, st, Align::Left, strip);
        draw_text(screen_, {layout::kScreenWidth - 212, 0, 200, strip.h}, indicatorRight, st, Align::Right, strip);
        y = strip.h;
    }
    if (f.style & FORM_STYLE_TITLE) {
        Rect bar{0, y, layout::kScreenWidth, layout::kTitleHeight};
        for (int row = 0; row < bar.h; ++row)
            fill_rect(screen_, {0, y + row, bar.w, 1}, mix(kTitleTop, kTitleBottom, row, bar.h - 1), all);
        fill_rect(screen_, {0, y + bar.h - 1, bar.w, 1}, 0xFF123555, all);
        std::string title = utf8(f.title);
        TextStyle st = fitted(title, 32, bar.w - 40, kLight, Weight::Bold);
        Align a = f.titleAlign == ALIGNMENT_LEFT ? Align::Left : f.titleAlign == ALIGNMENT_RIGHT ? Align::Right : Align::Center;
        draw_text(screen_, {20, y, bar.w - 40, bar.h}, title, st, a, bar);
    }
}

void Composer::draw_softkeys(const FormImpl& f) {
    const Rect bar = layout::softkey_bar();
    fill_rect(screen_, bar, kSoftkeyBarBg, bar);
    fill_rect(screen_, {0, bar.y, bar.w, 1}, 0xFF2A2F37, bar);
    for (int i = 0; i < SOFTKEY_COUNT; ++i) {
        if (!f.has_softkey(i)) continue;
        Rect k = layout::softkey(i);
        Rect face{k.x + 10, k.y + 10, k.w - 20, k.h - 20};
        fill_round_rect(screen_, face, 12, kSoftkeyEdge, bar);
        fill_round_rect(screen_, {face.x + 1, face.y + 1, face.w - 2, face.h - 2}, 11, kSoftkeyFace, bar);
        std::string text = utf8(f.softkeys[i].text);
        TextStyle st = fitted(text, 28, face.w - 16, kLight, Weight::Bold);
        draw_text(screen_, face, text, st, Align::Center, face);
    }
}

void Composer::draw_list(const ListImpl& list, const Rect& area, const Rect& clip) {
    const Rect box = area.intersect(clip);
    if (box.empty()) return;
    // One size per element across the rows, so that a column reads evenly:
    // the largest that fits every row's text.
    std::vector<std::pair<int, int>> sizes;  // element id, pixel size
    for (const auto& entry : list.items) {
        const ListItemImpl* item = Access::impl(*entry.item);
        if (!item->format) continue;
        for (const auto& [id, text] : item->texts) {
            auto el = std::find_if(item->format->begin(), item->format->end(), [id = id](auto& e) { return e.id == id; });
            if (el == item->format->end()) continue;
            int size = fitted(utf8(text), el->textSize, el->bounds.w, el->normal).pixelSize;
            auto s = std::find_if(sizes.begin(), sizes.end(), [id = id](auto& p) { return p.first == id; });
            if (s == sizes.end()) sizes.emplace_back(id, size);
            else s->second = std::min(s->second, size);
        }
    }
    int y = area.y - list.scroll;
    for (const auto& entry : list.items) {
        const ListItemImpl* item = Access::impl(*entry.item);
        Rect row{area.x, y, area.w, item->height};
        y += item->height;
        Rect rowClip = row.intersect(box);
        if (rowClip.empty()) continue;
        if (item->format) {
            for (const auto& [id, text] : item->texts) {
                auto el = std::find_if(item->format->begin(), item->format->end(), [id = id](auto& e) { return e.id == id; });
                if (el == item->format->end()) continue;
                std::string s = utf8(text);
                TextStyle st{el->textSize, el->normal};
                for (auto& p : sizes)
                    if (p.first == id) st.pixelSize = p.second;
                // Text sits at the top of its element, one line high.
                Rect tb{row.x + el->bounds.x, row.y + el->bounds.y, el->bounds.w, st.pixelSize * 5 / 4};
                draw_text(screen_, tb, s, st, Align::Left, rowClip.intersect({row.x + el->bounds.x, row.y + el->bounds.y, el->bounds.w, el->bounds.h}));
            }
        }
        if (list.divider) fill_rect(screen_, {row.x + 8, row.y + row.h - 1, row.w - 16, 1}, kDivider, rowClip);
    }
    // A thin bar shows that the list scrolls and where it stands.
    int content = list.content_height();
    if (content > area.h && area.h > 0) {
        int thumb = std::max(24, area.h * area.h / content);
        int top = area.y + (area.h - thumb) * list.scroll / std::max(1, content - area.h);
        fill_round_rect(screen_, {area.x + area.w - 7, top, 4, thumb}, 2, 0x80707880, box);
    }
}

void Composer::draw_check_button(const CheckButtonImpl& b, const Rect& area, const Rect& clip) {
    const Rect box = area.intersect(clip);
    if (box.empty()) return;
    Rect face{area.x, area.y + 6, area.w, area.h - 12};
    if (b.backgroundStyle != BACKGROUND_STYLE_NONE) {
        fill_round_rect(screen_, face, 14, b.selected ? kAccent : kButtonEdge, box);
        fill_round_rect(screen_, {face.x + 2, face.y + 2, face.w - 4, face.h - 4}, 12,
                        b.selected ? 0xFFE7F0FA : kButtonFace, box);
    }
    std::string text = utf8(b.text);
    int markSpace = 80;
    TextStyle st = fitted(text, 30, face.w - markSpace - 28, kButtonText, b.selected ? Weight::Bold : Weight::Regular);
    draw_text(screen_, {face.x + 28, face.y, face.w - markSpace - 28, face.h}, text, st, Align::Left, box);
    int cx = face.x + face.w - 44, cy = face.y + face.h / 2;
    if (b.is_radio()) {
        fill_circle(screen_, cx, cy, 17, b.selected ? kAccent : 0xFF8A949F, box);
        fill_circle(screen_, cx, cy, 14, kLight, box);
        if (b.selected) fill_circle(screen_, cx, cy, 9, kAccent, box);
    } else {
        Rect mark{cx - 16, cy - 16, 32, 32};
        fill_round_rect(screen_, mark, 6, b.selected ? kAccent : 0xFF8A949F, box);
        fill_round_rect(screen_, {mark.x + 3, mark.y + 3, 26, 26}, 4, b.selected ? kAccent : kLight, box);
        if (b.selected) {
            TextStyle tick{26, kLight, Weight::Bold};
            draw_text(screen_, mark, "\xE2\x9C\x93", tick, Align::Center, box);
        }
    }
}

// A dark rounded banner low in the client area, above whatever the form
// drew there, as a phone's system shows a short message.
void Composer::draw_notice(const Rect& client) {
    constexpr int kMargin = 24, kHeight = 64;
    Rect banner{client.x + kMargin, client.y + client.h - kHeight - kMargin, client.w - 2 * kMargin, kHeight};
    banner = banner.intersect(client);
    if (banner.empty()) return;
    fill_round_rect(screen_, banner, 16, 0xF0262B33, client);
    const Rect inner{banner.x + 16, banner.y, banner.w - 32, banner.h};
    TextStyle st = fitted(notice, 26, inner.w, kLight);
    draw_text(screen_, inner, notice, st, Align::Center, banner);
}

Rect Composer::layout_screen() { return layout::screen(); }

void Composer::build_model(const FormImpl& f) {
    std::vector<Rect> pictures = std::move(model_.pictures);
    model_ = ScreenModel{};
    model_.pictures = std::move(pictures);
    model_.hasForm = true;
    model_.hasIndicator = f.style & FORM_STYLE_INDICATOR;
    model_.indicatorLeft = notice.empty() ? indicatorLeft : notice;
    model_.notice = notice;
    model_.indicatorRight = indicatorRight;
    model_.hasTitle = f.style & FORM_STYLE_TITLE;
    model_.title = utf8(f.title);
    model_.client = f.client();
    for (int i = 0; i < SOFTKEY_COUNT; ++i) {
        model_.softkeys[i].present = f.has_softkey(i);
        model_.softkeys[i].text = utf8(f.softkeys[i].text);
        model_.softkeys[i].area = layout::softkey(i);
    }
    for (Control* child : f.children) {
        const ControlImpl* ci = Access::impl(*child);
        if (!ci->visible) continue;
        Rect area{ci->bounds.x + model_.client.x, ci->bounds.y + model_.client.y, ci->bounds.w, ci->bounds.h};
        area = area.intersect(model_.client);
        if (ci->kind == Kind::List) {
            const auto* li = static_cast<const ListImpl*>(ci);
            ScreenModel::List list{area, li->scroll, li->content_height(), {}};
            int top = 0;
            for (const auto& entry : li->items) {
                const ListItemImpl* item = Access::impl(*entry.item);
                ScreenModel::Row row;
                for (const auto& t : item->texts) row.texts.push_back(utf8(t.second));
                row.top = top;
                row.height = item->height;
                top += item->height;
                list.rows.push_back(std::move(row));
            }
            model_.lists.push_back(std::move(list));
        } else if (ci->kind == Kind::CheckButton) {
            const auto* bi = static_cast<const CheckButtonImpl*>(ci);
            model_.buttons.push_back({area, utf8(bi->text), bi->selected, bi->is_radio()});
        }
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

namespace {

void copy_rows(const Pixmap& src, int srcY, Pixmap& dst, int dstY, int rows) {
    std::copy_n(src.pixels.data() + std::size_t(srcY) * src.width, std::size_t(rows) * src.width,
                dst.pixels.data() + std::size_t(dstY) * dst.width);
}

} // namespace

namespace {

// Appends the bytes of plain values, and strings with their length, so that
// two keys are equal exactly when every value is.
class KeyWriter {
public:
    explicit KeyWriter(std::string& out) : out_(out) {}
    template <class T> KeyWriter& put(const T& v) {
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    KeyWriter& put_rect(const Rect& r) { return put(r.x).put(r.y).put(r.w).put(r.h); }
    KeyWriter& put_text(const std::u16string& t) {
        put(t.size());
        out_.append(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(char16_t));
        return *this;
    }

private:
    std::string& out_;
};

} // namespace

// Pictures by identity: a picture never changes, and the same file decoded
// again while unchanged gives the same picture.
bool Composer::CanvasOp::operator==(const CanvasOp& o) const {
    return to == o.to && clip == o.clip && argb == o.argb && picture == o.picture;
}

// Every input that draw_list and draw_check_button read.
std::string Composer::controls_key(const FormImpl& f) const {
    std::string out;
    KeyWriter k(out);
    const Rect client = f.client();
    for (Control* child : f.children) {
        const ControlImpl* ci = Access::impl(*child);
        if (!ci->visible) continue;
        k.put(ci->kind).put_rect(ci->bounds);
        if (ci->kind == Kind::List) {
            const auto* list = static_cast<const ListImpl*>(ci);
            k.put(list->scroll).put(list->divider).put(list->items.size());
            for (const auto& entry : list->items) {
                const ListItemImpl* item = Access::impl(*entry.item);
                k.put(item->height).put(bool(item->format));
                if (item->format) {
                    k.put(item->format->size());
                    for (const FormatElement& e : *item->format)
                        k.put(e.id).put_rect(e.bounds).put(e.textSize).put(e.normal).put(e.focused);
                }
                k.put(item->texts.size());
                for (const auto& [id, text] : item->texts) k.put(id).put_text(text);
            }
        } else if (ci->kind == Kind::CheckButton) {
            const auto* b = static_cast<const CheckButtonImpl*>(ci);
            k.put(b->backgroundStyle).put(b->selected).put(b->is_radio()).put_text(b->text);
        }
    }
    k.put_rect(client);
    return out;
}

void Composer::draw_op(CanvasOp& op) {
    if (op.picture) draw_picture(screen_, op.to, *op.picture, op.clip);
    else fill_rect(screen_, op.to, op.argb, op.clip);
}

void Composer::compose(Dispatcher& rt, Form* form) {
    const Rect all = layout::screen();
    if (!form) {
        fill_rect(screen_, all, 0xFF000000u, all);
        model_ = ScreenModel{};
        clientKey_ = ClientKey{};
        changed_ = true;
        topOnScreen_ = barOnScreen_ = false;
        return;
    }
    auto* f = Access::impl_as<FormImpl>(*form);
    const int top = f->client().y;  // the indicator and title bars above it
    const Rect bar = layout::softkey_bar();
    ChromeKey key = chrome_key(*f);
    const bool cached = key == chromeKey_;
    if (cached) {
        if (!topOnScreen_) copy_rows(chromeTop_, 0, screen_, 0, top);
    } else {
        fill_rect(screen_, {0, 0, all.w, top}, f->background, all);
        draw_chrome_top(*f);
        chromeTop_ = Pixmap(all.w, top);
        copy_rows(screen_, 0, chromeTop_, 0, top);
    }
    topOnScreen_ = true;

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

    ClientKey client;
    client.valid = true;
    client.form = f;
    client.background = f->background;
    client.ops = std::move(ops_);
    ops_.clear();
    client.controls = controls_key(*f);
    client.notice = notice;
    const bool sameClient = client == clientKey_;
    if (!sameClient) {
        fill_rect(screen_, {0, top, all.w, all.h - top}, f->background, all);
        for (CanvasOp& op : client.ops) {
            draw_op(op);
            if (!op.to.intersect(op.clip).intersect({0, 0, all.w, top}).empty()) topOnScreen_ = false;
        }
        const Rect area = f->client();
        for (Control* child : f->children) {
            const ControlImpl* ci = Access::impl(*child);
            if (!ci->visible) continue;
            Rect at{ci->bounds.x + area.x, ci->bounds.y + area.y, ci->bounds.w, ci->bounds.h};
            if (ci->kind == Kind::List) draw_list(*static_cast<const ListImpl*>(ci), at, area);
            else if (ci->kind == Kind::CheckButton) draw_check_button(*static_cast<const CheckButtonImpl*>(ci), at, area);
        }
        if (!notice.empty()) draw_notice(area);
    }
    clientKey_ = std::move(client);

    // OnDraw may change the form's texts: such a frame draws its softkeys
    // afresh and is not kept.
    const bool unchanged = key == chrome_key(*f);
    if (f->has_softkey_bar()) {
        if (cached && unchanged) {
            // A client drawn again has filled the bar's rows too.
            if (!(sameClient && barOnScreen_)) copy_rows(chromeBar_, 0, screen_, bar.y, bar.h);
        } else {
            draw_softkeys(*f);
            chromeBar_ = Pixmap(all.w, bar.h);
            copy_rows(screen_, bar.y, chromeBar_, 0, bar.h);
        }
    }
    barOnScreen_ = f->has_softkey_bar();
    changed_ = !(cached && unchanged && sameClient);
    chromeKey_ = unchanged ? std::move(key) : ChromeKey{};
    build_model(*f);
}

} // namespace osp::rt
