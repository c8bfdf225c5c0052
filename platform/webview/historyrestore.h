#pragma once
// A page that has to go (it loops and does not let go) is replaced by a
// fresh document and process made from its own history: the history stays
// as it was, and only the entry that is shown next is fetched. Discarding a
// page and loading it again would fetch the page that was left once more,
// and a step back in the history would then count as a new entry.

class QWebEnginePage;

namespace korvel {

// Shows the entry `index` of the page's history in a fresh document. False
// when the history cannot be read (nothing was shown yet), and then nothing
// changes.
bool RestoreHistoryAt(QWebEnginePage *page, int index);

} // namespace korvel
