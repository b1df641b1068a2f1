// SPDX-License-Identifier: MIT
// Osp::Ui::Controls: forms, the frame, lists and check buttons.
#pragma once

#include <osp/Ui.h>

namespace osp {
namespace rt {
class ItemFormatData;
class ListItemImpl;
}  // namespace rt
}  // namespace osp

namespace Osp {
namespace Ui {
namespace Controls {

enum FormStyle {
    FORM_STYLE_NORMAL = 0x00,
    FORM_STYLE_TITLE = 0x01,
    FORM_STYLE_INDICATOR = 0x02,
    FORM_STYLE_SOFTKEY_0 = 0x10,
    FORM_STYLE_SOFTKEY_1 = 0x20,
};

enum HorizontalAlignment {
    ALIGNMENT_LEFT = 0,
    ALIGNMENT_CENTER = 1,
    ALIGNMENT_RIGHT = 2,
};

enum Softkey {
    SOFTKEY_0 = 0,
    SOFTKEY_1 = 1,
    SOFTKEY_COUNT = 2,
};

class Form : public Container {
public:
    Form();
    ~Form() override;

    // A combination of FormStyle flags, for instance 0x33: indicator, title, softkeys 0 and 1.
    Osp::Base::result Construct(int formStyle);
    Osp::Base::result SetTitleText(const Osp::Base::String& title, HorizontalAlignment alignment = ALIGNMENT_CENTER);
    Osp::Base::String GetTitleText() const;
    Osp::Base::result SetBackgroundColor(const Osp::Graphics::Color& colour);
    Osp::Base::result SetSoftkeyText(Softkey softkey, const Osp::Base::String& text);
    Osp::Base::result SetSoftkeyActionId(Softkey softkey, int actionId);
    Osp::Base::result AddSoftkeyActionListener(Softkey softkey, IActionEventListener& listener);
    Osp::Base::result RemoveSoftkeyActionListener(Softkey softkey, IActionEventListener& listener);
    // The area between the title and softkey bars, relative to the form.
    Osp::Graphics::Rectangle GetClientAreaBounds() const;
};

class Frame : public Container {
public:
    Frame();
    ~Frame() override;

    Osp::Base::result SetCurrentForm(const Form& form);
    Form* GetCurrentForm() const;
};

enum CustomListStyle {
    CUSTOM_LIST_STYLE_NORMAL = 0,
    CUSTOM_LIST_STYLE_RADIO = 1,
    CUSTOM_LIST_STYLE_MARK = 2,
};

// The layout of a list row: text elements, each with a rectangle within
// the row, a text size and colours. Rows share one format; it may be deleted
// while rows still use it.
class CustomListItemFormat : public Osp::Base::Object {
public:
    CustomListItemFormat();
    ~CustomListItemFormat() override;

    Osp::Base::result Construct();
    Osp::Base::result AddElement(int elementId, const Osp::Graphics::Rectangle& bounds, int textSize,
                                 const Osp::Graphics::Color& normalTextColor,
                                 const Osp::Graphics::Color& focusedTextColor);

private:
    CustomListItemFormat(const CustomListItemFormat&) = delete;
    CustomListItemFormat& operator=(const CustomListItemFormat&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::ItemFormatData* pData_;  // shared with the items that use it
};

class CustomListItem : public Osp::Base::Object {
public:
    CustomListItem();
    ~CustomListItem() override;

    Osp::Base::result Construct(int itemHeight);
    Osp::Base::result SetItemFormat(const CustomListItemFormat& format);
    Osp::Base::result SetElement(int elementId, const Osp::Base::String& text);

private:
    CustomListItem(const CustomListItem&) = delete;
    CustomListItem& operator=(const CustomListItem&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::ListItemImpl* pImpl_;
};

class CustomList : public Control {
public:
    CustomList();
    ~CustomList() override;

    Osp::Base::result Construct(const Osp::Graphics::Rectangle& bounds, CustomListStyle style, bool itemDivider = true);
    // Takes the item over.
    Osp::Base::result AddItem(const CustomListItem& item, int itemId);
    Osp::Base::result RemoveAllItems();
    int GetItemCount() const;
    Osp::Base::result AddCustomItemEventListener(ICustomItemEventListener& listener);
};

enum CheckButtonStyle {
    CHECK_BUTTON_STYLE_MARK = 0,
    CHECK_BUTTON_STYLE_MARK_WITH_DIVIDER = 1,
    CHECK_BUTTON_STYLE_ONOFF = 2,
    CHECK_BUTTON_STYLE_ONOFF_WITH_DIVIDER = 3,
    CHECK_BUTTON_STYLE_RADIO = 4,
    CHECK_BUTTON_STYLE_RADIO_WITH_DIVIDER = 5,
};

enum BackgroundStyle {
    BACKGROUND_STYLE_NONE = 0,
    BACKGROUND_STYLE_DEFAULT = 1,
};

enum GroupStyle {
    GROUP_STYLE_NONE = 0,
    GROUP_STYLE_SINGLE = 1,
    GROUP_STYLE_TOP = 2,
    GROUP_STYLE_MIDDLE = 3,
    GROUP_STYLE_BOTTOM = 4,
};

class CheckButton : public Control {
public:
    CheckButton();
    ~CheckButton() override;

    Osp::Base::result Construct(const Osp::Graphics::Rectangle& bounds, CheckButtonStyle style,
                                BackgroundStyle backgroundStyle, bool showTitle, const Osp::Base::String& text,
                                GroupStyle groupStyle = GROUP_STYLE_NONE);
    // Reported on a tap: checkedActionId when the tap checks the button,
    // uncheckedActionId when it clears it, selectedActionId (when not -1) when
    // it leaves a radio button checked.
    void SetActionId(int checkedActionId, int uncheckedActionId, int selectedActionId = -1);
    Osp::Base::result AddActionEventListener(IActionEventListener& listener);
    Osp::Base::result RemoveActionEventListener(IActionEventListener& listener);
    // Selecting a button of a radio group clears the others.
    void SetSelected(bool select);
    bool IsSelected() const;
    Osp::Base::String GetText() const;
};

// At most one of its buttons is selected. Not a visible control.
class RadioGroup : public Control {
public:
    RadioGroup();
    ~RadioGroup() override;

    Osp::Base::result Construct();
    Osp::Base::result Add(const CheckButton& button);
    Osp::Base::result Remove(const CheckButton& button);
    int GetItemCount() const;
};

}  // namespace Controls
}  // namespace Ui
}  // namespace Osp
