#pragma once
// The string table: tag to text. Built-in defaults, overlaid by the string
// list file of the program folder and by the configuration's `stringlist`.
// Texts are data: fill their `%s`/`%d` with FormatText, never printf.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

namespace korvel {

class TResString
{
public:
    TResString();

    // Empties the table and adds the built-in pairs in table order.
    void ResetList();
    // Replaces the text of an existing tag (ignoring case) or appends the pair.
    void Add(const QString &tag, const QString &text);
    // The tag's text; empty when the table has no such tag.
    QString GetString(const QString &tag) const;
    // Add for every child element of `node`, in document order, its text
    // read by ReadNodeText (machine-bound entries deciphered); false only
    // for an empty node.
    bool ReadXMLNode(xml::Node node);
    // Loads a string list file; the node is the root or the one found under
    // it by `nodePath` (names separated by '/', ignoring case). Any failure
    // leaves the table as it was.
    bool ReadXMLFile(const QString &path, const QString &nodePath = QString());
    // Writes all pairs as a string list file (root `stringlist`, UTF-8,
    // indented). A tag that is no XML name cannot be written: it is left out
    // and the result is false.
    bool DumpXMLFile(const QString &path) const;

    int count() const { return int(m_tags.size()); }

private:
    QStringList m_tags;
    QStringList m_texts;
};

// The program's one string table.
TResString &gResString();

// Name of the string list file in the program folder.
inline constexpr char kGlobalStringFile[] = "globalstr.scfg";

// Builds `table` in load order: the built-in texts, then `globalstr.scfg` in
// `appPath` (ignored when missing or malformed), then `stringList`, the
// configuration's `stringlist` element, when given. Start-up calls it without
// a configuration, every launch with one, so a restart drops the texts of
// the previous configuration.
void LoadProgramStrings(TResString &table, const QString &appPath,
                        xml::Node stringList = xml::Node());
inline void LoadProgramStrings(const QString &appPath, xml::Node stringList = xml::Node())
{
    LoadProgramStrings(gResString(), appPath, stringList);
}

} // namespace korvel
