// SPDX-License-Identifier: MIT
#include "display/window/WindowDisplay.h"
#include "display/window/WaylandProbe.h"

#include "display/window/WindowModule.h"

#include "draw/Pixmap.h"
#include "draw/Png.h"
#include "draw/Text.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace osp::rt {

namespace {

constexpr std::uint8_t kLetterbox[3] = {0x1c, 0x1e, 0x22};
constexpr std::uint32_t kHintBackground = 0xFF1C1E22u;
constexpr std::uint32_t kHintText = 0xFFA8ADB5u;
constexpr int kDragThreshold = 8;  // window points before a press becomes a drag
constexpr int kLineStep = 40;      // screen pixels per wheel notch

constexpr std::uint8_t kFocusRing[3] = {0xff, 0xb3, 0x00};  // amber: clear on every scheme

// The screen's hint items on one line.
std::string hint_line(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "    ") + item;
    return text;
}

// Which SDL video driver to use: Wayland natively when WAYLAND_DISPLAY names
// a compositor that can hold a window, X11 otherwise. Wayland is probed by us
// first (SDL crashes on a compositor without a seat). False with why when
// neither will do. SDL_VIDEODRIVER in the environment still wins.
bool pick_driver(std::string& driver, std::string* why) {
    if (const char* forced = std::getenv("SDL_VIDEODRIVER"); forced && *forced) {
        driver = forced;
        return true;
    }
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    std::string wlWhy;
    if (wl && *wl) {
        if (WaylandProbe::usable(2000, &wlWhy)) {
            driver = "wayland";
            return true;
        }
    }
    if (x && *x) {
        driver = "x11";
        return true;
    }
    if (why) *why = wlWhy;
    return false;
}

void set_hints(const std::string& driver) {
    // Only the kind of server chosen: probing the other one prints errors of
    // its own.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    // The launcher handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The GL path on a software rasteriser wakes far more often and starts
    // slower. SDL's Wayland driver has no window surface of its own, though:
    // it makes one from a texture, which needs that renderer.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Batched, SDL takes no window surface at a new size before we have seen
    // the resize (and asked back a size too large to draw).
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, driver == "wayland" ? "1" : "0");
    // A battery monitor must not keep the desktop awake.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

// Xlib ends the process (exit 1) when the connection breaks, unless the
// exit handler returns; the display is then dead, its calls return at once,
// and the next process() ends the application as a closed window does.
std::atomic<bool> g_connectionLost{false};
using XIOErrorExitHandler = void (*)(::Display*, void*);
using XErrorHandlerFn = int (*)(::Display*, XErrorEvent*);
using XIOErrorHandlerFn = int (*)(::Display*);
XErrorHandlerFn g_previousErrorHandler = nullptr;
unsigned long g_ourWindow = 0;

// Set while SDL tears the window down, after the application has ended.
std::atomic<bool> g_tearingDown{false};

void connection_lost(::Display*, void*) {
    g_connectionLost = true;
    // Lost in the middle of SDL's teardown: returning would leave SDL waiting
    // in Xlib for an event from a server that is gone, for ever (a logout
    // takes the server and sends us SIGTERM at once). The application has
    // ended and saved; the process ends here, as one whose window was lost.
    if (g_tearingDown) {
        std::fflush(nullptr);
        _exit(kExitDisplayLost);
    }
}
int quiet_io_error(::Display*) { return 0; }

// Requests on our window once someone destroyed it fail: those errors mean
// the window is gone, not that we are wrong; any other goes where it went.
int window_error(::Display* d, XErrorEvent* e) {
    if (g_ourWindow && e->resourceid == g_ourWindow && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        g_connectionLost = true;
        return 0;
    }
    // SDL's handler passes errors on to the one it found, which after a second
    // SDL_Init is this one: once round is enough.
    static bool inside = false;
    if (inside || !g_previousErrorHandler) return 0;
    inside = true;
    const int r = g_previousErrorHandler(d, e);
    inside = false;
    return r;
}

// Xlib's handlers are its globals, and Xlib may stay loaded when this
// module is unloaded (a library SDL needs keeps it): after SDL has quit,
// handlers of ours go back to Xlib's defaults, anyone else's stay.
void unwatch_x11() {
    g_ourWindow = 0;
    g_previousErrorHandler = nullptr;
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return;
    auto setIo = reinterpret_cast<XIOErrorHandlerFn (*)(XIOErrorHandlerFn)>(dlsym(lib, "XSetIOErrorHandler"));
    auto setError = reinterpret_cast<XErrorHandlerFn (*)(XErrorHandlerFn)>(dlsym(lib, "XSetErrorHandler"));
    if (setIo)
        if (XIOErrorHandlerFn was = setIo(nullptr); was != quiet_io_error) setIo(was);
    if (setError)
        if (XErrorHandlerFn was = setError(nullptr); was != window_error) setError(was);
    dlclose(lib);
}

void watch_x11_connection(::Display* display, unsigned long window) {
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return;
    auto setExit =
        reinterpret_cast<void (*)(::Display*, XIOErrorExitHandler, void*)>(dlsym(lib, "XSetIOErrorExitHandler"));
    auto setIo = reinterpret_cast<int (*(*)(int (*)(::Display*)))(::Display*)>(dlsym(lib, "XSetIOErrorHandler"));
    auto setError = reinterpret_cast<int (*(*)(int (*)(::Display*, XErrorEvent*)))(::Display*, XErrorEvent*)>(
        dlsym(lib, "XSetErrorHandler"));
    if (setExit && setIo) {
        setIo(quiet_io_error);
        setExit(display, connection_lost, nullptr);
    }
    if (setError) {
        g_ourWindow = window;
        auto previous = setError(window_error);
        if (previous != window_error) g_previousErrorHandler = previous;
    }
    // Being covered whole by another window: SDL does not say, the server
    // does (VisibilityNotify), so the application can go to the background.
    auto attributes =
        reinterpret_cast<int (*)(::Display*, ::Window, XWindowAttributes*)>(dlsym(lib, "XGetWindowAttributes"));
    auto select = reinterpret_cast<int (*)(::Display*, ::Window, long)>(dlsym(lib, "XSelectInput"));
    XWindowAttributes a{};
    if (attributes && select && attributes(display, window, &a))
        select(display, window, a.your_event_mask | VisibilityChangeMask);
    dlclose(lib);  // NOLOAD: still loaded, by SDL
}

// The X resources the desktop set (RESOURCE_MANAGER, read by Xlib when a
// connection opens), through the Xlib that SDL's driver loaded; "" without.
std::string x11_resources() {
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return {};
    auto open = reinterpret_cast<::Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto resources = reinterpret_cast<char* (*)(::Display*)>(dlsym(lib, "XResourceManagerString"));
    auto close = reinterpret_cast<int (*)(::Display*)>(dlsym(lib, "XCloseDisplay"));
    std::string text;
    if (open && resources && close)
        if (::Display* d = open(nullptr)) {
            if (const char* r = resources(d)) text = r;
            close(d);
        }
    dlclose(lib);
    return text;
}

bool driver_shows_a_window() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d && std::strcmp(d, "offscreen") != 0 && std::strcmp(d, "dummy") != 0;
}

}  // namespace

std::unique_ptr<WindowDisplay> WindowDisplay::open(const WindowOptions& options, std::string* why) {
    std::unique_ptr<WindowDisplay> d(new WindowDisplay());
    if (!d->create(options, why)) return nullptr;
    return d;
}

bool WindowDisplay::create(const WindowOptions& options, std::string* why) {
    // Without a server named, SDL would fall back to drivers that show nothing.
    if (!WindowModule::server_named(why)) return false;
    std::string driver;
    if (!pick_driver(driver, why)) return false;
    set_hints(driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (why) *why = std::string("no display server answers: ") + SDL_GetError();
        return false;
    }
    if (!driver_shows_a_window()) {
        if (why)
            *why = std::string("no display server answers (SDL fell back to '") + SDL_GetCurrentVideoDriver() + "')";
        return false;
    }
    // On Wayland the compositor scales window points to the output's pixels
    // (SDL asks for buffers at the output's scale); on X11 the window is in
    // pixels and the desktop says its scale through GDK_SCALE or Xft.dpi.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    int w = 0, h = 0, x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (options.place.known()) {
        // Made again after being put away: as it was, where the desktop
        // still has room for it.
        w = options.place.w;
        h = options.place.h;
        x = options.place.x;
        y = options.place.y;
        const bool inside = usable.w <= 0 || (x < usable.x + usable.w && y < usable.y + usable.h && x + w > usable.x &&
                                              y + h > usable.y);
        if (!inside) WindowLayout::place(w, h, {usable.x, usable.y, usable.w, usable.h}, x, y);
    } else {
        const double desktop =
            driver == "x11" ? WindowLayout::desktop_scale(std::getenv("GDK_SCALE"), x11_resources().c_str()) : 1;
        bool cut = false;
        const double scale = WindowLayout::start_scale(options.scale, desktop, usable.w, usable.h, 480, 800, cut);
        if (cut)
            std::fprintf(stderr, "--scale=%g: the window would not fit the desktop's usable %dx%d; it starts at %.2f\n",
                         options.scale, usable.w, usable.h, scale);
        WindowLayout::window_size(scale, 480, 800, w, h);
        if (usable.w > 0 && usable.h > 0) WindowLayout::place(w, h, {usable.x, usable.y, usable.w, usable.h}, x, y);
    }
    title_ = options.title;
    icon_ = options.icon;
    // SDL's window surface is as large as the window: at most the desktop, or
    // the largest the screen is drawn if that is more.
    WindowLayout::window_size(WindowLayout::kMaxScale, 480, 800, maxW_, maxH_);
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        maxW_ = std::max(maxW_, std::min(b.x + b.w, kMostPixels));
        maxH_ = std::max(maxH_, std::min(b.y + b.h, kMostPixels));
    }
    if (!make_window(x, y, w, h, true) || !make_renderer()) {
        if (why) *why = std::string("SDL could not create it: ") + SDL_GetError();
        return false;
    }
    pendingFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pendingFd_ < 0) connFd_ = -1;  // without it buffered events could be missed: poll instead

    redraw();  // the letterbox until the first frame comes
    flag_pending_events();
    return true;
}

// The window alone, shown or not: an unmapped window without a renderer
// holds no pixels. Every window is on SDL's one connection to the server.
bool WindowDisplay::make_window(int x, int y, int w, int h, bool shown) {
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (shown ? 0 : SDL_WINDOW_HIDDEN);
    window_ = SDL_CreateWindow(title_.c_str(), x, y, w, h, flags);
    if (!window_) return false;
    set_icon(icon_);
    int minW = 0, minH = 0;
    WindowLayout::window_size(WindowLayout::kMinScale, 480, 800, minW, minH);
    SDL_SetWindowMinimumSize(window_, minW, minH);
    SDL_SetWindowMaximumSize(window_, maxW_, maxH_);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info)) {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) {
            if (!connKnown_) connFd_ = ConnectionNumber(info.info.x11.display);
            nativeWindow_ = info.info.x11.window;
            watch_x11_connection(info.info.x11.display, nativeWindow_);
            // For DestroyNotify, which SDL does not pass on otherwise.
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
        if (info.subsystem == SDL_SYSWM_WAYLAND && !connKnown_) connFd_ = wl_display_get_fd(info.info.wl.display);
#endif
    }
    connKnown_ = true;  // the one connection: the loop waits on what the first window gave
    return true;
}

// The software renderer takes the window's surface (on X11 a shared-memory
// image as large as the window) as it is made.
bool WindowDisplay::make_renderer() {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    SDL_RendererInfo renderer{};
    if (SDL_GetRendererInfo(renderer_, &renderer) == 0) {
        maxTextureW_ = renderer.max_texture_width;
        maxTextureH_ = renderer.max_texture_height;
    }
    drawW_ = drawH_ = 0;  // a layout, a hint strip and a texture at the first draw
    needRedraw_ = true;
    return true;
}

// Put away in the tray: SDL 2.26 frees a window's surface only with the
// window, so the window goes with its renderer, textures and frames, and an
// unmapped one of the same size and place stands in until it is shown.
void WindowDisplay::put_away() {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    if (hintTex_) SDL_DestroyTexture(hintTex_);
    if (frameTex_) SDL_DestroyTexture(frameTex_);
    hintTex_ = frameTex_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    g_ourWindow = 0;
    frame_ = Pixmap{};
    scaled_ = Pixmap{};
    scaledStale_ = true;
    band_ = RowSpan{};
    hidden_ = true;
    covered_ = false;
    refusedW_ = refusedH_ = 0;
    if (!make_window(x, y, w, h, false)) gone_ = true;  // ends the application as a lost window
    ++putAways_;
    malloc_trim(0);
}

WindowDisplay::~WindowDisplay() {
    if (g_connectionLost) {
        // SDL's teardown talks to the server on a second connection of its
        // own, without the handler above, and Xlib would end the process
        // (exit 1) before the launcher gives its status. SDL stays as it is:
        // the process is ending.
        if (pendingFd_ >= 0) close(pendingFd_);
        return;
    }
    g_tearingDown = true;
    if (hintTex_) SDL_DestroyTexture(hintTex_);
    if (frameTex_) SDL_DestroyTexture(frameTex_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (pendingFd_ >= 0) close(pendingFd_);
    SDL_Quit();
    unwatch_x11();
    g_tearingDown = false;
}

WindowPlace WindowDisplay::place() const {
    WindowPlace p;
    if (!window_) return p;
    SDL_GetWindowPosition(window_, &p.x, &p.y);
    SDL_GetWindowSize(window_, &p.w, &p.h);
    return p;
}

std::vector<int> WindowDisplay::fds() const {
    if (connFd_ < 0) return {};
    return {connFd_, pendingFd_};
}

void WindowDisplay::flag_pending_events() {
    if (pendingFd_ < 0) return;
    if (lost()) {
        // Found while drawing: process() must run to end the application.
        std::uint64_t one = 1;
        ssize_t r = write(pendingFd_, &one, sizeof one);
        (void)r;
        return;
    }
    // Reading replies (XSync after drawing, for one) can move events into
    // Xlib's queue, where poll() on the connection no longer sees them.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        std::uint64_t one = 1;
        ssize_t r = write(pendingFd_, &one, sizeof one);
        (void)r;
    }
}

bool WindowDisplay::shown() const {
    return window_ && renderer_ && (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void WindowDisplay::set_shown(bool shown) {
    if (lost()) return;
    if (shown) {
        if (!renderer_ && !make_renderer()) {
            std::fprintf(stderr, "cannot draw the window again: %s\n", SDL_GetError());
            gone_ = true;
        } else {
            SDL_ShowWindow(window_);
            SDL_RestoreWindow(window_);
            SDL_RaiseWindow(window_);
        }
    } else if (renderer_) {
        put_away();
    }
    // SDL waits for the server's answer, reading events past poll()'s view;
    // a window put away is told to the screen from process().
    flag_pending_events();
    if (!shown && pendingFd_ >= 0) {
        std::uint64_t one = 1;
        ssize_t r = write(pendingFd_, &one, sizeof one);
        (void)r;
    }
}

void WindowDisplay::process(InputSink& sink) {
    if (pendingFd_ >= 0) {
        std::uint64_t v;
        while (read(pendingFd_, &v, sizeof v) > 0) {}
    }
    SDL_Event e;
    for (;;) {
        if (lost()) break;
        while (SDL_PollEvent(&e)) handle(e, sink);
        report_visibility(sink);  // a window put away says so here
        if (needRedraw_ && visible_ && !lost()) redraw();
        SDL_PumpEvents();
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) break;
    }
    if (lost() && !closed_) {
        closed_ = true;
        set_display_lost(true);
        std::fprintf(stderr, "%s\n",
                     gone_ ? "the window was destroyed from outside; the application is ended as if it had been closed"
                           : "lost the connection to the display server; the application is ended as if its window had "
                             "been closed");
        sink.close();
    }
}

bool WindowDisplay::lost() const { return gone_ || g_connectionLost; }

double WindowDisplay::drawn_scale() const { return layout_.screen().empty() ? 1 : layout_.scale(); }

bool WindowDisplay::drawn_fits() const {
    const Rect& at = layout_.screen();
    return drawn_ && drawn_->width == at.w && drawn_->height == at.h && frame_.height > 0;
}

void WindowDisplay::present(const ComposedFrame& f) {
    const Pixmap& screen = f.screen;
    const ScreenModel& model = f.model;
    const RowSpan& changed = f.changed;
    if (lost()) {
        flag_pending_events();
        return;
    }
    const Rect focus =
        f.focus >= 0 && f.focus < int(model.buttons.size()) ? model.buttons[std::size_t(f.focus)].area : Rect{};
    if (!(focus == focus_)) {
        focus_ = focus;
        needRedraw_ = true;
    }
    if (std::string hint = hint_line(f.hint); hint != hint_) {
        hint_ = std::move(hint);
        render_hint();
        needRedraw_ = true;
    }
    // Put away: nothing is kept; the frame after showing comes whole.
    if (screen.width <= 0 || screen.height <= 0 || !renderer_) return;
    drawn_ = f.drawn;
    if (screen.width != frame_.width || screen.height != frame_.height || !frameTex_) {
        frame_ = screen;
        drawW_ = drawH_ = 0;  // a new layout, and a texture for it, at the next draw
        needRedraw_ = true;
    } else if (!changed.empty()) {
        // Only the rows the composer says changed are copied and sent.
        const int first = std::max(0, changed.top), last = std::min(screen.height - 1, changed.bottom);
        if (first <= last) {
            std::memcpy(frame_.pixels.data() + std::size_t(first) * screen.width,
                        screen.pixels.data() + std::size_t(first) * screen.width,
                        std::size_t(last - first + 1) * screen.width * 4);
            upload_rows(first, last);
        }
    }
    if (needRedraw_ && visible_)
        redraw();
    else if (!band_.empty() && visible_)
        redraw_band();
    drawn_ = nullptr;
    flag_pending_events();
}

// The texture holds the screen at the size it is drawn, so the renderer
// only ever copies it 1:1. The runtime draws the screen at that size too,
// text rendered there; until its first such frame (a window just resized)
// the frame is scaled here, and only the texture rows that the changed
// frame rows reach are scaled again (a clock's minute: a strip, not the
// whole screen); the filter's own clip keeps them exactly as a full scaling
// would make them.
void WindowDisplay::upload_rows(int first, int last) {
    if (!frameTex_) return;
    const Rect& at = layout_.screen();
    if (drawn_fits()) {
        // Drawn at this size by the runtime: its rows as they are.
        const double s = double(at.h) / frame_.height;
        const int top = std::clamp(int(std::floor(first * s)), 0, at.h - 1);
        const int bottom = std::clamp(int(std::ceil((last + 1) * s)) - 1, top, at.h - 1);
        const SDL_Rect rect{0, top, at.w, bottom - top + 1};
        SDL_UpdateTexture(frameTex_, &rect, drawn_->pixels.data() + std::size_t(top) * at.w, at.w * 4);
        add_band(top, bottom);
        scaledStale_ = true;
        if (scaled_.width != 0) scaled_ = Pixmap{};  // not needed while frames come drawn
        ++uploads_;
        return;
    }
    if (at.w == frame_.width && at.h == frame_.height) {
        const SDL_Rect band{0, first, frame_.width, last - first + 1};
        SDL_UpdateTexture(frameTex_, &band, frame_.pixels.data() + std::size_t(first) * frame_.width, frame_.width * 4);
        add_band(first, last);
        ++uploads_;
        return;
    }
    if (scaled_.width != at.w || scaled_.height != at.h || scaledStale_) {
        // Frames came drawn, or the size is new: the whole frame, scaled once.
        scaled_ = Pixmap(at.w, at.h, 0xFF000000u);
        scaledStale_ = false;
        first = 0;
        last = frame_.height - 1;
    }
    const double s = double(scaled_.height) / frame_.height;
    // A frame row reaches the texture rows whose filter window holds it: two
    // rows either side covers the bilinear and the averaging filters alike.
    const int top = std::clamp(int(std::floor((first - 2) * s)), 0, scaled_.height - 1);
    const int bottom = std::clamp(int(std::ceil((last + 3) * s)), top, scaled_.height - 1);
    const Rect band{0, top, scaled_.width, bottom - top + 1};
    fill_rect(scaled_, band, 0xFF000000u, band);
    blit_scaled(scaled_, scaled_.bounds(), frame_, band);
    const SDL_Rect rect{band.x, band.y, band.w, band.h};
    SDL_UpdateTexture(frameTex_, &rect, scaled_.pixels.data() + std::size_t(top) * scaled_.width, scaled_.width * 4);
    add_band(top, bottom);
    ++uploads_;
}

void WindowDisplay::rebuild_texture() {
    const long before = long(scaled_.width) * scaled_.height;
    if (frameTex_) SDL_DestroyTexture(frameTex_);
    frameTex_ = nullptr;
    scaled_ = Pixmap{};
    const Rect& at = layout_.screen();
    if (frame_.width <= 0 || frame_.height <= 0 || at.empty()) return;
    frameTex_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, at.w, at.h);
    if (!frameTex_) return;
    upload_rows(0, frame_.height - 1);
    // Smaller than before: give the difference back to the system, not only to malloc.
    if (long(scaled_.width) * scaled_.height < before) malloc_trim(0);
}

bool WindowDisplay::window_fits() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w <= maxW_ && h <= maxH_) {
        refusedW_ = refusedH_ = 0;
        return true;
    }
    // Made larger than the size hints allow, by a client that ignores them
    // (there is no window manager, or xdotool): asked back to the largest
    // size once. Drawing it as it is would take gigabytes, or overflow inside
    // SDL at 32767x32767.
    if (w == refusedW_ && h == refusedH_) return false;
    refusedW_ = w;
    refusedH_ = h;
    SDL_SetWindowSize(window_, std::min(w, maxW_), std::min(h, maxH_));
    SDL_GetWindowSize(window_, &w, &h);
    return w <= maxW_ && h <= maxH_;
}

void WindowDisplay::add_band(int top, int bottom) { band_.add(top, bottom + 1); }

// Only the texture rows that changed go to the window, and only they to the
// server: a clock's minute sends a strip, not the whole window. Anything
// else that changed (the layout, the focus ring) draws it all.
void WindowDisplay::redraw_band() {
    const RowSpan band = band_;
    band_ = RowSpan{};
    if (!renderer_) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (w != drawW_ || h != drawH_ || !frameTex_ || !focus_.empty() || !window_fits()) {
        redraw();
        return;
    }
    const Rect& s = layout_.screen();
    const SDL_Rect src{0, band.top, s.w, band.bottom - band.top + 1};
    const SDL_Rect dst{s.x, s.y + band.top, s.w, src.h};
    SDL_RenderCopy(renderer_, frameTex_, &src, &dst);
    SDL_RenderFlush(renderer_);
    // The software renderer draws on the window's surface; this is its
    // present, for the rows drawn.
    if (SDL_UpdateWindowSurfaceRects(window_, &dst, 1) != 0) {
        redraw();
        return;
    }
    ++bands_;
}

void WindowDisplay::redraw() {
    needRedraw_ = false;
    band_ = RowSpan{};
    if (!renderer_ || !window_fits()) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const int sw = frame_.width > 0 ? frame_.width : 480;
    const int sh = frame_.height > 0 ? frame_.height : 800;
    if (w != drawW_ || h != drawH_) {
        drawW_ = w;
        drawH_ = h;
        // The texture no larger than the renderer takes.
        double most = WindowLayout::kMaxScale;
        if (maxTextureW_ > 0) most = std::min(most, double(maxTextureW_) / sw);
        if (maxTextureH_ > 0) most = std::min(most, double(maxTextureH_) / sh);
        layout_ = WindowLayout::fit(w, h, sw, sh, most);
        render_hint();
        rebuild_texture();
    }
    SDL_SetRenderDrawColor(renderer_, kLetterbox[0], kLetterbox[1], kLetterbox[2], 255);
    SDL_RenderClear(renderer_);
    if (frameTex_) {
        const Rect& s = layout_.screen();
        SDL_Rect dst{s.x, s.y, s.w, s.h};
        SDL_RenderCopy(renderer_, frameTex_, nullptr, &dst);
    }
    if (hintTex_) {
        const Rect& r = layout_.hint();
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, hintTex_, nullptr, &dst);
    }
    draw_focus_ring();
    SDL_RenderPresent(renderer_);
    ++draws_;
}

// The application's own icon for the title bar and the task list; without
// one (or when it cannot be read) the window manager's default stands.
void WindowDisplay::set_icon(const std::string& path) {
    Pixmap icon;
    if (path.empty() || !decode_png_file(path, icon, nullptr)) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32, icon.width * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
}

// Around the focused check button, once the keyboard has moved the focus
// (a pointer user sees none), at the drawn scale, never less than 2 pixels.
void WindowDisplay::draw_focus_ring() {
    const Rect* a = &focus_;
    if (a->empty() || frame_.width <= 0 || frame_.height <= 0) return;
    const Rect& s = layout_.screen();
    const int x0 = s.x + a->x * s.w / frame_.width, x1 = s.x + (a->x + a->w) * s.w / frame_.width;
    const int y0 = s.y + a->y * s.h / frame_.height, y1 = s.y + (a->y + a->h) * s.h / frame_.height;
    const int t = std::max(2, 3 * s.w / frame_.width);
    SDL_SetRenderDrawColor(renderer_, kFocusRing[0], kFocusRing[1], kFocusRing[2], 255);
    const SDL_Rect bars[4] = {
        {x0, y0, x1 - x0, t}, {x0, y1 - t, x1 - x0, t}, {x0, y0, t, y1 - y0}, {x1 - t, y0, t, y1 - y0}};
    SDL_RenderFillRects(renderer_, bars, 4);
}

void WindowDisplay::render_hint() {
    if (hintTex_) SDL_DestroyTexture(hintTex_);
    hintTex_ = nullptr;
    if (!renderer_) return;
    const Rect& r = layout_.hint();
    if (r.empty()) return;
    // Drawn at the drawable's own resolution so it stays sharp at any size.
    Pixmap strip(r.w, r.h, kHintBackground);
    TextStyle style;
    style.pixelSize = std::max(6, r.h * 9 / 16);
    style.argb = kHintText;
    const char* text = hint_.c_str();
    while (style.pixelSize > 6 && text_width(text, style) > r.w - 8) --style.pixelSize;
    if (!draw_text(strip, strip.bounds(), text, style, Align::Center, strip.bounds())) return;
    hintTex_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, r.w, r.h);
    if (hintTex_) SDL_UpdateTexture(hintTex_, nullptr, strip.pixels.data(), r.w * 4);
}

void WindowDisplay::point_to_screen(int wx, int wy, int& sx, int& sy) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    // HiDPI: window points are not drawable pixels.
    const double px = (wx + 0.5) * drawW_ / std::max(1, ww);
    const double py = (wy + 0.5) * drawH_ / std::max(1, wh);
    layout_.to_screen(px, py, sx, sy);
}

bool WindowDisplay::point_on_screen(int wx, int wy) const {
    int sx = 0, sy = 0;
    point_to_screen(wx, wy, sx, sy);
    return sx >= 0 && sy >= 0 && sx < frame_.width && sy < frame_.height;
}

// Seen unless minimised, hidden or covered whole; the runtime hears each change once.
void WindowDisplay::report_visibility(InputSink& sink) {
    const bool visible = !hidden_ && !covered_;
    if (visible == visible_) return;
    visible_ = visible;
    sink.visibility(visible);
}

void WindowDisplay::handle(const SDL_Event& e, InputSink& sink) {
    switch (e.type) {
    case SDL_SYSWMEVENT:
#if defined(SDL_VIDEO_DRIVER_X11)
        if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& x = e.syswm.msg->msg.x11.event;
            if (x.type == DestroyNotify && x.xdestroywindow.window == nativeWindow_) gone_ = true;
            if (x.type == VisibilityNotify && x.xvisibility.window == nativeWindow_) {
                covered_ = x.xvisibility.state == VisibilityFullyObscured;
                report_visibility(sink);
            }
        }
#endif
        break;
    case SDL_QUIT:
        // The window manager's close; Ctrl+Q and Exit still end.
        if (closeHides_)
            set_shown(false);
        else
            sink.close();
        break;
    case SDL_WINDOWEVENT:
        // A window put away may still have events on their way.
        if (!window_ || e.window.windowID != SDL_GetWindowID(window_)) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            hidden_ = true;
            report_visibility(sink);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            hidden_ = false;
            report_visibility(sink);
            needRedraw_ = true;
            break;
        default: break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: needRedraw_ = true; break;
    case SDL_MOUSEBUTTONDOWN:
        // Touch arrives here too, as SDL's mouse emulation of the first finger.
        if (e.button.button != SDL_BUTTON_LEFT) break;
        pressed_ = true;
        dragging_ = false;
        pressWX_ = e.button.x;
        pressWY_ = e.button.y;
        point_to_screen(e.button.x, e.button.y, pressSX_, pressSY_);
        lastSY_ = pressSY_;
        break;
    case SDL_MOUSEMOTION: {
        if (!pressed_) break;
        if (!dragging_) {
            const int dx = e.motion.x - pressWX_, dy = e.motion.y - pressWY_;
            if (dx * dx + dy * dy <= kDragThreshold * kDragThreshold) break;
            dragging_ = true;
        }
        int sx = 0, sy = 0;
        point_to_screen(e.motion.x, e.motion.y, sx, sy);
        // Content follows the finger: dragging up scrolls the content up.
        if (sy != lastSY_) sink.scroll(pressSX_, pressSY_, lastSY_ - sy);
        lastSY_ = sy;
        break;
    }
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
        pressed_ = false;
        if (!dragging_ && point_on_screen(pressWX_, pressWY_)) sink.tap(pressSX_, pressSY_);
        dragging_ = false;
        break;
    case SDL_MOUSEWHEEL: {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        if (!point_on_screen(wx, wy)) break;
        int notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) break;
        int sx = 0, sy = 0;
        point_to_screen(wx, wy, sx, sy);
        // Wheel up shows what is above: content moves down.
        sink.scroll(sx, sy, -notches * kLineStep);
        break;
    }
    case SDL_KEYDOWN: handle_key(e, sink); break;
    default: break;
    }
}

namespace {

// SDL's key to the screen's; printable keys as the character they name.
bool key_of(const SDL_Keysym& k, KeyInput& in) {
    switch (k.sym) {
    case SDLK_F1: in.key = Key::F1; return true;
    case SDLK_ESCAPE: in.key = Key::Escape; return true;
    case SDLK_AC_BACK: in.key = Key::Back; return true;
    case SDLK_F2: in.key = Key::F2; return true;
    case SDLK_TAB: in.key = (k.mod & KMOD_SHIFT) ? Key::BackTab : Key::Tab; return true;
    case SDLK_UP: in.key = Key::Up; return true;
    case SDLK_DOWN: in.key = Key::Down; return true;
    case SDLK_LEFT: in.key = Key::Left; return true;
    case SDLK_RIGHT: in.key = Key::Right; return true;
    case SDLK_PAGEUP: in.key = Key::PageUp; return true;
    case SDLK_PAGEDOWN: in.key = Key::PageDown; return true;
    case SDLK_HOME: in.key = Key::Home; return true;
    case SDLK_END: in.key = Key::End; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: in.key = Key::Enter; return true;
    case SDLK_KP_PLUS: in.ch = '+'; return true;
    case SDLK_KP_MINUS: in.ch = '-'; return true;
    default: break;
    }
    if (k.sym < 0x20 || k.sym >= 0x7f) return false;
    in.key = Key::Char;
    in.ch = char(k.sym);
    return true;
}

}  // namespace

void WindowDisplay::handle_key(const SDL_Event& e, InputSink& sink) {
    const bool repeat = e.key.repeat != 0;
    if ((e.key.keysym.mod & KMOD_CTRL) != 0) {
        // Ends as the Exit softkey does: the application's own ending.
        if (e.key.keysym.sym == SDLK_q && !repeat) sink.close();
        return;
    }
    KeyInput in;
    if (!key_of(e.key.keysym, in)) return;
    in.repeat = repeat;
    if (SDL_GetMouseFocus() == window_) {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        if (point_on_screen(wx, wy)) point_to_screen(wx, wy, in.x, in.y);
    }
    sink.key(in);
}

}  // namespace osp::rt
