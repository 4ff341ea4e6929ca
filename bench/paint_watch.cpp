// What the user sees of a new window: watches the screen where each new
// top-level window is mapped and prints, on the wall clock (ms),
//   mapped    the X server mapped it,
//   appeared  the screen there first differed from what it showed before,
//   painted   the screen there first looked as it does once settled,
// one JSON line per window, once its look has not changed for a second (or
// eight seconds after mapping). Anything that draws in steps (an empty frame,
// then a toolbar, then the page) shows as `appeared` before `painted`.
// usage: paint_watch   (prints "ready" once it watches; DISPLAY as usual)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

double wall_clock_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// Every second pixel of every second row, without the alpha byte.
using Look = std::vector<std::uint32_t>;

// Pixels differ when one colour channel is more than a rounding apart; looks
// differ when more than a caret's worth of pixels do.
bool looks_alike(const Look& a, const Look& b) {
    if (a.size() != b.size()) return false;
    const auto channel = [](std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); };
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const int shift : {0, 8, 16}) {
            if (std::abs(channel(a[i], shift) - channel(b[i], shift)) > 8) {
                ++differing;
                break;
            }
        }
    }
    return differing * 1000 <= a.size() * 5;
}

// The pixels of one area of the screen, read through shared memory.
class ScreenReader {
public:
    ScreenReader(Display* display, const Rectangle& area) : display_(display), area_(area) {
        const int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                 nullptr, &segment_, area.width, area.height);
        if (!image_ || image_->bits_per_pixel != 32) return;
        segment_.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (segment_.shmid < 0) return;
        void* memory = shmat(segment_.shmid, nullptr, 0);
        shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (memory == reinterpret_cast<void*>(-1)) return;
        segment_.shmaddr = image_->data = static_cast<char*>(memory);
        attached_ = XShmAttach(display, &segment_) != 0;
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;
    ~ScreenReader() {
        if (attached_) XShmDetach(display_, &segment_);
        if (segment_.shmaddr) shmdt(segment_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }

    bool usable() const { return attached_; }

    // The area as the screen shows it now; false when the server would not give it.
    bool read() {
        return XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x, area_.y, AllPlanes) != 0;
    }

    // What the last read showed of `part` (in screen coordinates, inside the area).
    Look look_of(const Rectangle& part) const {
        Look look;
        for (int y = part.y; y < part.y + part.height; y += 2) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + static_cast<size_t>(y - area_.y) *
                                                                                        image_->bytes_per_line);
            for (int x = part.x; x < part.x + part.width; x += 2) look.push_back(row[x - area_.x] & 0xffffff);
        }
        return look;
    }
    Look look() const { return look_of(area_); }

private:
    Display* display_;
    Rectangle area_;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

struct Frame {
    double at;
    Look look;
};

// The window's area on screen, clipped to the screen.
Rectangle on_screen(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int left = std::max(attributes.x, 0), top = std::max(attributes.y, 0);
    const int right = std::min(attributes.x + attributes.width, screen_width);
    const int bottom = std::min(attributes.y + attributes.height, screen_height);
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

void watch(Display* display, Window window, double mapped, const Look& before, const Rectangle& area) {
    ScreenReader reader(display, area);
    if (!reader.usable()) return;
    constexpr double settle_ms = 1000, longest_ms = 8000;
    std::vector<Frame> frames;  // each look that differs from the one before it
    double last_change = mapped;
    for (double now = wall_clock_ms(); now - last_change < settle_ms && now - mapped < longest_ms;
         now = wall_clock_ms()) {
        // A read every two milliseconds or so: reading without a pause took
        // a core from the program being watched.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!reader.read()) continue;
        Look look = reader.look();
        const Look& previous = frames.empty() ? before : frames.back().look;
        if (look != previous) {
            if (!looks_alike(look, previous)) last_change = now;
            frames.push_back({now, std::move(look)});
        }
    }
    const Look& settled = frames.empty() ? before : frames.back().look;
    double appeared = 0, painted = 0;
    for (const auto& frame : frames) {
        if (!appeared && !looks_alike(frame.look, before)) appeared = frame.at;
        if (looks_alike(frame.look, settled)) {
            painted = frame.at;
            break;
        }
    }
    std::printf(
        "{\"window\":%lu,\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d,\"mapped\":%.1f,\"appeared\":%.1f,"
        "\"painted\":%.1f,\"frames\":%zu}\n",
        window, area.x, area.y, area.width, area.height, mapped, appeared, painted, frames.size());
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        std::fprintf(stderr, "paint_watch: no display\n");
        return 1;
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display.get(), &major, &minor, &pixmaps)) {
        std::fprintf(stderr, "paint_watch: the X server has no shared-memory images\n");
        return 1;
    }
    const Rectangle screen{0, 0, DisplayWidth(display.get(), DefaultScreen(display.get())),
                           DisplayHeight(display.get(), DefaultScreen(display.get()))};
    ScreenReader whole_screen(display.get(), screen);
    if (!whole_screen.usable()) {
        std::fprintf(stderr, "paint_watch: cannot share a 32-bit screen image with the X server\n");
        return 1;
    }
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), False);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        // What the screen shows before the next window is mapped.
        if (!whole_screen.read()) return 1;
        XEvent event;
        XNextEvent(display.get(), &event);
        // Pop-ups and tooltips are override-redirect; a program's window is not.
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        const double mapped = wall_clock_ms();
        const Rectangle area = on_screen(display.get(), event.xmap.window);
        if (area.width < 2 || area.height < 2) continue;
        watch(display.get(), event.xmap.window, mapped, whole_screen.look_of(area), area);
    }
}
