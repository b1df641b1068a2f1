// SPDX-License-Identifier: MIT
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
    bool operator==(const FormatElement&) const = default;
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

// What a list's painting reads: its rows as they stand (each row's texts
// and, shared between rows, the formats they follow), the scroll and the
// divider. The texts lie end to end in one string, so that taking the look
// at each frame costs a few allocations, not one a text.
struct ListLook {
    struct Text {
        int id = 0;
        int at = 0, length = 0;  // in chars
        bool operator==(const Text&) const = default;
    };
    struct Row {
        int height = 0;
        int format = -1;               // index into formats; -1: none
        int firstText = 0, texts = 0;  // in texts
        bool operator==(const Row&) const = default;
    };
    int scroll = 0;
    bool divider = true;
    std::vector<FormatElements> formats;
    std::vector<Row> rows;
    std::vector<Text> texts;
    std::u16string chars;
    std::u16string_view text(const Text& t) const {
        return std::u16string_view(chars).substr(std::size_t(t.at), std::size_t(t.length));
    }
    bool operator==(const ListLook&) const = default;
};

class ListImpl : public ControlImpl {
public:
    // The right-hand strip the scroll bar is drawn in (3 px clear of text,
    // the 4 px bar, 3 px to the edge); no text runs into it.
    static constexpr int kScrollLane = 10;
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
    std::unique_ptr<ControlLook> look() const override;
    void tap(const Rect& area, int y, ControlHost& host) override;
    void add_to_model(ScreenModel& model, const Rect& area) const override;
    void describe(Description& d) const override;
};

}  // namespace osp::rt
