#pragma once
// The editable values of a difference configuration: every element with a
// `vtype` becomes a parameter, grouped under its parent elements. Only
// element texts and `cryptcheck` are ever changed, so the document keeps its
// structure and comments when it is saved.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace korvel::prefora {

inline constexpr QLatin1String kEmptyText("-- empty --");
inline constexpr QLatin1String kCryptedText("-- crypted --");
// The largest plain value a machine-bound element takes, in bytes.
inline constexpr int kMaxMachineBoundBytes = 16500;

enum class ParamKind { Group, Bool, Num, List, String };

struct ParamItem
{
    xml::Node element;
    ParamKind kind = ParamKind::Group;
    QString caption;
    QString shownValue;        // empty for a group
    QStringList choices;       // for a list
    std::vector<ParamItem> children;
};

// Caption, then the shown name or id of the element.
QString NodeCaption(xml::Node element);

// The parameters under the root of `doc`; groups without parameters are left
// out. `specialView` shows machine-bound values deciphered, unchecked. The
// tree is built recursively: `doc` nests no deeper than a loaded file may
// (`kMaxDcfgDepth`).
std::vector<ParamItem> BuildParamTree(const xml::Document &doc, bool specialView);

enum class EditResult { Changed, Unchanged, TooLong, NoKey };

// Stores a value the user typed or picked into the item's element.
EditResult ApplyEdit(xml::Node element, const QString &newValue);

} // namespace korvel::prefora
