/*
 * Checks what is left behind when the program crashes, is asked to stop, or survives an exception
 * and reports it. Faults run inside EXPECT_EXIT, so a child process installs the handlers and
 * dies, while the parent judges its exit code and reads the dumps from a folder both know. The
 * last test runs in the test process itself and therefore replaces the clock and the error box
 * through hooks, which it has to clear again. Dump names carry only hour and minute, so several
 * checks deal with two reports in the same minute.
 */
#include "base/crash_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Exported (the test program is linked with its symbols) so the dump can name it.
extern "C" __attribute__((noinline)) void KorvuTestCrashHere(volatile int* target) { *target = 42; }

// Kept out of line so that the walk has a frame of this name to find.
extern "C" __attribute__((noinline)) std::string KorvuTestWalkHere()
{
    VRK::Base::VRKStackWalker walker;
    return walker.CallStack();
}

namespace VRK::Base {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so
// the searches in it fail.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> FilesEndingIn(const fs::path& folder, const std::string& ending)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The size test comes first because the subtraction is unsigned and would wrap for a short
        // name. Only the end counts: "x.dmp.txt" is not a ".dmp" file.
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(entry.path());
    }
    return found;
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test programs running side by side out of each
        // other's folders.
        m_folder = fs::temp_directory_path() / ("korvu_crash_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Not a file but the start of the dump names: "_1405.dmp" and the like are added to it,
        // which puts the dumps in this folder.
        m_program = (m_folder / "KORVU64R").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // The child installs the handlers as the program does, then runs `fault`.
    template <typename Fault>
    static void InChild(const std::string& program, Fault fault)
    {
        // Runs in the child, so neither path nor handlers reach the parent. The fault must end the
        // process; if it returns, EXPECT_EXIT counts that as a failure.
        CVRKExceptionHandler::SetDumpPathBase(program.c_str());
        CVRKExceptionHandler::SetProcessExceptionHandlers();
        fault();
    }

    fs::path m_folder;
    std::string m_program;
};

TEST_F(CrashTest, FaultOnAWorkerThreadLeavesADumpWithTheFrameAndExitsOne)
{
    EXPECT_EXIT(InChild(m_program,
                        [] {
                            std::thread worker([] {
                                // Called on the worker itself, before the fault, since this set-up
                                // is done per thread.
                                CVRKExceptionHandler::SetThreadExceptionHandlers();
                                KorvuTestCrashHere(nullptr);
                            });
                            // Does not return: the worker's fault ends the whole process with code
                            // 1 while this thread waits.
                            worker.join();
                        }),
                ::testing::ExitedWithCode(1), "dump written to");
    const auto dumps = FilesEndingIn(m_folder, ".dmp");
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = ReadFile(dumps[0]);
    EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos) << dump;
    // The null target must show up as the fault address.
    EXPECT_NE(dump.find("address 0x0000000000000000"), std::string::npos);
    EXPECT_NE(dump.find("KorvuTestCrashHere"), std::string::npos) << dump;
    EXPECT_NE(dump.find("rip = 0x"), std::string::npos);
    EXPECT_NE(dump.find("Stack words from 0x"), std::string::npos);
    EXPECT_NE(dump.find("libc.so"), std::string::npos);  // the module list
}

TEST_F(CrashTest, LaterFaultsOfTheSameMinuteKeepTheEarlierDumps)
{
    // Abort, an exception that nobody catches, and a null write: three dumps, none replaced.
    EXPECT_EXIT(InChild(m_program, [] { std::abort(); }), ::testing::ExitedWithCode(1), "");
    // An exception leaving a thread's function calls std::terminate; the dump must keep its
    // message, "lost order".
    EXPECT_EXIT(InChild(m_program, [] { std::thread([] { throw std::runtime_error("lost order"); }).join(); }),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(InChild(m_program, [] { KorvuTestCrashHere(nullptr); }), ::testing::ExitedWithCode(1), "");
    const auto dumps = FilesEndingIn(m_folder, ".dmp");
    ASSERT_EQ(dumps.size(), 3u);
    // Directory order is unspecified, so the dumps are searched as one text instead of matching
    // each to its cause.
    std::string all;
    for (const auto& dump : dumps)
        all += ReadFile(dump);
    EXPECT_NE(all.find("Signal: 6 (SIGABRT)"), std::string::npos);
    EXPECT_NE(all.find("Reason: terminate called after an exception of type"), std::string::npos);
    EXPECT_NE(all.find("lost order"), std::string::npos);
}

// Global because the hook is a lambda without captures.
std::atomic<int> g_hookSignal{0};

TEST_F(CrashTest, TerminationSignalsAskForShutdownWithoutADump)
{
    EXPECT_EXIT(InChild(m_program,
                        [] {
                            CVRKExceptionHandler::SetShutdownHook([](int signal) { g_hookSignal.store(signal); });
                            std::raise(SIGTERM);
                            // raise returns only after the handler has run on this thread, so both
                            // values can be read at once. Code 3 means that hook and request
                            // agree, 4 that they do not.
                            const bool asked =
                                g_hookSignal.load() == SIGTERM && CVRKExceptionHandler::ShutdownRequested() == SIGTERM;
                            std::_Exit(asked ? 3 : 4);
                        }),
                ::testing::ExitedWithCode(3), "");
    // A second request while the first is pending (the user insists) ends the process by the signal.
    EXPECT_EXIT(InChild(m_program,
                        [] {
                            CVRKExceptionHandler::SetShutdownHook([](int) {});
                            std::raise(SIGINT);
                            std::raise(SIGINT);
                            // Reached only if the second signal failed to end the process; code 5
                            // then fails the check.
                            std::_Exit(5);
                        }),
                ::testing::KilledBySignal(SIGINT), "");
    EXPECT_TRUE(FilesEndingIn(m_folder, ".dmp").empty());
}

std::string g_boxText;
std::string g_boxCaption;

TEST_F(CrashTest, SurvivedExceptionReportsNameTheFramesAndModule)
{
    const std::string stack = KorvuTestWalkHere();
    EXPECT_NE(stack.find("KorvuTestWalkHere"), std::string::npos) << stack;
    EXPECT_NE(stack.find("==>0x"), std::string::npos);

    CVRKExceptionHandler::SetDumpPathBase(m_program.c_str());
    // This moment is 08:35:06 UTC on 9 July 2025; adding 5:30 gives 14:05:06, hence 1405 and
    // 20250709 in the names below. A fixed clock also holds all reports in one minute.
    SetReportClock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1752050106)); });
    SetErrorBoxHook([](const char* text, const char* caption) {
        // Stored as strings, so the checks do not depend on how long the caller's buffers live.
        g_boxText = text;
        g_boxCaption = caption;
    });
    VRKStackWalker walker;
    const std::string report = walker.WriteCrashReport();
    EXPECT_EQ(report, m_program + "_1405.dmp.txt");  // 14:05 in Kolkata
    // The report is the call stack followed by the module list, and the same walker gives the same
    // text again.
    EXPECT_EQ(ReadFile(report), walker.CallStack() + walker.ModuleList());
    EXPECT_EQ(g_boxCaption, "Exeption");
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(g_boxText.rfind("Error in Module ==> base_tests\n\n", 0), 0u) << g_boxText;
    // The next report of that minute goes beside it.
    EXPECT_EQ(VRKStackWalker().WriteCrashReport(), m_program + "_1405_2.dmp.txt");

    // The message pump's dump log: one a minute.
    ::setenv("KORVU_HOME", m_folder.c_str(), 1);
    const std::string first = VRKStackWalker2().WriteDumpLog();
    // Unlike the crash report, which takes a "_2" name, a second log in the same minute is not
    // written and gives an empty path.
    const std::string second = VRKStackWalker2().WriteDumpLog();
    ::unsetenv("KORVU_HOME");
    EXPECT_EQ(first, (m_folder / "DUMP" / "20250709" / "base_tests_1405.txt").string());
    EXPECT_EQ(second, "");
    // Hooks, clock and path base are process-wide and would otherwise reach later tests.
    SetErrorBoxHook(nullptr);
    SetReportClock(nullptr);
    CVRKExceptionHandler::SetDumpPathBase(nullptr);
}

}  // namespace
}  // namespace VRK::Base
