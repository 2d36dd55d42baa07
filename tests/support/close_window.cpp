// Asks the window of a given title to close, as a person's click on its
// close button does: waits (at most a minute, woken by the server's events)
// until a window of that title is mapped, then sends it the window
// manager's delete request. Exit code 0 when the request was sent.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The first window below `parent` whose title is `title`.
Window FindTitled(Display* display, Window parent, const char* title) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
    if (found == 0) found = FindTitled(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const time_t deadline = std::time(nullptr) + 60;
  Window window = FindTitled(display, root, argv[1]);
  while (window == 0 && std::time(nullptr) < deadline) {
    // Woken by the next structure change below the root (a window made,
    // mapped or named), or after a second to look again.
    const int fd = ConnectionNumber(display);
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fd, &read);
    timeval wait{1, 0};
    if (XPending(display) == 0) select(fd + 1, &read, nullptr, nullptr, &wait);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    window = FindTitled(display, root, argv[1]);
  }
  if (window == 0) {
    std::fprintf(stderr, "close_window: no window titled '%s' appeared\n", argv[1]);
    return 1;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom remove = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = protocols;
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(remove);
  message.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &message);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
