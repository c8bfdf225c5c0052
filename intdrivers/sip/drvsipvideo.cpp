// The video frame of the telephone driver: a child window of the main
// window, parked at 1 x 1 pixel until a video object is shown, then centred
// on top of that object's icon. The kit draws into native windows inside it.
#include "intdrivers/sip/drvsip.h"

#include "intdrivers/sip/siphost.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace korvel {

namespace {

// Only a windowing system gives native ids (the offscreen platform has none).
quintptr nativeId(QWidget *widget)
{
    if (!widget || QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    // The icons and every other sibling stay non-native.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    return quintptr(widget->winId());
}

} // namespace

void TDrvSIP::ApplyVideoWindows()
{
    if (!MyCore)
        return;
    const int w = fVideoWidth;
    const int h = fVideoHeight;
    voip::TVideoArea local;
    voip::TVideoArea remote;
    if (fVideoFrame) {
        if (!m_remoteVideo)
            m_remoteVideo = new QWidget(fVideoFrame);
        if (fShowLOcal && !m_localVideo)
            m_localVideo = new QWidget(fVideoFrame);
        if (fShowLOcal) {
            m_localVideo->setGeometry(0, 0, w, h);
            m_remoteVideo->setGeometry(w, 0, w, h);
            local = {nativeId(m_localVideo), 0, 0, w, h};
            remote = {nativeId(m_remoteVideo), w, 0, w, h};
        } else {
            m_remoteVideo->setGeometry(0, 0, w, h);
            remote = {nativeId(m_remoteVideo), 0, 0, w, h};
        }
    }
    MyCore->setVideoImagePos(local, remote);
}

void TDrvSIP::PlaceVideoFrame()
{
    QWidget *icon = fVideoParent;
    if (!fVideoFrame || !icon)
        return;
    const int frameWidth = fShowLOcal ? 2 * fVideoWidth : fVideoWidth;
    const int frameHeight = fVideoHeight;
    QWidget *parent = fVideoFrame->parentWidget();
    const QRect iconRect(icon->mapTo(parent->window(), QPoint(0, 0)) - parent->mapTo(parent->window(), QPoint(0, 0)),
                         icon->size());
    const int dx = (iconRect.width() - frameWidth) / 2;
    const int dy = (iconRect.height() - frameHeight) / 2;
    fVideoFrame->setGeometry(dx > 0 ? iconRect.left() + dx : iconRect.left(),
                             dy > 0 ? iconRect.top() + dy : iconRect.top(), frameWidth, frameHeight);
    fVideoFrame->raise();
}

void TDrvSIP::ParkVideoFrame()
{
    if (fVideoFrame)
        fVideoFrame->setGeometry(1, 1, 1, 1);
}

void TDrvSIP::StartDelayedVideo(int session)
{
    // On the GUI thread, and only while that call is still the active one
    // on the kit that answered it.
    const int generation = m_kitGeneration;
    QTimer::singleShot(qMax(0, fDelayVideo), m_context.get(), [this, session, generation] {
        if (!MyCore || m_kitGeneration != generation || session < 1 || session != fActiveCall)
            return;
        m_host->PostVideoStatus();
        try {
            MyCore->sendVideoStream(session, true);
        } catch (...) {
        }
    });
}

} // namespace korvel
