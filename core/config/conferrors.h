#pragma once
// Errors raised while a configuration is read. They never leave
// ReadConfFile, which turns each class into its dialog; callers of the
// lower-level functions (LoadConfigWithParent, the merge) catch them.
#include <QString>

#include <exception>
#include <string>

namespace korvel {

class ConfError : public std::exception
{
public:
    explicit ConfError(const QString &message)
        : m_message(message)
        , m_what(message.toStdString())
    {
    }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A file that should be there cannot be opened: the configuration itself,
// a parent file, or a configuration with an extension we do not read.
class EFileOpenError : public ConfError
{
    using ConfError::ConfError;
};

// The XML text is malformed, or the file could not be read to its end.
class EXmlReadError : public ConfError
{
    using ConfError::ConfError;
};

// A document without a root element, or with the wrong one.
class EConfException : public ConfError
{
    using ConfError::ConfError;
};

// A document that is well formed but cannot be used: it asks for a newer
// program, or its parent chain is damaged.
class EConfContent : public ConfError
{
    using ConfError::ConfError;
};

// A packed configuration whose zlib stream cannot be inflated. Reported by
// a status line only: the program ends without a dialog.
class EUnpackError : public ConfError
{
    using ConfError::ConfError;
};

} // namespace korvel
