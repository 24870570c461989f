#include "app/frame/dialogs/message_log_viewer.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "platform/tests/temp_folder.h"

namespace VRK::KORV {
namespace {

TEST(MessageLogViewerTest, ResolvesTheConfiguredPath)
{
    EXPECT_EQ(CMessageLogViewer::ResolvePath("", "/opt/korvu"), "/opt/korvu/Dravenquil64");
    EXPECT_EQ(CMessageLogViewer::ResolvePath("Viewer", "/opt/korvu"), "/opt/korvu/Viewer");
    EXPECT_EQ(CMessageLogViewer::ResolvePath("/usr/bin/viewer", "/opt/korvu"), "/usr/bin/viewer");
}

struct CheckCase {
    const char* name;
    ViewerFileFacts facts;
    ViewerCheck expected;
};

constexpr uid_t kSelf = 1000;
constexpr ViewerFileFacts Good{true, true, kSelf, 0755, kSelf, 0755};

ViewerFileFacts With(ViewerFileFacts facts, void (*change)(ViewerFileFacts&))
{
    change(facts);
    return facts;
}

class ViewerCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ViewerCheckTest, Decides) { EXPECT_EQ(CMessageLogViewer::Check(GetParam().facts, kSelf), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerCheckTest,
    ::testing::Values(
        CheckCase{"Good", Good, ViewerCheck::Ok},
        CheckCase{"OwnedByRoot", With(Good, [](ViewerFileFacts& f) { f.owner = 0; }), ViewerCheck::Ok},
        CheckCase{"Missing", ViewerFileFacts{}, ViewerCheck::Missing},
        CheckCase{"Folder", With(Good, [](ViewerFileFacts& f) { f.regular = false; }), ViewerCheck::NotRegular},
        CheckCase{"NotExecutable", With(Good, [](ViewerFileFacts& f) { f.mode = 0644; }), ViewerCheck::NotExecutable},
        CheckCase{"ForeignOwner", With(Good, [](ViewerFileFacts& f) { f.owner = 1001; }), ViewerCheck::ForeignOwner},
        CheckCase{"GroupWritable", With(Good, [](ViewerFileFacts& f) { f.mode = 0775; }),
                  ViewerCheck::WritableByOthers},
        CheckCase{"OthersWritable", With(Good, [](ViewerFileFacts& f) { f.mode = 0757; }),
                  ViewerCheck::WritableByOthers},
        CheckCase{"FolderGroupWritable", With(Good, [](ViewerFileFacts& f) { f.folderMode = 0775; }),
                  ViewerCheck::FolderWritableByOthers}),
    [](const auto& info) { return std::string(info.param.name); });

// Real files in a temporary folder; the spawn is real too, of a program that waits on its
// input, which the test ends itself.
class ViewerStartTest : public ::testing::Test {
protected:
    void SetUp() override { ::chmod(folder.Path().c_str(), 0755); }
    void TearDown() override
    {
        for (pid_t pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::string MakeProgram(const std::string& name, mode_t mode)
    {
        const std::string path = (std::filesystem::path(folder.Path()) / name).string();
        std::ofstream(path) << "#!/bin/sh\nexec sleep 600\n";
        ::chmod(path.c_str(), mode);
        return path;
    }
    bool Start(CMessageLogViewer& viewer, const std::string& path)
    {
        const bool ok = viewer.Start(path, [this](const std::string& text) { reports.push_back(text); });
        if (ok)
            started.push_back(viewer.RunningPid());
        return ok;
    }
    VRK::Test::CTempFolder folder;
    std::vector<std::string> reports;
    std::vector<pid_t> started;
};

TEST_F(ViewerStartTest, AGoodFileStartsOnceWhileItRuns)
{
    const std::string path = MakeProgram("Dravenquil64", 0755);
    CMessageLogViewer viewer;
    ASSERT_TRUE(Start(viewer, path)) << (reports.empty() ? "" : reports[0]);
    EXPECT_GT(viewer.RunningPid(), 0);
    EXPECT_FALSE(Start(viewer, path));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("already running"), std::string::npos);
    // Once it ended, the command starts it again.
    ::kill(started[0], SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(started[0], &status, 0), started[0]);
    started.clear();
    CMessageLogViewer again([](const std::string&, std::string&) { return pid_t{4242}; }, [](pid_t) { return false; });
    EXPECT_TRUE(Start(again, path));
    EXPECT_TRUE(Start(again, path));  // the fake says the first one ended
    started.clear();
}

struct RefusalCase {
    const char* name;
    mode_t fileMode;  // 0: no file
    mode_t folderMode;
    const char* words;
};

class ViewerRefusalTest : public ViewerStartTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ViewerRefusalTest, RefusedWithAMessage)
{
    const RefusalCase& c = GetParam();
    std::string path = (std::filesystem::path(folder.Path()) / "Dravenquil64").string();
    if (c.fileMode != 0)
        path = MakeProgram("Dravenquil64", c.fileMode);
    ::chmod(folder.Path().c_str(), c.folderMode);
    int spawned = 0;
    CMessageLogViewer viewer([&](const std::string&, std::string&) { return pid_t(++spawned + 100000); },
                             [](pid_t) { return true; });
    EXPECT_FALSE(Start(viewer, path));
    EXPECT_EQ(spawned, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(c.words), std::string::npos) << reports[0];
    ::chmod(folder.Path().c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewerRefusalTest,
                         ::testing::Values(RefusalCase{"Missing", 0, 0755, "not found"},
                                           RefusalCase{"NotExecutable", 0644, 0755, "not executable"},
                                           RefusalCase{"GroupWritable", 0775, 0755, "changed by other users"},
                                           RefusalCase{"FolderGroupWritable", 0755, 0775, "folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerStartTest, AForeignOwnerIsRefused)
{
    const std::string path = MakeProgram("Dravenquil64", 0755);
    ViewerFileFacts facts = CMessageLogViewer::ReadFacts(path);
    ASSERT_TRUE(facts.exists && facts.regular);
    // Whoever runs the test owns the file; seen from another non-root user it is foreign.
    facts.owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    EXPECT_EQ(CMessageLogViewer::Check(facts, 1234), ViewerCheck::ForeignOwner);
    EXPECT_NE(CMessageLogViewer::CheckText(ViewerCheck::ForeignOwner, path).find("another user"), std::string::npos);
}

TEST_F(ViewerStartTest, AFailedSpawnIsReported)
{
    const std::string path = MakeProgram("Dravenquil64", 0755);
    CMessageLogViewer viewer([](const std::string&, std::string& error) {
        error = "No memory";
        return pid_t{-1};
    });
    EXPECT_FALSE(Start(viewer, path));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No memory"), std::string::npos);
}

}  // namespace
}  // namespace VRK::KORV
