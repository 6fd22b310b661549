// Another client's windows on the X display, for the end-to-end tests' window
// lookups: opens a window titled TITLE, keeps it PERIOD_MS milliseconds,
// destroys it, and again, until SIGTERM or SIGINT:
//
//   window_churn TITLE PERIOD_MS
//
// The windows carry the client's process id (_NET_WM_PID), as an application's
// do, and take no focus (no input, _NET_WM_USER_TIME 0, which tells the window
// manager not to activate them), so that keys typed meanwhile stay where they were.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unistd.h>

namespace {

void set_cardinal(Display* display, Window window, const char* property, long value) {
  XChangeProperty(display, window, XInternAtom(display, property, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

Window open_window(Display* display, std::string_view title) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 160, 90, 0, 0, 0);
  XStoreName(display, window, title.data());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  set_cardinal(display, window, "_NET_WM_PID", getpid());
  set_cardinal(display, window, "_NET_WM_USER_TIME", 0);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(display, window, &hints);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

// Waits `milliseconds`; false when a signal to end came meanwhile (the signals are blocked and taken here).
bool wait_unless_ended(const sigset_t& ending, long milliseconds) {
  const timespec period{.tv_sec = milliseconds / 1000, .tv_nsec = (milliseconds % 1000) * 1'000'000};
  return sigtimedwait(&ending, nullptr, &period) < 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long period = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (period <= 0) {
    std::fprintf(stderr, "usage: window_churn TITLE PERIOD_MS\n");
    return 2;
  }
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_churn: cannot open the display %s\n", XDisplayName(nullptr));
    return 1;
  }
  for (bool going = true; going;) {
    const Window window = open_window(display, argv[1]);
    going = wait_unless_ended(ending, period);
    XDestroyWindow(display, window);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
