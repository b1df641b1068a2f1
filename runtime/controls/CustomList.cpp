// SPDX-License-Identifier: MIT
// CustomList with its rows (CustomListItem) and their shared layout
// (CustomListItemFormat).
#include "base/Utf16.h"
#include "controls/CustomList.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;
using osp::rt::ControlHost;
using osp::rt::ListImpl;

namespace osp::rt {

// Holds a list's rows, paints them and reports taps on them. The list owns its rows from AddItem
// until RemoveAllItems or its own end, while the layout elements are shared between a format and
// the rows that use it. For painting, look() copies rows, texts and formats into a value that
// paint_list reads without going back to the list. Painting, taps and the screen model all stack
// the rows from the top by their heights, so these must agree on what a row's height and the
// scroll mean.
ListImpl::~ListImpl() {
    for (auto& it : items) delete it.item;
}

int ListImpl::content_height() const {
    int h = 0;
    for (const auto& it : items) h += Access::impl(*it.item)->height;
    return h;
}

void ListImpl::clamp_scroll() {
    // The furthest scroll puts the last row at the bottom edge: content of 500 in a height of 300
    // allows 0 to 200. Content shorter than the list gives 0, which also keeps the clamp's upper
    // bound from falling below its lower one.
    int most = std::max(0, content_height() - bounds.h);
    scroll = std::clamp(scroll, 0, most);
}

bool ListImpl::scroll_by(int dy) {
    const int before = scroll;
    scroll += dy;
    clamp_scroll();
    // Compared after clamping, so a push against either end counts as no movement.
    return scroll != before;
}

namespace {

const FormatElement* element_of(const FormatElements& format, int id) {
    auto el = std::find_if(format.begin(), format.end(), [id](auto& e) { return e.id == id; });
    return el == format.end() ? nullptr : &*el;
}

// Works in two passes: the first measures every text to settle one size per element id, the second
// draws the rows that meet the clip. The sizes must be complete before the first row is drawn.
void paint_list(const ListLook& list, Surface& screen, const Rect& area, const Rect& clip, Theme& theme) {
    const Rect box = area.intersect(clip);
    if (box.empty()) return;
    int content = 0;
    for (const ListLook::Row& item : list.rows) content += item.height;
    const bool scrolls = content > area.h && area.h > 0;
    // An element's text ends short of the scroll bar's lane when the bar shows.
    auto room = [&](const FormatElement& el) {
        // With a bar in an area 300 wide, an element at x 10 and 300 wide ends at 290 rather than
        // 310, which leaves 280 for its text. An element that starts inside the lane gets 0, not a
        // negative width.
        const int right =
            scrolls ? std::min(el.bounds.x + el.bounds.w, area.w - ListImpl::kScrollLane) : el.bounds.x + el.bounds.w;
        return std::max(0, right - el.bounds.x);
    };
    // One size per element across the rows, so that a column reads evenly:
    // the largest that fits every row's text, numbers measured a digit group
    // wide, and kept from one refresh to the next while it still fits.
    struct ColumnSize {
        int id, asked, width, size;
        std::string widest;  // the widest measure of its texts: the drawn copy's one size
        int widestW;
    };
    std::vector<ColumnSize> columns;
    // Rows scrolled out of view are measured too, so a column doesn't change its size as the list
    // scrolls.
    for (const ListLook::Row& item : list.rows) {
        if (item.format < 0) continue;
        for (int t = item.firstText; t < item.firstText + item.texts; ++t) {
            const int id = list.texts[std::size_t(t)].id;
            const FormatElement* el = element_of(list.formats[std::size_t(item.format)], id);
            // A text whose id the format doesn't have is neither measured nor drawn.
            if (!el) continue;
            const std::string s = utf8_from_utf16(list.text(list.texts[std::size_t(t)]));
            std::string measure = Theme::column_measure(s);
            const int width = room(*el);
            // Both the text itself and its measure have to fit, so the smaller size wins.
            const int size = std::min(theme.fitted(s, el->textSize, width, el->normal).pixelSize,
                                      theme.fitted(measure, el->textSize, width, el->normal).pixelSize);
            const int measureW = text_width(measure, TextStyle{el->textSize, el->normal});
            auto c = std::find_if(columns.begin(), columns.end(), [id = id](auto& c) { return c.id == id; });
            if (c == columns.end()) {
                // The first row with this id sets the asked size and the width; later rows can
                // only lower the size or replace the widest measure.
                columns.push_back({id, el->textSize, width, size, std::move(measure), measureW});
            } else {
                c->size = std::min(c->size, size);
                if (measureW > c->widestW) c->widest = std::move(measure), c->widestW = measureW;
            }
        }
    }
    struct Drawn {
        int id, size, drawnSize;
    };
    std::vector<Drawn> sizes;
    for (const ColumnSize& c : columns) {
        // The theme has the last word on the size, as it keeps the one from the refresh before
        // while that still fits.
        const int size = theme.column_size(c.id, c.asked, c.width, c.size);
        // Worked out once from the widest measure and passed to every text of the column, so that
        // the rows don't each arrive at their own.
        sizes.push_back({c.id, size, screen.drawn_size(c.widest, TextStyle{size}, c.width)});
    }
    int y = area.y - list.scroll;
    for (const ListLook::Row& item : list.rows) {
        Rect row{area.x, y, area.w, item.height};
        // Moved on before the clip test, since a skipped row still takes up its height.
        y += item.height;
        Rect rowClip = row.intersect(box);
        if (rowClip.empty()) continue;
        if (item.format >= 0) {
            for (int t = item.firstText; t < item.firstText + item.texts; ++t) {
                const int id = list.texts[std::size_t(t)].id;
                const FormatElement* el = element_of(list.formats[std::size_t(item.format)], id);
                if (!el) continue;
                std::string s = utf8_from_utf16(list.text(list.texts[std::size_t(t)]));
                TextStyle st{el->textSize, el->normal};
                int drawnSize = 0;
                for (const Drawn& d : sizes)
                    if (d.id == id) st.pixelSize = d.size, drawnSize = d.drawnSize;
                // Text sits at the top of its element, one line high.
                const int width = room(*el);
                // The line is five quarters of the text size: 20 pixels give a box 25 high. The
                // clip uses the element's own height, so a taller line is cut off there.
                Rect tb{row.x + el->bounds.x, row.y + el->bounds.y, width, st.pixelSize * 5 / 4};
                screen.text(tb, s, st, Align::Left,
                            rowClip.intersect({row.x + el->bounds.x, row.y + el->bounds.y, width, el->bounds.h}),
                            drawnSize);
            }
        }
        if (list.divider) screen.hairline({row.x + 8, row.y + row.h - 1, row.w - 16, 1}, Theme::kDivider, rowClip);
    }
    // A thin bar shows that the list scrolls and where it stands.
    if (scrolls) {
        // The thumb is to the area as the area is to the content: 300 high with content of 900
        // gives 100. It never gets shorter than 24, however long the list.
        int thumb = std::max(24, area.h * area.h / content);
        // Spreads the scroll over the space the thumb leaves. In the same list, a scroll of 300
        // out of 600 puts it 200 * 300 / 600 = 100 below the top.
        int top = area.y + (area.h - thumb) * list.scroll / std::max(1, content - area.h);
        screen.round_rect({area.x + area.w - ListImpl::kScrollLane + 3, top, 4, thumb}, 2, 0x80707880, box);
    }
}

}  // namespace

// Counts rows, texts and characters first, so that each of the three buffers is reserved once and
// doesn't grow while it is filled.
std::unique_ptr<ControlLook> ListImpl::look() const {
    ListLook l;
    l.scroll = scroll;
    l.divider = divider;
    std::size_t texts = 0, chars = 0;
    for (const auto& entry : items) {
        const ListItemImpl* item = Access::impl(*entry.item);
        texts += item->texts.size();
        for (const auto& t : item->texts) chars += t.second.size();
    }
    l.rows.reserve(items.size());
    l.texts.reserve(texts);
    l.chars.reserve(chars);
    const FormatElements* last = nullptr;  // rows mostly share one format
    for (const auto& entry : items) {
        const ListItemImpl* item = Access::impl(*entry.item);
        ListLook::Row row;
        row.height = item->height;
        if (item->format) {
            // Compares with the row before only: rows using formats A, A, B, A store three copies,
            // A, B and A. A row without a format leaves last alone and keeps index -1.
            if (item->format.get() != last) {
                l.formats.push_back(*item->format);
                last = item->format.get();
            }
            row.format = int(l.formats.size()) - 1;
        }
        row.firstText = int(l.texts.size());
        row.texts = int(item->texts.size());
        for (const auto& [id, text] : item->texts) {
            // The start is the length of the string so far, so it must be taken before the text is
            // appended.
            l.texts.push_back({id, int(l.chars.size()), int(text.size())});
            l.chars += text;
        }
        l.rows.push_back(row);
    }
    return std::make_unique<LookOf<ListLook, paint_list>>(std::move(l));
}

// A tap selects the row under it.
void ListImpl::tap(const Rect& area, int y, ControlHost& host) {
    auto& list = *static_cast<Osp::Ui::Controls::CustomList*>(self);
    // Turns the screen position into one within the content: a tap at y 130 on a list at 100,
    // scrolled by 40, gives 70. With rows 50 high that falls in the second, which covers 50 to 99.
    int cy = y - area.y + scroll, top = 0;
    for (int index = 0; index < int(items.size()); ++index) {
        int h = Access::impl(*items[index].item)->height;
        if (cy >= top && cy < top + h) {
            // Copied out first, as a listener may change the items while the others are still to
            // be called.
            int itemId = items[index].id;
            notify(host, listeners, life, [&](Osp::Ui::ICustomItemEventListener& l) {
                l.OnItemStateChanged(list, index, itemId, Osp::Ui::ITEM_SELECTED);
            });
            return;
        }
        top += h;
    }
}

void ListImpl::add_to_model(ScreenModel& model, const Rect& area) const {
    // The tops of the rows are counted from the start of the content; the scroll is handed over
    // beside them and not taken off.
    ScreenModel::List list{area, scroll, content_height(), {}};
    int top = 0;
    for (const auto& entry : items) {
        const ListItemImpl* item = Access::impl(*entry.item);
        ScreenModel::Row row;
        for (const auto& t : item->texts) row.texts.push_back(utf8_from_utf16(t.second));
        row.top = top;
        row.height = item->height;
        top += item->height;
        list.rows.push_back(std::move(row));
    }
    model.lists.push_back(std::move(list));
}

void ListImpl::describe(Description& d) const {
    Json& j = d.lists.element();
    j.raw("{").key("bounds", true).rect(bounds).key("scroll").num(scroll).key("items").raw("[");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) j.raw(", ");
        j.raw("{").key("id", true).num(items[i].id).key("texts").raw("[");
        const auto& texts = Access::impl(*items[i].item)->texts;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            if (t) j.raw(", ");
            j.str16(texts[t].second);
        }
        j.raw("]}");
    }
    j.raw("]}");
}

}  // namespace osp::rt

namespace Osp::Ui::Controls {

CustomListItemFormat::CustomListItemFormat() : pData_(new osp::rt::ItemFormatData()) {}
CustomListItemFormat::~CustomListItemFormat() { delete pData_; }

result CustomListItemFormat::Construct() { return E_SUCCESS; }

result CustomListItemFormat::AddElement(int elementId, const Rectangle& bounds, int textSize,
                                        const Color& normalTextColor, const Color& focusedTextColor) {
    if (bounds.width < 0 || bounds.height < 0 || textSize <= 0) return E_INVALID_ARG;
    auto& els = *pData_->elements;
    for (const auto& e : els)
        if (e.id == elementId) return E_OBJ_ALREADY_EXIST;
    els.push_back({elementId,
                   {bounds.x, bounds.y, bounds.width, bounds.height},
                   textSize,
                   normalTextColor.GetRGB32(),
                   focusedTextColor.GetRGB32()});
    return E_SUCCESS;
}

CustomListItem::CustomListItem() : pImpl_(new osp::rt::ListItemImpl()) {}
CustomListItem::~CustomListItem() { delete pImpl_; }

result CustomListItem::Construct(int itemHeight) {
    if (itemHeight <= 0) return E_INVALID_ARG;
    pImpl_->constructed = true;
    pImpl_->height = itemHeight;
    return E_SUCCESS;
}

result CustomListItem::SetItemFormat(const CustomListItemFormat& format) {
    // Shares the elements and doesn't copy them, so an element added to the format later reaches
    // this row as well.
    pImpl_->format = Access::data(format)->elements;
    return E_SUCCESS;
}

result CustomListItem::SetElement(int elementId, const String& text) {
    auto& texts = pImpl_->texts;
    // Kept in element order: the place is found, not sorted out afterwards.
    auto at = std::find_if(texts.begin(), texts.end(), [&](auto& t) { return t.first >= elementId; });
    if (at != texts.end() && at->first == elementId) {
        at->second = text.Units();
        return E_SUCCESS;
    }
    // Room for every element of the format at the first text, not grown one at a time.
    if (texts.empty() && pImpl_->format && texts.capacity() < pImpl_->format->size()) {
        texts.reserve(pImpl_->format->size());
        // Reserving may move the storage and leaves the old iterator invalid. The vector is empty
        // here, so its start is the right place.
        at = texts.begin();
    }
    texts.emplace(at, elementId, text.Units());
    return E_SUCCESS;
}

CustomList::CustomList() : Control(new ListImpl()) {}
CustomList::~CustomList() = default;

result CustomList::Construct(const Rectangle& bounds, CustomListStyle style, bool itemDivider) {
    auto* li = Access::impl_as<ListImpl>(*this);
    // Can succeed only once; a call refused for its bounds changes nothing and may be repeated.
    if (li->constructed) return E_INVALID_STATE;
    if (bounds.width < 0 || bounds.height < 0) return E_INVALID_ARG;
    li->constructed = true;
    li->bounds = {bounds.x, bounds.y, bounds.width, bounds.height};
    li->style = style;
    li->divider = itemDivider;
    return E_SUCCESS;
}

result CustomList::AddItem(const CustomListItem& item, int itemId) {
    auto* li = Access::impl_as<ListImpl>(*this);
    auto* p = const_cast<CustomListItem*>(&item);
    for (auto& it : li->items)
        if (it.item == p) return E_OBJ_ALREADY_EXIST;
    if (!Access::impl(item)->constructed) {
        // Taken over all the same: the caller has handed it on.
        Access::impl(item)->height = 0;
    }
    // A list holds a few rows at least: room for them at the first.
    if (li->items.empty()) li->items.reserve(8);
    li->items.push_back({itemId, p});
    if (auto* rt = li->host()) rt->mark(*li);
    return E_SUCCESS;
}

result CustomList::RemoveAllItems() {
    auto* li = Access::impl_as<ListImpl>(*this);
    for (auto& it : li->items) delete it.item;
    li->items.clear();
    // The old position means nothing without content, and new rows should start from the top.
    li->scroll = 0;
    if (auto* rt = li->host()) rt->mark(*li);
    return E_SUCCESS;
}

int CustomList::GetItemCount() const { return int(Access::impl_as<ListImpl>(*this)->items.size()); }

result CustomList::AddCustomItemEventListener(ICustomItemEventListener& listener) {
    Access::impl_as<ListImpl>(*this)->listeners.push_back(Access::ref(listener));
    return E_SUCCESS;
}

}  // namespace Osp::Ui::Controls
