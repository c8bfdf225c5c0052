/*
 * Shows the engine's devices with their indices on three tabs and pings a server from a fourth.
 * The device lists are read once, while the window is built. Pinging is a loop through the event
 * queue: the single-shot timer starts the worker, and the worker's finished signal shows the
 * result and starts the timer again. Changing tabs breaks or resumes that loop through m_stopped.
 */
#include "tools/linquet/linquetmain.h"

#include "tools/common/aboutwindow.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvel::linquet {

namespace {
constexpr int kPingInterval = 500;

QListWidget *deviceList(const QStringList &names)
{
    auto *list = new QListWidget;
    for (int i = 0; i < names.size(); ++i)
        list->addItem(TLinquetMain::DeviceLine(i, names.at(i)));
    return list;
}
} // namespace

QString TLinquetMain::DeviceLine(int index, const QString &name)
{
    // The name is filled in last, so percent signs in it stay as they are. Index 0 and "Mic" give
    // "0  Mic".
    return QStringLiteral("%1  %2").arg(index).arg(name);
}

TLinquetMain::TLinquetMain(const DeviceReader &readDevices)
{
    setWindowTitle(QCoreApplication::applicationName());
    resize(436, 269);
    setMinimumSize(300, 200);
    setMaximumWidth(600);

    QHBoxLayout *top = tools::MakeCaptionBar(this, QStringLiteral("Linquet - finds the hardware indices"));

    // An empty reader is allowed and gives three empty lists.
    const TDeviceLists devices = readDevices ? readDevices() : TDeviceLists();
    mAudioIn = deviceList(devices.audioIn);
    mAudioOut = deviceList(devices.audioOut);
    mVideoIn = deviceList(devices.video);
    m_pages = new QTabWidget(this);
    m_pages->addTab(mAudioIn, QStringLiteral("Audio In"));
    m_pages->addTab(mAudioOut, QStringLiteral("Audio Out"));
    m_pages->addTab(mVideoIn, QStringLiteral("Video In"));
    m_pingPage = makePingPage();
    m_pages->addTab(m_pingPage, QStringLiteral("Ping Server"));
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged.
    connect(m_pages, &QTabWidget::currentChanged, this, &TLinquetMain::pageChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pages, 1);

    connect(&m_worker, &TPingWorker::finished, this, &TLinquetMain::pingFinished);
    // Single-shot, so the interval counts from the last result and pings cannot pile up when an
    // answer takes longer than 500 ms.
    PingTimer.setSingleShot(true);
    PingTimer.setInterval(kPingInterval);
    connect(&PingTimer, &QTimer::timeout, this, &TLinquetMain::pingTick);
    PingTimer.start();
}

QWidget *TLinquetMain::makePingPage()
{
    auto *page = new QWidget;
    eServer = new QLineEdit(page);
    sTimeOut = new QSpinBox(page);
    sTimeOut->setRange(1, 10000);
    sTimeOut->setValue(4000);
    sTTL = new QSpinBox(page);
    sTTL->setRange(1, 255);
    sTTL->setValue(64);
    eResult = new QLineEdit(page);
    eResult->setReadOnly(true);
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Server:"), eServer);
    form->addRow(QStringLiteral("Timeout:"), sTimeOut);
    form->addRow(QStringLiteral("TTL:"), sTTL);
    form->addRow(QStringLiteral("Result:"), eResult);
    return page;
}

void TLinquetMain::pingTick()
{
    m_worker.Start(eServer->text(), sTimeOut->value(), sTTL->value());
}

void TLinquetMain::pingFinished(const QString &result)
{
    eResult->setText(result);
    if (!m_stopped)
        PingTimer.start();
}

void TLinquetMain::pageChanged(int index)
{
    if (m_pages->widget(index) == m_pingPage) {
        m_stopped = false;
        // While a ping is still running, pingFinished() will start the timer itself, now that
        // m_stopped is false.
        if (!m_worker.Busy())
            PingTimer.start();
    } else {
        // A running ping is not cancelled: its result is still shown, but the flag keeps
        // pingFinished() from starting another.
        m_stopped = true;
        PingTimer.stop();
    }
}

} // namespace korvel::linquet
