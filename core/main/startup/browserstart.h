#pragma once
// A configuration that shows web pages in a process where the page engine
// cannot start: the program says so at start-up, instead of ending at the
// first page without a word (platform/webview/enginestart.h).
#include "core/common/xml.h"

#include <QString>

namespace korvel {

// The reason, or empty when the configuration has no browser frame or the
// engine can start.
QString BrowserStartRefusal(xml::Node configurationRoot);

} // namespace korvel
