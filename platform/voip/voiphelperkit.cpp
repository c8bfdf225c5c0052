// The VoIP kit whose engine runs in a helper process (see voiphelperkit.h).
#include "platform/voip/voiphelperkit.h"

#include "platform/voip/voipchannel.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::voip {

using wire::Message;
using wire::Op;

namespace {

// A helper let go by its kit still holds the SIP port while it ends its
// engine; the next helper starts once it is gone.
struct Departing
{
    platform::ChildProcess process;
    QElapsedTimer since;
    // Milliseconds it gets, counted from `since`, to end by itself before departedAll() kills it.
    // It is 0 for a helper that was already sent SIGKILL.
    int allowedMs;
};

// The list belongs to the process, not to a kit, so a kit created after another was destroyed
// still finds the helpers that one let go.
std::vector<Departing> &departing()
{
    // Never freed: helpers still ending when the program ends go to init.
    static auto *list = new std::vector<Departing>;
    return *list;
}

// True when no helper that was let go may still hold the port; ends those
// that take longer than they were allowed.
bool departedAll()
{
    std::vector<Departing> &list = departing();
    for (auto it = list.begin(); it != list.end();) {
        // Nothing waits here: a helper still ending stays listed, and startWhenPortFree() asks
        // again every 20 ms.
        if (it->process.tryReap()) {
            it = list.erase(it);
            continue;
        }
        // A killed helper stays in the list until a later pass reaps it, so this pass still
        // reports the port as taken.
        if (it->since.elapsed() > it->allowedMs)
            it->process.sendSignal(SIGKILL);
        ++it;
    }
    return list.empty();
}

QString endText(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

// Resident memory in KB, or 0 when it cannot be read, which checkMemory() takes as no measurement.
// The second field of statm counts pages: 5000 pages of 4096 bytes give 5000 * 4 = 20000 KB.
qint64 residentKb(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readLine(256).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// One instance identity for every engine of this program's run: a new
// helper's registration replaces the one of the helper before, instead of
// standing beside it until it expires (each call would reach both).
QString InstanceId()
{
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

// Stopped (by a signal or a debugger): it would never see its end of the
// socket close.
bool stopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.read(512);
    // The program name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end; the state letter follows the last ')' and one space.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && (text[close + 2] == 'T' || text[close + 2] == 't');
}

// Leaves the sequence number unset; send() gives it when the message really goes out.
Message op(Op code, QList<qint64> numbers = {}, QStringList texts = {})
{
    Message m{code};
    m.numbers = std::move(numbers);
    m.texts = std::move(texts);
    return m;
}

// Set-up operations of one kind replace the earlier one; a codec list
// starts again with its clearing.
bool replaces(Op later, Op earlier)
{
    const auto group = [](Op o) {
        switch (o) {
        case Op::AddAudioCodec:
        case Op::ClearAudioCodec:
            return int(Op::ClearAudioCodec);
        case Op::AddVideoCodec:
        case Op::ClearVideoCodec:
            return int(Op::ClearVideoCodec);
        case Op::DisableSessionTimer:
            return int(Op::EnableSessionTimer);
        default:
            return int(o);
        }
    };
    // Added codecs pile up, so adding one must not drop those before it. Clear, add A, add B,
    // clear, add C ends as clear, add C: the second clear shares its group with all the earlier
    // ones and removes them.
    if (later == Op::AddAudioCodec || later == Op::AddVideoCodec)
        return false;
    return group(later) == group(earlier);
}

} // namespace

struct TVoipHelperKit::Helper
{
    // Declared before `ended` and so destroyed after it: the notifier is gone before the process
    // object whose pidfd it watches.
    platform::ChildProcess process;
    std::unique_ptr<TWireChannel> channel;
    std::unique_ptr<QSocketNotifier> ended;
    QElapsedTimer life;
    QElapsedTimer lastSent;
    // Operations not yet acknowledged: sequence number and when sent (ms of life).
    std::deque<std::pair<quint32, qint64>> unacked;
    QString endReason;
    bool planned = false;
    // Set once SIGKILL was sent on purpose. From then on send() refuses, received() ignores what
    // still arrives, and only the process end is awaited.
    bool ending = false;
    bool ready = false;
    QElapsedTimer readyAge;
    QElapsedTimer lastMemoryLook;
    // The first memory reading of this helper, against which growth is measured; 0 until it is
    // taken. A new helper starts with a new one.
    qint64 baseKb = 0;
};

TVoipHelperKit::TVoipHelperKit(const QString &program)
    : m_program(program)
{
    // Deadlines are checked only on these ticks, so a helper may overrun one by up to about 250 ms
    // before it is noticed.
    m_watchdog.setInterval(250);
    connect(&m_watchdog, &QTimer::timeout, this, [this] { watch(); });
    m_restart.setSingleShot(true);
    connect(&m_restart, &QTimer::timeout, this, [this] { startWhenPortFree(); });
}

// After an explicit unInitialize() this second call finds everything cleared and returns at the
// missing helper.
TVoipHelperKit::~TVoipHelperKit() { unInitialize(); }

void TVoipHelperKit::setEventHandler(TVoipEventHandler handler) { m_events.setHandler(std::move(handler)); }

qint64 TVoipHelperKit::helperPid() const { return m_helper ? m_helper->process.pid() : 0; }

// ---- the helper's life -----------------------------------------------------

QString TVoipHelperKit::initializeFailure() const { return m_startFailure; }

// Returns 0 once a helper was started or its start was scheduled, not when the engine runs. An
// engine that cannot be set up is reported later, as a RegisterFailure event. A second call while
// initialized returns -1 with an empty failure text.
int TVoipHelperKit::initialize(const TVoipSettings &settings)
{
    m_startFailure.clear();
    if (m_initialized)
        return -1;
    if (const QFileInfo program(m_program); !program.isFile() || !program.isExecutable()) {
        m_startFailure = QStringLiteral("\"%1\" %2").arg(m_program, program.exists() ? QStringLiteral("is not executable")
                                                                               : QStringLiteral("is missing"));
        return -1;
    }
    m_initialized = true;
    TVoipSettings own = settings;
    if (own.instanceId.isEmpty())
        own.instanceId = InstanceId();
    // Kept before any helper is started, because startHelper() sends only what is in m_setup.
    keep(wire::SettingsMessage(own));
    if (departedAll()) {
        startHelper();
        if (!m_helper) {
            m_initialized = false;
            m_setup.clear();
            return -1;
        }
    } else {
        // A helper let go earlier may still hold the port. The start is then tried from the timer,
        // and its failure comes as an EngineLost event instead of a -1 from here.
        m_restart.start(20);
    }
    m_watchdog.start();
    return 0;
}

void TVoipHelperKit::startWhenPortFree()
{
    // The timer may fire when there is nothing left to do; starting while m_helper is set would
    // replace a helper that still runs.
    if (!m_initialized || m_helper)
        return;
    if (!departedAll()) {
        m_restart.start(20);
        return;
    }
    startHelper();
    if (!m_helper) {
        // Not even started: try again later, as after an end, and say so
        // each time.
        m_restartPause = qBound(500, 2 * m_restartPause, kMaxRestartPause);
        // Failures in a row wait 500, 1000, 2000 ms and so on, doubling up to 30000 ms.
        m_restart.start(m_restartPause);
        TVoipEvent lost{TVoipEvent::Kind::EngineLost};
        // Rounded up to whole seconds, so a pause of 500 ms is told as 1 s and not as 0 s.
        lost.reason = QStringLiteral("%1; again in %2 s").arg(m_startFailure).arg((m_restartPause + 999) / 1000);
        post(lost);
    }
}

void TVoipHelperKit::startHelper()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        m_startFailure = QStringLiteral("no socket for \"%1\": %2").arg(m_program, QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    QString error;
    // The helper gets fds[1] and this side closes its own copy right after. Were that copy left
    // open, the channel would never see the helper's end close.
    platform::ChildProcess child = platform::ChildProcess::SpawnWithChannel({m_program}, fds[1], &error);
    ::close(fds[1]);
    if (!child.isValid()) {
        ::close(fds[0]);
        m_startFailure = QStringLiteral("\"%1\" could not be started: %2").arg(m_program, error);
        return;
    }
    auto helper = std::make_unique<Helper>();
    helper->process = std::move(child);
    helper->channel = std::make_unique<TWireChannel>(fds[0]);
    // A pidfd becomes readable when its process ends, so the end is noticed even if the channel
    // tells nothing.
    helper->ended = std::make_unique<QSocketNotifier>(helper->process.pidfd(), QSocketNotifier::Read);
    helper->life.start();
    helper->lastSent.start();
    helper->lastMemoryLook.start();
    // The end is handled from the event loop, outside the notifier's and
    // the channel's own calls.
    connect(helper->ended.get(), &QSocketNotifier::activated, this, [this] {
        // The pidfd stays readable until the process is reaped, so an enabled notifier would fire
        // again and again before the queued helperEnded() runs.
        if (m_helper)
            m_helper->ended->setEnabled(false);
        QMetaObject::invokeMethod(this, &TVoipHelperKit::helperEnded, Qt::QueuedConnection);
    });
    helper->channel->setReceiver([this](const Message &m) { received(m); });
    helper->channel->setClosedHandler([this](const QString &) {
        // A helper that closed its end is made sure to end; how it ended
        // is what its process end tells.
        if (m_helper)
            m_helper->process.sendSignal(SIGKILL);
    });
    // Must come before the loop below: send() works on m_helper and refuses while it is null.
    m_helper = std::move(helper);
    // Sent with `false` because these are kept already; keeping an added codec again would list it
    // twice. The loop walks a copy, so it does not depend on m_setup staying unchanged meanwhile.
    for (const Message &m : std::vector<Message>(m_setup))
        send(m, false);
}

// Only marks the helper and kills it; the clean-up and the restart happen in helperEnded() once
// the process is gone. The first reason given stands, later calls change nothing.
void TVoipHelperKit::endHelper(const QString &why, bool planned)
{
    if (!m_helper || m_helper->ending)
        return;
    m_helper->ending = true;
    m_helper->endReason = why;
    m_helper->planned = planned;
    m_helper->process.sendSignal(SIGKILL);
}

void TVoipHelperKit::helperEnded()
{
    if (!m_helper)
        return;
    int status = 0;
    // Not reapable yet: the notifier, disabled when it fired, is enabled again so that the end is
    // reported once more.
    if (!m_helper->process.tryReap(&status)) {
        m_helper->ended->setEnabled(true);
        return;
    }
    // A reason given by endHelper() wins over the bare process status, which would only say
    // "signal 9" for a helper killed on purpose.
    const QString why = m_helper->endReason.isEmpty() || !m_helper->ending ? endText(status) : m_helper->endReason;
    const bool planned = m_helper->planned;
    const qint64 lived = m_helper->life.elapsed();
    // Cleared before the restart, since startWhenPortFree() does nothing while m_helper is set.
    m_helper.reset();
    // A kit no longer initialized wants neither events nor a new helper; this is also the way out
    // after a first engine set-up that failed.
    if (!m_initialized)
        return;
    if (planned) {
        TVoipEvent renewed{TVoipEvent::Kind::EngineRenewed};
        renewed.reason = why;
        post(renewed);
        // The next RegisterSuccess is swallowed only if the driver already knows it is registered.
        // If it was still waiting for one, the new helper's success must reach it.
        m_quietRegistration = m_registered;
        startWhenPortFree();
        return;
    }
    m_registered = false;
    m_quietRegistration = false;
    TVoipEvent lost{TVoipEvent::Kind::EngineLost};
    lost.reason = why;
    // Queued ahead of the InviteFailure events below, so the handler learns of the lost engine
    // before the end of each call.
    post(lost);
    // The calls in progress went with the engine.
    for (int session : m_sessions) {
        // post() only queues, so no handler can change m_sessions while this loop walks it.
        TVoipEvent failed{TVoipEvent::Kind::InviteFailure};
        failed.session = session;
        failed.reason = QStringLiteral("VoIP engine lost");
        post(failed);
    }
    m_sessions.clear();
    m_bound.clear();
    // Never a tight loop: a helper that ends again soon waits longer.
    if (lived >= kSteadyLife)
        m_restartPause = 0;
    // The pause in force is used first and then doubled for the next end. After a life of 40 s the
    // restart comes with no delay and 500 ms is noted; if that helper ends within 30 s, the next
    // one waits 500 ms, then 1000 ms.
    m_restart.start(m_restartPause);
    m_restartPause = qBound(500, 2 * m_restartPause, kMaxRestartPause);
}

void TVoipHelperKit::unInitialize()
{
    m_initialized = false;
    m_restart.stop();
    m_watchdog.stop();
    m_setup.clear();
    m_sessions.clear();
    m_bound.clear();
    m_registered = false;
    if (!m_helper)
        return;
    // The helper sees its end of the socket close and ends its engine;
    // meanwhile it still holds the SIP port.
    std::unique_ptr<Helper> helper = std::move(m_helper);
    // The helper was taken out of m_helper first. The handlers set in startHelper() test that
    // pointer, so from here on none of them acts on this helper, and it keeps its time to end its
    // engine.
    helper->channel->close();
    // One that could not end by itself is ended by its pid.
    if (!helper->ending && (stopped(helper->process.pid()) || overdue(*helper))) {
        // The limit used here is the default of overdue(), 3000 ms, shorter than the 5000 ms that
        // watch() allows a running helper.
        helper->ending = true;
        helper->process.sendSignal(SIGKILL);
    }
    // With the server forgotten there is no unregistering to wait for, so 2 s are allowed instead
    // of 6 s.
    if (!helper->ending)
        departing().push_back({std::move(helper->process), {}, m_forgetServer ? 2000 : 6000});
    else
        departing().push_back({std::move(helper->process), {}, 0});
    departing().back().since.start();
    // The process object and its pidfd now belong to the departing list, where departedAll() reaps
    // it, so this notifier must not fire any more.
    helper->ended->setEnabled(false);
    // Deleted from the event loop: this may run inside the notifier's call.
    helper->ended.release()->deleteLater();
    helper->channel.release()->deleteLater();
}

// ---- supervision -------------------------------------------------------------

bool TVoipHelperKit::overdue(const Helper &helper, qint64 deadline)
{
    // Operations are appended in sending order, so the front is the oldest and the only one to
    // test. With a life of 9000 ms and a front sent at 3500, 5500 ms have passed, which is over a
    // deadline of 5000.
    return !helper.unacked.empty() && helper.life.elapsed() - helper.unacked.front().second > deadline;
}

void TVoipHelperKit::watch()
{
    if (!m_helper || m_helper->ending)
        return;
    if (overdue(*m_helper, kRequestDeadline)) {
        endHelper(QStringLiteral("it stopped answering"), false);
        return;
    }
    // A frozen helper that is sent nothing would owe no answer and never be overdue. The ping
    // makes it owe one: it is ended some 6.5 s after the last operation, 1500 ms of quiet plus the
    // 5000 ms deadline.
    if (m_helper->lastSent.elapsed() >= kPingInterval)
        send(op(Op::Ping), false);
    checkMemory();
}

void TVoipHelperKit::checkMemory()
{
    Helper &h = *m_helper;
    // Measured once the engine runs and registered, then every second.
    if (!h.ready || h.readyAge.elapsed() < 5000 || h.lastMemoryLook.elapsed() < 1000)
        return;
    h.lastMemoryLook.start();
    const qint64 kb = residentKb(h.process.pid());
    if (kb <= 0)
        return;
    if (h.baseKb == 0) {
        // The first reading only sets the base; growth is judged from the next look on.
        h.baseKb = kb;
        return;
    }
    // From a base of 60000 KB the limit is 60000 + 32768 = 92768 KB, and only more than that
    // counts. During a call nothing is done, and the test comes again each second until no session
    // is left.
    if (kb > h.baseKb + kMemoryGrowthKb && m_sessions.empty())
        endHelper(QStringLiteral("its memory grew from %1 to %2 MB").arg(h.baseKb / 1024).arg(kb / 1024), true);
}

// ---- messages ----------------------------------------------------------------

void TVoipHelperKit::keep(const Message &message)
{
    // The new message goes to the end and does not take the place of the one it replaces, so the
    // set-up is replayed in the order of the latest settings.
    std::erase_if(m_setup, [&](const Message &earlier) { return replaces(message.op, earlier.op); });
    m_setup.push_back(message);
}

// Set-up is kept even when false is returned because no helper runs; the next helper then gets it.
// Other operations are simply lost in that case, and their callers report it.
bool TVoipHelperKit::send(Message message, bool setup)
{
    if (setup)
        keep(message);
    if (!m_helper || m_helper->ending || !m_helper->channel->isOpen())
        return false;
    // Numbered after keep() made its copy, so a replayed message gets a fresh number. The count
    // runs on from one helper to the next.
    message.seq = m_nextSeq++;
    m_helper->unacked.emplace_back(message.seq, m_helper->life.elapsed());
    m_helper->lastSent.start();
    return m_helper->channel->send(message);
}

void TVoipHelperKit::received(const Message &m)
{
    if (!m_helper || m_helper->ending)
        return;
    switch (m.op) {
    case Op::Ack:
        acknowledged(m);
        return;
    case Op::Ready:
        m_helper->ready = true;
        m_helper->readyAge.start();
        m_everReady = true;
        // The numbers are: messages available, count of missing audio codecs, those codecs, then
        // the missing video codecs up to the end. {1, 2, 50, 51, 60} means messages work, audio 50
        // and 51 are missing, and so is video 60.
        m_messagesAvailable = m.number(0) != 0;
        m_missingAudio.clear();
        m_missingVideo.clear();
        for (int i = 2; i < 2 + m.number(1) && i < m.numbers.size(); ++i)
            m_missingAudio.insert(int(m.number(i)));
        for (qsizetype i = 2 + m.number(1); i < m.numbers.size(); ++i)
            m_missingVideo.insert(int(m.number(int(i))));
        return;
    case Op::Event:
        break;
    default:
        endHelper(QStringLiteral("it sent an unknown message"), false);
        return;
    }
    TVoipEvent event = wire::EventOf(m);
    // MessageRefused is the highest kind taken from a helper; a kind placed after it and sent by
    // the helper would get that helper killed unless this bound moves along.
    if (event.kind > TVoipEvent::Kind::MessageRefused) {
        endHelper(QStringLiteral("it sent an unknown event"), false);
        return;
    }
    // Done before the switch, so that the session sets and the driver see only this side's
    // numbers.
    event.session = sessionOf(event.session);
    using Kind = TVoipEvent::Kind;
    switch (event.kind) {
    case Kind::RegisterSuccess:
        m_registered = true;
        // A helper replaced between calls registers the same contact again.
        if (std::exchange(m_quietRegistration, false))
            return;
        break;
    case Kind::RegisterFailure:
        m_registered = false;
        m_quietRegistration = false;
        break;
    case Kind::InviteIncoming:
        if (event.session > 0)
            m_sessions.insert(event.session);
        break;
    case Kind::InviteFailure:
    case Kind::InviteClosed:
        // The entry in m_bound is looked up by its value, since the event now carries this side's
        // number while the key is the helper's. Once it is gone, that key can be bound to a new
        // session.
        m_sessions.erase(event.session);
        std::erase_if(m_bound, [&](const auto &b) { return b.second == event.session; });
        break;
    default:
        break;
    }
    post(std::move(event));
}

void TVoipHelperKit::acknowledged(const Message &m)
{
    auto &unacked = m_helper->unacked;
    // One Ack covers everything up to its number: with 10, 11, 12 and 13 waiting, an Ack of 12
    // leaves only 13.
    while (!unacked.empty() && unacked.front().first <= m.seq)
        unacked.pop_front();
    // The engine could not be set up: before it ever ran, that is the
    // driver's failure to report; afterwards it is one more end.
    if (Op(m.number(0)) == Op::Initialize && m.number(1) != 0) {
        if (m_everReady) {
            endHelper(QStringLiteral("its engine did not start"), false);
            return;
        }
        TVoipEvent failed{TVoipEvent::Kind::RegisterFailure};
        failed.reason = QStringLiteral("Could not initialize the SIP Core");
        post(failed);
        // Cleared before the helper is ended, so helperEnded() neither restarts it nor posts
        // EngineLost on top of this failure.
        m_initialized = false;
        endHelper(failed.reason, false);
    }
}

int TVoipHelperKit::sessionOf(int wireSession)
{
    if (wireSession >= 0)
        return wireSession;
    if (const auto it = m_bound.find(wireSession); it != m_bound.end())
        return it->second;
    // Taken from the same counter as call() uses, so incoming and outgoing calls never share a
    // number. With the counter at 7, an event for -3 notes -3 -> 7, sends Bind {3, 7} and returns
    // 7; later events for -3 find 7 in the map.
    const int session = m_nextSession++;
    m_bound.emplace(wireSession, session);
    send(op(Op::Bind, {-wireSession, session}), false);
    return session;
}

// ---- operations --------------------------------------------------------------

void TVoipHelperKit::forgetServer()
{
    // Remembered here as well as sent, because unInitialize() chooses the time allowed to the
    // helper by it.
    m_forgetServer = true;
    send(op(Op::ForgetServer), false);
}

// This and the other set-up calls ignore the result of send(): without a helper the value is still
// kept for the next one.
void TVoipHelperKit::enableLog(int level) { send(op(Op::EnableLog, {level}), true); }
void TVoipHelperKit::enableSignalingLog(bool on) { send(op(Op::EnableSignalingLog, {on}), true); }
void TVoipHelperKit::setSrtpPolicy(int policy) { send(op(Op::SetSrtpPolicy, {policy}), true); }
void TVoipHelperKit::setVideoResolution(int resolution) { send(op(Op::SetVideoResolution, {resolution}), true); }

// 0 means only that the request was kept; the outcome comes as a RegisterSuccess or
// RegisterFailure event. Being kept, it makes each new helper register by itself.
int TVoipHelperKit::registerServer(int expires)
{
    if (!m_initialized)
        return -1;
    send(op(Op::RegisterServer, {expires}), true);
    return 0;
}

void TVoipHelperKit::enableDtmfOfRFC2833(int payload) { send(op(Op::EnableDtmfOfRFC2833, {payload}), true); }

void TVoipHelperKit::setAudioDeviceId(int inputDevice, int outputDevice)
{
    send(op(Op::SetAudioDeviceId, {inputDevice, outputDevice}), true);
}

void TVoipHelperKit::setVideoDeviceId(int device) { send(op(Op::SetVideoDeviceId, {device}), true); }
void TVoipHelperKit::clearAudioCodec() { send(op(Op::ClearAudioCodec), true); }
void TVoipHelperKit::clearVideoCodec() { send(op(Op::ClearVideoCodec), true); }

// What the last engine lacked is known here; before any engine ran, every
// codec is taken and the engine skips what it lacks.
bool TVoipHelperKit::addAudioCodec(int payload)
{
    // A codec refused here is not kept either, so no later helper is given it.
    if (!m_initialized || m_missingAudio.count(payload))
        return false;
    send(op(Op::AddAudioCodec, {payload}), true);
    return true;
}

bool TVoipHelperKit::addVideoCodec(int payload)
{
    if (!m_initialized || m_missingVideo.count(payload))
        return false;
    send(op(Op::AddVideoCodec, {payload}), true);
    return true;
}

void TVoipHelperKit::setVideoImagePos(const TVideoArea &l, const TVideoArea &r)
{
    // Five numbers for the local area, then five for the remote one, in the order window, left,
    // top, width, height.
    send(op(Op::SetVideoImagePos, {qint64(l.window), l.left, l.top, l.width, l.height, qint64(r.window), r.left, r.top,
                                   r.width, r.height}),
         true);
}

void TVoipHelperKit::displayMixVideo(bool state) { send(op(Op::DisplayMixVideo, {state}), true); }
// Shares its place in the set-up with disableSessionTimer(): enabling with 90, then with 120, then
// disabling leaves only the disabling.
void TVoipHelperKit::enableSessionTimer(int seconds) { send(op(Op::EnableSessionTimer, {seconds}), true); }
void TVoipHelperKit::disableSessionTimer() { send(op(Op::DisableSessionTimer), true); }
void TVoipHelperKit::enableAGC(bool state) { send(op(Op::EnableAGC, {state}), true); }
void TVoipHelperKit::enableAEC(bool state) { send(op(Op::EnableAEC, {state}), true); }
void TVoipHelperKit::enableCNG(bool state) { send(op(Op::EnableCNG, {state}), true); }
void TVoipHelperKit::sendVideoOnNewCalls(bool state) { send(op(Op::SendVideoOnNewCalls, {state}), true); }
void TVoipHelperKit::viewLocalVideo(bool state) { send(op(Op::ViewLocalVideo, {state}), true); }
void TVoipHelperKit::muteMicrophone(bool state) { send(op(Op::MuteMicrophone, {state}), true); }
void TVoipHelperKit::muteSpeaker(bool state) { send(op(Op::MuteSpeaker, {state}), true); }

int TVoipHelperKit::setPlayWaveFileToRemote(const QString &waveFile, bool enable, int playMode)
{
    send(op(Op::SetPlayWaveFileToRemote, {enable, playMode}, {waveFile}), true);
    return 0;
}

// A failure of the engine's own comes as InviteFailure of the session.
int TVoipHelperKit::call(const QString &callTo, bool sendSdp)
{
    // The number is used up only if the message was sent; after a failed send the next call takes
    // the same one.
    const int session = m_nextSession;
    if (!send(op(Op::Call, {session, sendSdp}, {callTo}), false))
        return -1;
    ++m_nextSession;
    // Live from now on, before the engine has answered, so the call can be terminated at once. The
    // call itself is not kept as set-up, so a new helper does not dial it again.
    m_sessions.insert(session);
    return session;
}

int TVoipHelperKit::answerCall(int session)
{
    // 0 tells that the session is known and the request was sent, not that the engine carried it
    // out. The other session operations below answer in the same way.
    return live(session) && send(op(Op::AnswerCall, {session}), false) ? 0 : -1;
}

int TVoipHelperKit::rejectCall(int session, int code, const QString &reason)
{
    return live(session) && send(op(Op::RejectCall, {session, code}, {reason}), false) ? 0 : -1;
}

int TVoipHelperKit::terminateCall(int session)
{
    return live(session) && send(op(Op::TerminateCall, {session}), false) ? 0 : -1;
}

int TVoipHelperKit::sendVideoStream(int session, bool state)
{
    return live(session) && send(op(Op::SendVideoStream, {session, state}), false) ? 0 : -1;
}

int TVoipHelperKit::sendDtmf(int session, int code)
{
    if (code < 0 || code > 11)
        return -1;
    return live(session) && send(op(Op::SendDtmf, {session, code}), false) ? 0 : -1;
}

int TVoipHelperKit::sendPagerMessage(const QString &to, const QString &message)
{
    // Assumed true until a helper's Ready says otherwise; the last answer then holds while a new
    // helper starts.
    if (!m_messagesAvailable)
        return -1;
    return send(op(Op::SendPagerMessage, {}, {to, message}), false) ? 0 : -1;
}

} // namespace korvel::voip
