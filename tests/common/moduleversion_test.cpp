/*
 * Tests how a module reports its compiled version and its own place on disk. The calls made from
 * here answer for the test program, whose paths Qt supplies independently; the same calls made
 * through a shared object loaded with dlopen must answer for that object instead. Folder paths end
 * in a slash and are measured in UTF-8 bytes, without the terminating zero.
 */
#include "core/common/moduleversion.h"

#include "korvel_version.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

using namespace korvel;

namespace {

QString programFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

} // namespace

TEST(ModuleVersion, ReportsTheCompiledVersionAndTheProgramFile)
{
    TModuleVersion v;
    ASSERT_TRUE(GetModuleVersion(v));
    EXPECT_EQ(v.major(), KORVEL_VERSION_MAJOR);
    EXPECT_EQ(v.minor(), KORVEL_VERSION_MINOR);
    EXPECT_EQ(v.release(), KORVEL_VERSION_PATCH);
    EXPECT_EQ(v.build(), KORVEL_VERSION_BUILD);
    EXPECT_NE(v.fileVersionMS, kVersionNotRead);
    EXPECT_EQ(v.productVersionMS, v.fileVersionMS);
    EXPECT_EQ(QString::fromUtf8(v.moduleName), QCoreApplication::applicationFilePath());

    TModuleVersion again;
    ASSERT_TRUE(GetModuleVersion(again));
    // The comparison takes in each byte of the structure, so a second call must also give the same
    // bytes in padding and behind the end of the module name.
    EXPECT_EQ(std::memcmp(&again, &v, sizeof v), 0);
}

TEST(ModulePath, CopiesTheFolderOnlyWhenItFits)
{
    const QByteArray folder = programFolder().toUtf8();
    const int length = GetModulePath();
    ASSERT_EQ(length, folder.size());

    struct Case { int size; int result; };
    const Case cases[] = {
        {length + 1, length},  // room for the terminating zero
        {length, 0},           // exactly the folder: too small
        {1, 0},
        {0, 0},
    };
    for (const Case &c : cases) {
        // The 8 spare bytes and the '#' filling make a copy visible even when the call returns 0.
        std::string buffer(size_t(length) + 8, '#');
        EXPECT_EQ(GetModulePath(buffer.data(), c.size), c.result) << c.size;
        if (c.result)
            EXPECT_EQ(QByteArray(buffer.c_str()), folder);
        else
            EXPECT_EQ(buffer, std::string(size_t(length) + 8, '#')) << "nothing copied";
    }
}

TEST(ModulePath, SharedObjectFindsItsOwnFolder)
{
    void *probe = dlopen(KORVEL_MODULE_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    using PathFn = int (*)(char *, int);
    using NameFn = bool (*)(char *, int);
    auto path = reinterpret_cast<PathFn>(dlsym(probe, "ProbeModulePath"));
    auto name = reinterpret_cast<NameFn>(dlsym(probe, "ProbeModuleName"));
    ASSERT_TRUE(path && name);

    char buffer[4096];
    const int length = path(buffer, sizeof buffer);
    const QString expected = QFileInfo(QStringLiteral(KORVEL_MODULE_PROBE)).canonicalPath() + u'/';
    EXPECT_EQ(QString::fromUtf8(buffer, length), expected);
    // The probe must lie in another folder than the program, or a wrong answer would pass
    // unnoticed.
    EXPECT_NE(expected, programFolder());
    ASSERT_TRUE(name(buffer, sizeof buffer));
    EXPECT_EQ(QString::fromUtf8(buffer),
              QFileInfo(QStringLiteral(KORVEL_MODULE_PROBE)).canonicalFilePath());
    dlclose(probe);
}
