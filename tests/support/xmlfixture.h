#pragma once
// Parses XML written into a test and fails the test when it does not parse.
#include "core/common/xml.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace korvel::test {

inline xml::Document parse(const std::string &text)
{
    xml::Document doc;
    EXPECT_TRUE(xml::Parse(doc, text)) << text;
    return doc;
}

inline xml::Document parse(const char *text) { return parse(std::string(text)); }

inline xml::Document parse(const QString &text) { return parse(text.toStdString()); }

} // namespace korvel::test
