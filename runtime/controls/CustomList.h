// The runtime side of CustomList, its rows and their format: it paints its
// rows, scrolls, and selects the row a tap falls on.
#pragma once

#include "controls/Impl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

struct FormatElement {
    int id;
    Rect bounds;
    int textSize;
    std::uint32_t normal;
    std::uint32_t focused;
};

using FormatElements = std::vector<FormatElement>;

class ItemFormatData {
public:
    std::shared_ptr<FormatElements> elements = std::make_shared<FormatElements>();
};

class ListItemImpl {
public:
    bool constructed = false;
    int height = 0;
    std::shared_ptr<FormatElements> format;             // shared: the format object may go first
    std::vector<std::pair<int, std::u16string>> texts;  // by element id
};

class ListImpl : public ControlImpl {
public:
    ListImpl() : ControlImpl(Kind::List) {}
    ~ListImpl() override;
    bool constructed = false;
    int style = 0;
    bool divider = true;
    struct Item {
        int id;
        Osp::Ui::Controls::CustomListItem* item;
    };
    std::vector<Item> items;
    int scroll = 0;  // pixels of content above the top
    std::vector<ListenerRef<Osp::Ui::ICustomItemEventListener>> listeners;
    int content_height() const;
    void clamp_scroll();
    // Scrolls by dy pixels (positive: content up), within the content; true
    // when that moved it.
    bool scroll_by(int dy);
    // The right-hand strip the scroll bar is drawn in (3 px clear of text,
    // the 4 px bar, 3 px to the edge); no text runs into it.
    static constexpr int kScrollLane = 10;
    void paint(Surface& screen, const Rect& area, const Rect& clip, Theme& theme) const override;
    void tap(const Rect& area, int y, ControlHost& host) override;
    void add_to_model(ScreenModel& model, const Rect& area) const override;
    void describe(Description& d) const override;
};

}  // namespace osp::rt
