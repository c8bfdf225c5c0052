#include "screen/browserlist.h"

#include "core/common/status.h"

namespace korvel {

TBrowserList::TBrowserList(QWidget *, bool) {}

TBrowserList::~TBrowserList() = default;

QWidget *TBrowserList::Frame(int) const { return nullptr; }

int TBrowserList::SearchItemID(const QString &) const { return -1; }

int TBrowserList::CreateItem(xml::Node, xml::Node configObjectNode, bool)
{
    AddStatus(QStringLiteral("NOT AVAILABLE: browser frames; object \"")
              + xml::AttributeText(configObjectNode, "id") + QStringLiteral("\" not shown"));
    return -1;
}

void TBrowserList::SetVirtualPlacement(int, int, int, int, int) {}

int TBrowserList::SelectNextLink(int, bool) { return -1; }

int TBrowserList::SelectNextLinkFromBegin(int, bool) { return -1; }

int TBrowserList::CurrentLink(int) const { return -1; }

QString TBrowserList::CurrentLinkText(int) const { return {}; }

int TBrowserList::SelectLinkFromPos(int, const QPoint &) { return -1; }

bool TBrowserList::ClickCurrentLink(int) { return false; }

bool TBrowserList::HasFrameContent(int) const { return false; }

bool TBrowserList::GoBack(int) { return false; }

int TBrowserList::SearchItemPos(const QPoint &) const { return -1; }

QString TBrowserList::ObjectID(int) const { return {}; }

QString TBrowserList::ObjectEntryID(int) const { return {}; }

std::optional<TBrowserBounds> TBrowserList::Bounds(int) const { return std::nullopt; }

} // namespace korvel
