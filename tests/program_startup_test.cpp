// The program against a fresh folder: it writes the [COMMON] defaults, opens both logs,
// and closes in order when asked by SIGTERM, saving its settings.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_process.h"

namespace {

namespace fs = std::filesystem;
using VRK::Testing::SanitizerEnvironment;
using VRK::Testing::TextLogOf;
using VRK::Testing::WaitFor;

std::string ReadFile(const fs::path& path) { return VRK::Testing::ReadWholeFile(path); }

}  // namespace

TEST(ProgramStartup, WritesDefaultsOpensLogsAndClosesInOrderOnSigterm)
{
    // The process id keeps test processes running side by side apart. Clearing the folder first
    // matters because ids are reused: leftovers of an earlier run could pass for defaults and logs
    // written by this one.
    const fs::path home = fs::temp_directory_path() / ("korvu_start_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);

    std::vector<std::string> env = {"KORVU_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "TZ=Asia/Kolkata",
                                    "XDG_RUNTIME_DIR=" + home.string()};
    for (std::string& variable : SanitizerEnvironment())
        env.push_back(std::move(variable));
    // The pointers lead into the strings of env, so env has to be complete by now: another
    // push_back could move the strings and leave these pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KORVU_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};

    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // The outcome is only stored here. The child is signalled and reaped before it is asserted, so
    // a start that failed leaves no process behind.
    const bool started = WaitFor([&] { return TextLogOf(home).find("Initialize logger.") != std::string::npos; });
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << "the program never wrote its first log line";

    // WEXITSTATUS means something only after a normal exit, hence a fatal check before the next
    // line.
    ASSERT_TRUE(WIFEXITED(status)) << "the program died of a signal instead of closing in order";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(TextLogOf(home).find("Application exit."), std::string::npos);
    EXPECT_NE(TextLogOf(home).find("\tVRK Version: 315 VRK_MFC: 116\r\n"), std::string::npos);

    const std::string config = ReadFile(home / "config.ini");
    for (const char* key : {"[COMMON]", "HeartBeat=", "LocalPortRange=0-0", "DPRCHECK=TRUE", "SSL=FALSE"})
        EXPECT_NE(config.find(key), std::string::npos) << key;
    EXPECT_EQ(config.find("MagicSign"), std::string::npos) << "a zero MagicSign leaves no line";

    // The orderly end saved the settings through their twin; the workspace folder exists.
    EXPECT_TRUE(fs::exists(home / "Settings.xml"));
    EXPECT_FALSE(fs::exists(home / "~Settings.xml"));
    EXPECT_NE(ReadFile(home / "Settings.xml").find("<EnvCommon>"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(home / "WorkSpace"));
    EXPECT_EQ(ReadFile(home / "Log" / "KORVU.lock").empty(), false) << "the lock file names its last owner";

    // One non-empty .qrf file is enough, and later entries cannot reset the flag. The extension is
    // tested first, so file_size is asked of .qrf entries alone.
    bool binaryLog = false;
    for (const auto& entry : fs::directory_iterator(home / "Log"))
        binaryLog |= entry.path().extension() == ".qrf" && fs::file_size(entry.path()) > 0;
    EXPECT_TRUE(binaryLog);
    // A failed EXPECT still gets here, while a failed ASSERT returns earlier and leaves the folder
    // for inspection.
    fs::remove_all(home);
}
