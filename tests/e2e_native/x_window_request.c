/* x_window_request close|destroy WINDOW: what another X client can do to
   a top-level window. close asks it to close the way a window manager's
   close button does (WM_PROTOCOLS / WM_DELETE_WINDOW), so the tests need
   no window manager; destroy destroys it under its owner (XDestroyWindow),
   which no window manager's button does. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Status AskToClose(Display *display, Window window)
{
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(display, window, False, NoEventMask, &event);
}

static Status Destroy(Display *display, Window window)
{
    XDestroyWindow(display, window);
    return 1;
}

int main(int argc, char **argv)
{
    Status (*request)(Display *, Window) = NULL;
    if (argc == 3 && strcmp(argv[1], "close") == 0)
        request = AskToClose;
    else if (argc == 3 && strcmp(argv[1], "destroy") == 0)
        request = Destroy;
    if (request == NULL) {
        fprintf(stderr, "usage: %s close|destroy WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    Status sent = request(display, (Window)strtoul(argv[2], NULL, 0));
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
