#pragma once
// What a real X server shows: the whole root window as a picture, for tests
// that look at the program as a person would. Link X11.
#include <QImage>
#include <QRect>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvel::test {

inline QImage GrabScreen(const QByteArray &display)
{
    Display *d = XOpenDisplay(display.constData());
    if (!d)
        return {};
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, root, &attributes);
    QImage shot(attributes.width, attributes.height, QImage::Format_RGB32);
    if (XImage *image = XGetImage(d, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap)) {
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                shot.setPixel(x, y, 0xFF000000 | (XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return shot;
}

} // namespace korvel::test
