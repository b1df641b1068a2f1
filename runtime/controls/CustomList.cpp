// CustomList with its rows (CustomListItem) and their shared layout
// (CustomListItemFormat).
#include "controls/Impl.h"
#include "controls/ControlHost.h"

#include <algorithm>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;
using osp::rt::ListImpl;
using osp::rt::ControlHost;

namespace osp::rt {

ListImpl::~ListImpl() {
    for (auto& it : items) delete it.item;
}

int ListImpl::content_height() const {
    int h = 0;
    for (const auto& it : items) h += Access::impl(*it.item)->height;
    return h;
}

void ListImpl::clamp_scroll() {
    int most = std::max(0, content_height() - bounds.h);
    scroll = std::clamp(scroll, 0, most);
}

} // namespace osp::rt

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
    els.push_back({elementId, {bounds.x, bounds.y, bounds.width, bounds.height}, textSize,
                   normalTextColor.GetRGB32(), focusedTextColor.GetRGB32()});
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
    pImpl_->format = Access::data(format)->elements;
    return E_SUCCESS;
}

result CustomListItem::SetElement(int elementId, const String& text) {
    auto& texts = pImpl_->texts;
    for (auto& t : texts)
        if (t.first == elementId) {
            t.second = text.Units();
            return E_SUCCESS;
        }
    texts.emplace_back(elementId, text.Units());
    std::sort(texts.begin(), texts.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return E_SUCCESS;
}

CustomList::CustomList() : Control(new ListImpl()) {}
CustomList::~CustomList() = default;

result CustomList::Construct(const Rectangle& bounds, CustomListStyle style, bool itemDivider) {
    auto* li = Access::impl_as<ListImpl>(*this);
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
    li->items.push_back({itemId, p});
    if (auto* rt = ControlHost::current()) rt->request_redraw();
    return E_SUCCESS;
}

result CustomList::RemoveAllItems() {
    auto* li = Access::impl_as<ListImpl>(*this);
    for (auto& it : li->items) delete it.item;
    li->items.clear();
    li->scroll = 0;
    if (auto* rt = ControlHost::current()) rt->request_redraw();
    return E_SUCCESS;
}

int CustomList::GetItemCount() const { return int(Access::impl_as<ListImpl>(*this)->items.size()); }

result CustomList::AddCustomItemEventListener(ICustomItemEventListener& listener) {
    Access::impl_as<ListImpl>(*this)->listeners.push_back(Access::ref(listener));
    return E_SUCCESS;
}

} // namespace Osp::Ui::Controls
