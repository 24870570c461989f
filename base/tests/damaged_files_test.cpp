// The dated copies of damaged files: each damage keeps its own, never replacing an earlier
// copy (several in one second, or a name another copy took meanwhile), and the report names
// the copy it kept.
#include "base/damaged_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/tests/damaged_file_recorder.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> CopiesIn(const std::string& folder)
{
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".damaged")
            copies.push_back(entry.path().string());
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::string Read(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(VRK::Platform::ReadWholeFile(path, bytes)) << path;
    return bytes;
}

TEST(DamagedCopies, EachDamageKeepsItsOwnCopyAndNoneIsReplaced)
{
    VRK::Test::CTempFolder folder;
    const std::string file = folder.File("Store.qrf");
    std::set<std::string> contents;
    std::vector<std::string> kept;
    // Far more copies than one second's clock gives distinct names for.
    for (int damage = 0; damage < 5; ++damage) {
        const std::string bytes = "damage " + std::to_string(damage);
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(file, bytes));
        contents.insert(bytes);
        const std::string copy = VRK::Base::CopyToDamagedCopy(file);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(copy.rfind(file + ".", 0), 0u) << "beside the file, under its name: " << copy;
        kept.push_back(copy);
    }
    // A name the next copy would take, held by a file made meanwhile, stays that file's.
    const std::string taken = VRK::Base::DamagedCopyName(file);
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(taken, "someone else's"));
    const std::string last = VRK::Base::CopyToDamagedCopy(file);
    EXPECT_NE(last, taken);
    EXPECT_EQ(Read(taken), "someone else's");
    EXPECT_EQ(Read(last), "damage 4");

    const std::vector<std::string> copies = CopiesIn(folder.Path());
    ASSERT_EQ(copies.size(), 7u);
    std::set<std::string> found;
    for (const std::string& copy : kept)
        found.insert(Read(copy));
    EXPECT_EQ(found, contents) << "each copy holds the file as its damage found it";
    EXPECT_FALSE(fs::exists(file + ".damaged.tmp")) << "nothing half-made is left";
    EXPECT_EQ(Read(file), "damage 4") << "the file itself is untouched";
}

TEST(DamagedCopies, TheReportNamesTheCopyKept)
{
    VRK::Test::CTempFolder folder;
    const std::string file = folder.File("Store.qrf");
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(file, "bytes"));
    VRK::Testing::RecordingDamagedFiles notices;
    const std::string kept = VRK::Base::ReportDamagedFileWithCopy(file, "2 records are left out");
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_EQ(notices.reports[0].File, file);
    EXPECT_EQ(notices.reports[0].KeptAs, kept);
    EXPECT_EQ(notices.reports[0].What, "2 records are left out");
    EXPECT_EQ(Read(kept), "bytes");

    // A file that cannot be read is still reported, without a copy.
    const std::string gone = folder.File("Gone.qrf");
    EXPECT_EQ(VRK::Base::ReportDamagedFileWithCopy(gone, "it is gone"), "");
    ASSERT_EQ(notices.reports.size(), 2u);
    EXPECT_EQ(notices.reports[1].KeptAs, "");
}

TEST(DamagedCopies, CountsReadAsWords)
{
    EXPECT_EQ(VRK::Base::CountText(0, "row", "rows"), "0 rows");
    EXPECT_EQ(VRK::Base::CountText(1, "row", "rows"), "1 row");
    EXPECT_EQ(VRK::Base::CountText(12, "row", "rows"), "12 rows");
}

}  // namespace
