#pragma once
// The speech-recognition driver (`asr`): a placeholder that accepts its two
// actions and does nothing, so configurations that use it still run.
#include "intdrivers/actiondriver.h"

namespace korvel {

class TDrvLoqASR : public TActionDriver
{
public:
    explicit TDrvLoqASR(xml::Node settings);

protected:
    bool RunAction(const QString &action, xml::Node data) override;
};

} // namespace korvel
