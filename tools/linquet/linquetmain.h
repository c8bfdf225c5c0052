#pragma once
// The device finder's window: the VoIP engine's devices under the index the
// telephone driver's settings use, and a page that pings a server every
// half second while it is shown.
#include "tools/linquet/devicelists.h"
#include "tools/linquet/pingworker.h"

#include <QTimer>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabWidget;

namespace korvel::linquet {

class TLinquetMain : public QWidget
{
    Q_OBJECT
public:
    explicit TLinquetMain(const DeviceReader &readDevices = ReadVoipDevices);

    QTabWidget *pages() const { return m_pages; }
    QListWidget *mAudioIn = nullptr;
    QListWidget *mAudioOut = nullptr;
    QListWidget *mVideoIn = nullptr;
    QLineEdit *eServer = nullptr;
    QSpinBox *sTimeOut = nullptr;
    QSpinBox *sTTL = nullptr;
    QLineEdit *eResult = nullptr;
    QTimer PingTimer;

    // The line of a device list: the index, then the name.
    static QString DeviceLine(int index, const QString &name);

private:
    QWidget *makePingPage();
    void pingTick();
    void pingFinished(const QString &result);
    void pageChanged(int index);

    QTabWidget *m_pages = nullptr;
    QWidget *m_pingPage = nullptr;
    TPingWorker m_worker;
    bool m_stopped = false;   // the ping page was hidden
};

} // namespace korvel::linquet
