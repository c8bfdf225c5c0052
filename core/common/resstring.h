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
    // Add for every child element of `node`, in document order.
    bool ReadXMLNode(xml::Node node);
    // Loads a string list file; the node is the root or the one found under
    // it by `nodePath`. Any failure leaves the table as it was.
    bool ReadXMLFile(const QString &path, const QString &nodePath = QString());
    // Writes all pairs as a string list file (root `stringlist`).
    bool DumpXMLFile(const QString &path) const;

    int count() const { return int(m_tags.size()); }

private:
    QStringList m_tags;
    QStringList m_texts;
};

// The program's one string table.
TResString &gResString();

} // namespace korvel
