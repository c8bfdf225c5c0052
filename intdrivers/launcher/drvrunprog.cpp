/*
 * Starts programs and keeps one TWaitThread for each in ProgList until it ends. A wait thread
 * never touches that list: it puts its pointer in m_ended under the lock and posts a notice, and
 * the GUI thread then removes the entry. An id is free again only after that removal.
 */
#include "intdrivers/launcher/drvrunprog.h"

#include "intdrivers/launcher/commandline.h"
#include "intdrivers/launcher/waitthread.h"

namespace korvel {

TDrvRunProg::TDrvRunProg(xml::Node settings)
    : TActionDriver(settings)
{
}

// All threads are told to stop before any is waited for, so they wind down side by side rather
// than one after another.
TDrvRunProg::~TDrvRunProg()
{
    for (const auto &thread : ProgList)
        thread->Stop();
    ProgList.clear();  // each waits for its thread
}

bool TDrvRunProg::RunAction(const QString &action, xml::Node data)
{
    if (action == u"executeprog")
        return ExecuteProg(data);
    if (action == u"terminateprog")
        return TerminateProg(data);
    return false;
}

int TDrvRunProg::FindProgID(const QString &progId) const
{
    for (size_t i = 0; i < ProgList.size(); ++i)
        if (xml::SameText(ProgList[i]->ProgID(), progId))
            return int(i);
    return -1;
}

bool TDrvRunProg::ExecuteProg(xml::Node data)
{
    const QString progId = xml::ReadString(data, "progid");
    const QString commandLine = xml::ReadString(data, "commandline");
    // Refused before anything starts: an id still in the list, or a blank command line.
    if (FindProgID(progId) >= 0 || commandLine.trimmed().isEmpty())
        return false;
    platform::ChildProcess program = platform::ChildProcess::Spawn(SplitCommandLine(commandLine));
    if (!program.isValid())
        return false;
    xml::OwnedNode exitCommand;
    // Copied, because the command is needed when the program ends, long after this call's data may
    // be gone.
    if (xml::Node command = xml::Child(data, "command"))
        exitCommand = xml::OwnedNode::copyOf(command);
    // From the wait thread: the list changes on the GUI thread only. The
    // threads end before m_notices goes, so it is there for every post.
    auto ended = [this](TWaitThread *thread) {
        {
            std::lock_guard lock(m_endedLock);
            m_ended.push_back(thread);
        }
        m_notices.Post();
    };
    ProgList.push_back(std::make_unique<TWaitThread>(std::move(program), progId,
                                                     std::move(exitCommand), SendCmd, ended));
    return true;
}

// The entry stays in the list after a kill; it goes when the wait thread reports its end.
bool TDrvRunProg::TerminateProg(xml::Node data)
{
    const int index = FindProgID(xml::ReadString(data, "progid"));
    return index >= 0 && ProgList[size_t(index)]->TerminateProgram();
}

void TDrvRunProg::TakeEndedThreads()
{
    // Swapped out so the lock is released before ThreadTerminate joins threads, and others can
    // still report meanwhile. One notice may take several threads; a later one then finds the list
    // empty, which does no harm.
    std::vector<TWaitThread *> ended;
    {
        std::lock_guard lock(m_endedLock);
        ended.swap(m_ended);
    }
    for (TWaitThread *thread : ended)
        ThreadTerminate(thread);
}

// The pointer is only compared, so one that is no longer in the list is ignored.
void TDrvRunProg::ThreadTerminate(TWaitThread *thread)
{
    for (auto it = ProgList.begin(); it != ProgList.end(); ++it) {
        if (it->get() == thread) {
            ProgList.erase(it);  // joins the thread, which has done its last step
            return;
        }
    }
}

} // namespace korvel
