// SPDX-License-Identifier: MIT
// The runtime side of CheckButton and RadioGroup: it paints itself, and a
// tap selects it (a radio button stays selected) and tells its listeners.
#pragma once

#include "controls/Impl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class RadioGroupImpl;

// What a check button's painting reads.
struct CheckButtonLook {
    int backgroundStyle = 0;
    bool selected = false;
    bool radio = false;
    std::u16string text;
    bool operator==(const CheckButtonLook&) const = default;
};

class CheckButtonImpl : public ControlImpl {
public:
    CheckButtonImpl() : ControlImpl(Kind::CheckButton) {}
    bool constructed = false;
    int style = 0;
    int backgroundStyle = 0;
    bool showTitle = false;
    std::u16string text;
    bool selected = false;
    int checkedId = -1, uncheckedId = -1, selectedId = -1;
    std::vector<ListenerRef<Osp::Ui::IActionEventListener>> listeners;
    RadioGroupImpl* group = nullptr;
    bool is_radio() const { return style == 4 || style == 5 || group; }
    std::unique_ptr<ControlLook> look() const override;
    void tap(const Rect& area, int y, ControlHost& host) override;
    void add_to_model(ScreenModel& model, const Rect& area) const override;
    void describe(Description& d) const override;
};

class RadioGroupImpl : public ControlImpl {
public:
    RadioGroupImpl() : ControlImpl(Kind::RadioGroup) {}
    std::vector<CheckButtonImpl*> buttons;
};

}  // namespace osp::rt
