#pragma once
// Pointer buttons and motion of the whole X display through the RECORD
// extension, which reports root positions with every event (raw XInput2
// events carry none). Two connections of its own: one to control the
// recording, one that receives it.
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
    using TPointerHandler = std::function<void(TPointerKind kind, int button, int x, int y)>;

    explicit TRecordPointerSource(TPointerHandler handler);
    ~TRecordPointerSource() override;

    bool Open() override;
    int Fd() const override;
    void ProcessPending() override;
    void Close() override;

    // Called by the recording with one intercepted event.
    void Deliver(int type, int detail, int x, int y);

private:
    TPointerHandler m_handler;
    Display *m_control = nullptr;
    Display *m_data = nullptr;
    unsigned long m_context = 0;
};

} // namespace korvel::xhook
