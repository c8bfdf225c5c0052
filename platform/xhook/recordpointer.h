#pragma once
// Pointer buttons and motion of the whole X display through the RECORD
// extension, which reports root positions with every event (raw XInput2
// events carry none). Two connections of its own: one to control the
// recording, one that receives it. Every event goes out with the shared tick
// of the moment it happened.
#include "platform/xhook/servertime.h"
#include "platform/xhook/xpump.h"

#include <cstdint>
#include <functional>

typedef struct _XDisplay Display;

namespace korvel::xhook {

enum class TPointerKind
{
    ButtonDown,
    ButtonUp,
    Motion,
};

class TRecordPointerSource : public TXSource
{
public:
    // `button`: 1 left, 2 middle, 3 right (0 for motion); x, y on the root.
    using TPointerHandler = std::function<void(TPointerKind kind, int button, int x, int y, uint32_t tick)>;

    explicit TRecordPointerSource(TPointerHandler handler);
    ~TRecordPointerSource() override;

    bool Open() override;
    int Fd() const override;
    void ProcessPending() override;
    void Close() override;

    // Called by the recording with one intercepted event and its server time.
    void Deliver(int type, int detail, int x, int y, unsigned long serverTime);

private:
    TPointerHandler m_handler;
    Display *m_control = nullptr;
    Display *m_data = nullptr;
    unsigned long m_context = 0;
    TServerClock m_clock; // on the control connection
};

} // namespace korvel::xhook
