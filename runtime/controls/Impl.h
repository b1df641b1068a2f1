// The runtime side of the platform's control, listener, timer and drawing
// classes. Application objects hold only a pointer to these.
#pragma once

#include "draw/Pixmap.h"
#include "draw/Png.h"
#include "registry/RegistryStore.h"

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

// Alive while its listener is; registrations keep a weak reference.
class ListenerLife {
public:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

template <class L>
struct ListenerRef {
    L* listener = nullptr;
    std::weak_ptr<int> life;
    bool alive() const { return listener && !life.expired(); }
};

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
};

class RadioGroupImpl : public ControlImpl {
public:
    RadioGroupImpl() : ControlImpl(Kind::RadioGroup) {}
    std::vector<CheckButtonImpl*> buttons;
};

class BitmapImpl {
public:
    // As decoded: a palette picture stays indexed until it is first drawn.
    Picture picture;
    std::string path;  // the path it was decoded from, if any

    int width() const { return picture.width; }
    int height() const { return picture.height; }
};

class CanvasImpl {
public:
    Osp::Ui::Control* owner = nullptr;
    std::weak_ptr<int> ownerLife;
    Rect area;  // owner's rectangle on the screen
};

class TimerImpl {
public:
    bool constructed = false;
    ListenerRef<Osp::Base::Runtime::ITimerEventListener> listener;
    std::uint64_t pending = 0;  // loop timer id, 0 when not armed
};

class ApplicationImpl {
public:
    Host* rt = nullptr;
};

struct Access {
    static ControlImpl* impl(const Osp::Ui::Control& c) { return c.pImpl_; }
    template <class T>
    static T* impl_as(const Osp::Ui::Control& c) { return static_cast<T*>(c.pImpl_); }
    static ListenerLife* life(const Osp::Base::Runtime::IEventListener& l) { return l.pLife_; }
    template <class L>
    static ListenerRef<L> ref(L& l) {
        const Osp::Base::Runtime::IEventListener& base = l;
        return ListenerRef<L>{&l, base.pLife_->token};
    }
    static BitmapImpl* impl(const Osp::Graphics::Bitmap& b) { return b.pImpl_; }
    static CanvasImpl* impl(const Osp::Graphics::Canvas& c) { return c.pImpl_; }
    static ItemFormatData* data(const Osp::Ui::Controls::CustomListItemFormat& f) { return f.pData_; }
    static ListItemImpl* impl(const Osp::Ui::Controls::CustomListItem& i) { return i.pImpl_; }
    static TimerImpl* impl(const Osp::Base::Runtime::Timer& t) { return t.pImpl_; }
    static ApplicationImpl* impl(const Osp::App::Application& a) { return a.pImpl_; }
    static Osp::App::AppRegistry* make_registry(RegistryStore* store);
    static Osp::App::AppFrame* make_app_frame(Osp::Ui::Controls::Frame* frame);
    static void set_frame(Osp::App::AppFrame& af, Osp::Ui::Controls::Frame* f) { af.pFrame_ = f; }
};

} // namespace osp::rt
