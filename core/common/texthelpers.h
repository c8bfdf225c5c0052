#pragma once
// Small text helpers shared across the program: comparisons that ignore
// case, splitting, command-line options and percent-sign variable names.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

namespace korvel {

// ---- Comparing (all ignore case, by Unicode case folding)
bool SameTextCI(const QString &a, const QString &b);
bool SameUtf8TextCI(std::string_view a, std::string_view b);
// The trimmed text is "true", in any case.
bool IsTrueText(const QString &text);
// `text` equals one of `names`.
bool MatchesAnyText(const QString &text, const QStringList &names);
inline bool TextInArray(const QString &text, const QStringList &names)
{
    return MatchesAnyText(text, names);
}

// ---- Lists
// Splits at `separator`. Every part before a separator is trimmed and kept,
// also when empty; the last part is kept trimmed, left out when empty, and
// kept as it stands when it holds only blanks. "a,b," gives a and b.
QStringList SplitText(const QString &text, QChar separator);
// The same into `list`, which is cleared first.
void SplitText(const QString &text, QChar separator, QStringList &list);
// A copy of `list` (when given) followed by `texts`.
QStringList CopyListWith(const QStringList &texts, const QStringList *list = nullptr);

// ---- Command line
// `arg` is "-" followed by `name` (ignoring case). Options start with "-"
// only: a leading "/" is an absolute path.
bool IsOptionArg(const QString &name, const QString &arg);

// ---- Variables. A variable pair is two parallel lists: names with their
// percent signs (%room%) and the values at the same indexes.
bool ContainsPercent(const QString &text);
// "%name%"; empty for an empty name.
QString PercentName(const QString &name);
// The first and the last character are "%" (a lone "%" counts).
bool IsPercentName(const QString &text);
// The text between the percent signs when IsPercentName, else empty.
QString StripPercentName(const QString &text);
// The value of the bare `name`; empty when it is not stored or a list is
// missing. Names ignore case.
QString FindVariable(const QString &name, const QStringList *fromList, const QStringList *toList);
// Removes the variable stored as `name` (with its percent signs) from both
// lists; true when it was there. Names ignore case.
bool DeleteVariable(const QString &name, QStringList *fromList, QStringList *toList);

// ---- Other texts
// The SIP status line: "SIP:" when `sip` is 1, "SendVideo on" when `video`
// is 1, "???" otherwise, joined by ": ".
QString SipStatusText(int sip, int video);
// A new GUID in registry form: 38 characters, upper case, with braces.
QString NewGuidText();
// The local time as yyyymmdd_hhnnsszzz (for dump file names).
QString TimestampText();

} // namespace korvel
