// The runtime side of the platform's control, listener, timer and drawing
// classes. Application objects hold only a pointer to these.
#pragma once

#include "base/Access.h"
#include "draw/Bitmap.h"
#include "draw/Canvas.h"
#include "controls/ControlHost.h"
#include "controls/Theme.h"
#include "display/ScreenModel.h"
#include "draw/Pixmap.h"

#include <osp/App.h>
#include <osp/Controls.h>
#include <osp/Graphics.h>
#include <osp/Runtime.h>
#include <osp/System.h>
#include <osp/Ui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class Host;

enum class Kind { Container, Form, Frame, List, CheckButton, RadioGroup };

class ControlImpl {
public:
    explicit ControlImpl(Kind k) : kind(k) {}
    virtual ~ControlImpl() = default;

    Kind kind;
    Osp::Ui::Control* self = nullptr;
    Osp::Ui::Control* parent = nullptr;
    std::u16string name;
    Rect bounds;  // relative to the parent's client area
    bool visible = true;
    std::shared_ptr<int> life = std::make_shared<int>(0);

    // Each kind of control paints itself, answers its own tap and says what
    // it shows; area is where it lies on the screen, clip what of it shows.
    virtual void paint(Pixmap& screen, const Rect& area, const Rect& clip, Theme& theme) const {
        (void)screen, (void)area, (void)clip, (void)theme;
    }
    // A tap at screen y within area (the control lies under it).
    virtual void tap(const Rect& area, int y, ControlHost& host) { (void)area, (void)y, (void)host; }
    virtual void describe(ScreenModel& model, const Rect& area) const { (void)model, (void)area; }
};

class ContainerImpl : public ControlImpl {
public:
    using ControlImpl::ControlImpl;
    std::vector<Osp::Ui::Control*> children;
};

struct Softkey {
    std::u16string text;
    int actionId = -1;
    std::vector<ListenerRef<Osp::Ui::IActionEventListener>> listeners;
};

class FormImpl : public ContainerImpl {
public:
    FormImpl() : ContainerImpl(Kind::Form) {}
    bool constructed = false;
    int style = 0;
    std::u16string title;
    Osp::Ui::Controls::HorizontalAlignment titleAlign = Osp::Ui::Controls::ALIGNMENT_CENTER;
    std::uint32_t background = 0xFFFFFFFFu;
    Softkey softkeys[Osp::Ui::Controls::SOFTKEY_COUNT];

    // What the form drew in its last OnDraw.
    bool drawn = false;
    std::string lastPicture;      // empty: none
    std::string drawingPicture;   // collected during the current OnDraw
    bool inOnDraw = false;

    bool has_title() const { return style & (Osp::Ui::Controls::FORM_STYLE_TITLE | Osp::Ui::Controls::FORM_STYLE_INDICATOR); }
    bool has_softkey(int i) const {
        return style & (i == 0 ? Osp::Ui::Controls::FORM_STYLE_SOFTKEY_0 : Osp::Ui::Controls::FORM_STYLE_SOFTKEY_1);
    }
    bool has_softkey_bar() const { return has_softkey(0) || has_softkey(1); }
    Rect client() const;  // in form (= screen) coordinates
};

class FrameImpl : public ContainerImpl {
public:
    FrameImpl() : ContainerImpl(Kind::Frame) {}
    Osp::Ui::Controls::Form* current = nullptr;
};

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
    std::shared_ptr<FormatElements> format;  // shared: the format object may go first
    std::vector<std::pair<int, std::u16string>> texts;  // by element id
};

class ListImpl : public ControlImpl {
public:
    ListImpl() : ControlImpl(Kind::List) {}
    ~ListImpl() override;
    bool constructed = false;
    int style = 0;
    bool divider = true;
    struct Item { int id; Osp::Ui::Controls::CustomListItem* item; };
    std::vector<Item> items;
    int scroll = 0;  // pixels of content above the top
    std::vector<ListenerRef<Osp::Ui::ICustomItemEventListener>> listeners;
    int content_height() const;
    void clamp_scroll();
    void paint(Pixmap& screen, const Rect& area, const Rect& clip, Theme& theme) const override;
    void tap(const Rect& area, int y, ControlHost& host) override;
    void describe(ScreenModel& model, const Rect& area) const override;
};

class RadioGroupImpl;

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
    void paint(Pixmap& screen, const Rect& area, const Rect& clip, Theme& theme) const override;
    void tap(const Rect& area, int y, ControlHost& host) override;
    void describe(ScreenModel& model, const Rect& area) const override;
};

class RadioGroupImpl : public ControlImpl {
public:
    RadioGroupImpl() : ControlImpl(Kind::RadioGroup) {}
    std::vector<CheckButtonImpl*> buttons;
};

class ApplicationImpl {
public:
    Host* rt = nullptr;
};

} // namespace osp::rt
