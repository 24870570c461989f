/*
 * Checks the path and file helpers: which names count as plain, that an atomic write replaces a
 * file whole, that folder creation can be repeated, and that the home variable wins over the
 * program's folder. The tests that write do so below a CTempFolder; the last one changes the
 * process environment instead and unsets the variable again at its end.
 */
#include "platform/file_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/tests/temp_folder.h"

using namespace VRK::Platform;

namespace {

TEST(IsPlainFileName, Table)
{
    // The name with an embedded NUL is given its length, 3, because a view built from the literal
    // alone would stop at the NUL and hold just "a", a plain name.
    struct Case {
        std::string_view name;
        bool plain;
    } const cases[] = {
        {"NSE_FO", true},
        {"Default.txt", true},
        {"..hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"/etc", false},
        {"x\n", false},
        {std::string_view("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporary)
{
    VRK::Test::CTempFolder folder;
    const std::string path = folder.File("config.ini");
    // The longer text goes first, so a write that reused the old file without cutting it would
    // leave a tail after "second".
    ASSERT_TRUE(WriteFileAtomic(path, "first version, longer than the second\n"));
    ASSERT_TRUE(WriteFileAtomic(path, "second\n"));
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, contents));
    EXPECT_EQ(contents, "second\n");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(WriteFileAtomic, FailsInMissingFolderWithoutCreatingAnything)
{
    VRK::Test::CTempFolder folder;
    EXPECT_FALSE(WriteFileAtomic(folder.File("missing/config.ini"), "x"));
    EXPECT_FALSE(IsDirectory(folder.File("missing")));
}

TEST(CreateFolderPath, CreatesEveryMissingFolder)
{
    VRK::Test::CTempFolder folder;
    // The doubled and trailing slashes make empty path parts, which must not stop the creation.
    const std::string deep = folder.File("Data/ShortCut//Profiles/");
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(IsDirectory(folder.File("Data/ShortCut/Profiles")));
    EXPECT_TRUE(CreateFolderPath(deep));  // already there
    EXPECT_FALSE(CreateFolderPath(""));
    ASSERT_TRUE(WriteFileAtomic(folder.File("plain"), "x"));
    EXPECT_FALSE(CreateFolderPath(folder.File("plain/below")));
}

TEST(ApplicationFolder, HomeVariableOverridesProgramFolder)
{
    ::unsetenv(kHomeVariable);
    const std::string programFolder = ApplicationFolder();
    EXPECT_TRUE(IsDirectory(programFolder));
    EXPECT_NE(programFolder.back(), '/');
    ::setenv(kHomeVariable, "/srv/korvu/", 1);
    EXPECT_EQ(ApplicationFolder(), "/srv/korvu");
    ::unsetenv(kHomeVariable);
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

}  // namespace
