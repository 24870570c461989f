// The program itself, logged in to the loopback servers, with a format set for automatic
// import in its home folder: the import worker starts with the login and names the trade
// file's refused line in the text log, and a signal's end stops it in order.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/loopback_end_to_end.h"
#include "program_process.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;

// Runs the real program over a temporary home folder and judges it by the text log it leaves
// there. SetUp creates the home, and the test then starts the servers, writes the configuration,
// the import format and the trade file, and only then starts the program. The server pids are kept
// in the fixture so that TearDown can end them even when an assertion leaves the test early.
class TradeImportsProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, and home
        // is read from it afterwards.
        char pattern[] = "/tmp/korvu_program_imports_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        VRK::Loopback::Testing::WriteKeptPasswordSettings(home);
        fs::create_directories(home / "WorkSpace");
    }
    void TearDown() override
    {
        for (pid_t* pid : {&accessPid, &broadcastPid})
            if (*pid != 0)
                EndProgram(*pid);
        std::error_code ignored;
        // A failed run keeps its folder, with the log and server output, for inspection.
        if (!::testing::Test::HasFailure())
            fs::remove_all(home, ignored);
    }

    std::string StartServer(const char* path, std::vector<std::string> arguments, const char* output,
                            const std::string& prefix, pid_t& pid)
    {
        return StartLoopbackServer(path, std::move(arguments), home / output, prefix, pid);
    }

    fs::path home;
    pid_t accessPid = 0;
    pid_t broadcastPid = 0;
};

TEST_F(TradeImportsProgram, TheWorkerStartsWithTheLoginAndEndsWithTheProgram)
{
    // Started first because the access server takes this address as an argument.
    const std::string broadcastAddress =
        StartServer(KORVU_BROADCAST_SERVER_PATH, {"--port", "0", "--udp-port", "0", "--seconds", "600"},
                    "broadcast.out", "broadcast server on ", broadcastPid);
    ASSERT_FALSE(broadcastAddress.empty());
    const std::string accessAddress =
        StartServer(KORVU_ACCESS_SERVER_PATH, {"--port", "0", "--scenario", "login", "--broadcast", broadcastAddress},
                    "access.out", "access server on ", accessPid);
    ASSERT_FALSE(accessAddress.empty());
    std::ofstream(home / "config.ini") << "[COMMON]\nBroadcastIP=\nHostAddress=DEMO*|" << accessAddress << "\n";

    const fs::path sets = home / "CSV" / "ManualTradeFormateSet";
    fs::create_directories(sets);
    {
        std::ofstream set(sets / "Drop.CSV", std::ios::binary);
        set << "Header=true,FileNameFormat=,FilePath=" << (home / "drop.csv").string() << ",AutoImport=true\r\n";
        // Row 6 becomes "Row6,tradeid,,", row 9 "Row9,time,yyyyMMdd-HH:mm:ss,", and an unmapped
        // row such as 0 "Row0,,,".
        for (int row = 0; row < 38; ++row) {
            const char* column = row == 6 ? "tradeid" : row == 9 ? "time" : row == 16 ? "clientid" : row == 17 ? "side"
                                 : row == 18                                                             ? "qty"
                                                                                                        : "";
            set << "Row" << row << "," << column << "," << (row == 9 ? "yyyyMMdd-HH:mm:ss" : "") << ",\r\n";
        }
    }
    std::ofstream(home / "drop.csv", std::ios::binary) << "TradeId,Time,ClientID,Side,Qty\n"
                                                        << "A1,20260307-09:15:00,C1,Buy,10\n"
                                                        << "A2,20260307-09:16:00,C1,X,4\n";

    const pid_t pid = StartProgram(home, "TRADER1", "demo");
    ASSERT_NE(pid, 0);
    const std::string refusal = "Drop: drop.csv line 3: Side \"X\" is not Buy, Sell, 1 or 2";
    const bool told =
        WaitFor([&] { return TextLogOf(home).find(refusal) != std::string::npos; }, std::chrono::seconds(90));
    // Ended before told is asserted: a fatal assertion returns at once, and TearDown does not know
    // this local pid.
    const int status = EndProgram(pid);
    ASSERT_TRUE(told) << TextLogOf(home);
    EXPECT_EQ(status, 0);
    // Read once: the unchanged file gave no second refusal in the passes that followed.
    const std::string log = TextLogOf(home);
    // The first and last positions agree only if the text occurs once; told already rules out its
    // absence.
    EXPECT_EQ(log.find(refusal), log.rfind(refusal));
}

}  // namespace
}  // namespace VRK::Testing
