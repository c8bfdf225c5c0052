/*
 * Answers true to two exact action names without acting, and false to others.
 */
#include "intdrivers/speechrec/drvloqasr.h"

namespace korvel {

TDrvLoqASR::TDrvLoqASR(xml::Node settings)
    : TActionDriver(settings)
{
}

bool TDrvLoqASR::RunAction(const QString &action, xml::Node)
{
    return action == u"juhu" || action == u"juhu2";
}

} // namespace korvel
