#pragma once
// Helpers on configuration elements: texts (with CDATA and machine-bound
// values), variable maps (`fromto`), copying a command with its variables
// replaced, pictures and sounds named by elements, packed configuration
// data, calculations on elements and time attributes. None keeps state.
#include "core/common/machinebound.h"
#include "core/common/xml.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTime>

namespace korvel {

// ---- Reading (ReadNodeText: core/common/machinebound.h)
QString ReadChildText(xml::Node node, std::string_view name);
bool IsCommandDisabled(xml::Node node);
// "h:mm" or "h:mm:ss"; midnight when missing or malformed.
QTime ReadTimeAttribute(xml::Node node, std::string_view name);
bool HasAnyChild(xml::Node node, std::initializer_list<std::string_view> names);
bool IsDynamicNode(xml::Node node);

// ---- Variables. A pair is two parallel lists: names with their percent
// signs (%room%) and values at the same indexes.
// Adds the variables of `node`'s `fromto` to the pair (a name already in it,
// in any case, takes the new spelling and value). False for a nil node or a
// pair whose lists differ in length.
bool ReadFromToLists(xml::Node node, QStringList &fromList, QStringList &toList);
// The same for a `fromto` element already found; a nil one adds nothing.
bool ReadFromToMap(xml::Node map, QStringList &fromList, QStringList &toList);
// The writers refuse (skip, and answer false) a name that cannot be an XML
// element name, so that the configuration stays readable; the others are
// still written.
bool WriteFromToLists(xml::Node node, const QStringList &fromList, const QStringList &toList);
bool WriteFromToArrays(xml::Node node, const QStringList &names, const QStringList &values);
bool SetFromToValue(xml::Node node, const QString &name, const QString &value);
// True when the bare variable name (no percent signs) can be written as an
// element name, as the writers above require.
bool IsVariableName(QStringView name);
QString GetFromToValue(xml::Node node, const QString &name);
// Makes `target` a copy of `source` with every %name% placeholder replaced
// (ignoring case) by its value written as XML character data. The names are
// replaced one after the other, in list order, on the running text: a value
// inserted earlier is searched by the later names (text that must stay as it
// came is masked, see maskedtext.h). Names need a character between their
// percent signs. False (target untouched) for nil nodes, no names, lists of
// different lengths, a result that does not parse, or a copy that would cost
// too much, which also sets `tooLarge`: one that grows by more than
// kMaxVariableGrowth characters, or whose names that replace something pass
// over more than 8 Mi characters together (a long chain over a long command).
inline constexpr qsizetype kMaxVariableGrowth = 1024 * 1024;
bool CopyWithVariables(xml::Node source, xml::Node target, const QStringList &names,
                       const QStringList &values, bool *tooLarge = nullptr);

// ---- Pictures, sounds and files
// Loads the picture an image node names (`objectid`, `ref`, `path`, `data`,
// in that order of precedence). Object chains end after 16 links; `data` is
// decoded in memory. False (picture untouched) on any failure.
bool LoadPictureFromNode(xml::Node node, QImage &picture, const QString &picPath,
                         xml::Node objectList);
void SoundFileFromNode(xml::Node node, const QString &baseFolder, QString &lastTemp,
                       QString &fileName);
QString SaveNodeToTempFile(xml::Node node, const QString &extension);
bool PathNodeFileExists(xml::Node node, const QString &baseFolder);
// The file a `path` element names: with `type` `absolute` its text as a full
// name, with `relative` `FileInFolder`(baseFolder, text); else empty.
QString PathNodeFileName(xml::Node pathNode, const QString &baseFolder);
// `relative` inside `folder` (a '/' put between when missing); backslashes
// read as '/'. Empty when `relative` is absolute or climbs out with "..".
QString FileInFolder(const QString &folder, const QString &relative);

// ---- Binary content: an element's text as base64 (blanks and line breaks
// between the characters are allowed). `ok` is false for a missing element
// or text that is not base64.
QByteArray ReadNodeBinary(xml::Node node, bool *ok = nullptr);
void WriteNodeBinary(xml::Node node, const QByteArray &bytes);

// ---- Packed configuration data (Windows-1252, zlib level 9, base64)
bool CompressNodeInto(xml::Node source, xml::Node target);
QString DecompressNodeText(xml::Node node);

// ---- Changing elements
// Returns the number of calculation leaves that could not be applied: no
// counterpart, unknown `op`, a text that is not an integer, division by zero
// or a result outside 32 bits (after `min` and `max`).
int ApplyCalcNode(xml::Node target, xml::Node calc);
bool CopyNodeInto(xml::Node source, xml::Node target);
bool DeleteChildNode(xml::Node node, std::string_view name);
bool CopyIntegerChild(xml::Node source, xml::Node target, std::string_view name);
bool WriteBoolAttribute(xml::Node node, std::string_view name, bool value);
bool SetDynamicNode(xml::Node node, bool on);
QString BoolToText(bool value);

} // namespace korvel
