/* Test helper: acts on the top-level X11 window with a given title, as a window manager would.
 *   x11window close TITLE   sends WM_DELETE_WINDOW (the close button)
 *   x11window state TITLE   prints "viewable", "hidden" or "absent"
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>

/* Depth-first search below parent for the first window whose name equals title exactly; each
   child's subtree is searched before the next sibling, and 0 comes back when nothing matches or
   XQueryTree fails. */
static Window find(Display* display, Window parent, const char* title)
{
    Window root, parentOut, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = NULL;
        /* XFetchName can succeed without setting a name, so the string is compared and freed only
           when one came back. */
        if (XFetchName(display, children[i], &name) && name) {
            if (strcmp(name, title) == 0)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = find(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

int main(int argc, char** argv)
{
    /* Exit codes: 2 for wrong arguments or no display, 1 when close finds no window, 0 otherwise. */
    if (argc != 3) {
        fprintf(stderr, "usage: %s close|state TITLE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    const Window window = find(display, DefaultRootWindow(display), argv[2]);
    /* The state command always exits 0; a window that is missing, or whose attributes cannot be
       read, prints "absent". */
    if (strcmp(argv[1], "state") == 0) {
        XWindowAttributes attributes;
        if (!window || !XGetWindowAttributes(display, window, &attributes))
            puts("absent");
        else
            puts(attributes.map_state == IsViewable ? "viewable" : "hidden");
        XCloseDisplay(display);
        return 0;
    }
    if (!window) {
        fprintf(stderr, "no window titled %s\n", argv[2]);
        XCloseDisplay(display);
        return 1;
    }
    /* Builds the WM_PROTOCOLS client message with WM_DELETE_WINDOW in the first data word and
       CurrentTime in the second, the form a window manager sends for the close button. */
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    /* Pushes the queued event to the server; the tool does not wait for the window to react. */
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}
