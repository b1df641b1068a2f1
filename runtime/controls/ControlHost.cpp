#include "controls/ControlHost.h"

#include "controls/Impl.h"

namespace osp::rt {

namespace {
ControlHost* g_current = nullptr;
} // namespace

ControlHost* ControlHost::current() { return g_current; }

void ControlHost::set_current_host(ControlHost* host) { g_current = host; }

void dispose_tree(Osp::Ui::Control* control) {
    struct Walk {
        static void terminating(Osp::Ui::Control* c) {
            c->OnTerminating();
            ControlImpl* ci = Access::impl(*c);
            if (ci->kind == Kind::Form || ci->kind == Kind::Frame || ci->kind == Kind::Container) {
                auto kids = static_cast<ContainerImpl*>(ci)->children;
                for (Osp::Ui::Control* k : kids) terminating(k);
            }
        }
    };
    Walk::terminating(control);
    delete control;
}

} // namespace osp::rt
