// The interface as two compilers and a real load see it: the probe plug-in
// is built with clang from the same header, loaded with dlopen and driven
// through its five exports.
#include "tests/plugins/probe/layout_fields.h"
#include "tests/plugins/testhost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using korvel::test::LinesStartingWith;
using korvel::test::TestHost;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::string hostLayout()
{
    std::string text;
    char line[160];
#define HOST_RECORD_LINE(R)                                                                        \
    std::snprintf(line, sizeof line, "%s size %zu align %zu\n", #R, sizeof(R), alignof(R));      \
    text += line;
#define HOST_FIELD_LINE(R, F)                                                                      \
    std::snprintf(line, sizeof line, "%s.%s offset %zu size %zu\n", #R, #F, offsetof(R, F),      \
                  sizeof(static_cast<R *>(nullptr)->F));                                          \
    text += line;
    ZRPROBE_RECORDS(HOST_RECORD_LINE)
    ZRPROBE_FIELDS(HOST_FIELD_LINE)
#undef HOST_RECORD_LINE
#undef HOST_FIELD_LINE
    return text;
}

class ProbeTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(host.load(KORVEL_PROBE)) << host.error(); }

    TestHost host;
};

} // namespace

TEST_F(ProbeTest, ClangAndGccLayTheRecordsOutAlike)
{
    const std::string probe = host.probeLayout();
    ASSERT_THAT(probe, HasSubstr("TDrvInfo size 640"));
    EXPECT_EQ(probe, hostLayout());
}
