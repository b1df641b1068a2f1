// SPDX-License-Identifier: MIT
// The runtime's way into the platform classes: each holds a private pointer
// to its runtime side, and Access (their one friend) hands it out. Listener
// lifetimes live here too, since every layer that calls back needs them.
#pragma once

#include <osp/App.h>
#include <osp/Controls.h>
#include <osp/Graphics.h>
#include <osp/Runtime.h>
#include <osp/System.h>
#include <osp/Ui.h>

#include <memory>

namespace osp::rt {

class ControlImpl;
class BitmapImpl;
class CanvasImpl;
class ItemFormatData;
class ListItemImpl;
class TimerImpl;
class ApplicationImpl;
class RegistryStore;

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

struct Access {
    static ControlImpl* impl(const Osp::Ui::Control& c) { return c.pImpl_; }
    template <class T>
    static T* impl_as(const Osp::Ui::Control& c) {
        return static_cast<T*>(c.pImpl_);
    }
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

}  // namespace osp::rt
