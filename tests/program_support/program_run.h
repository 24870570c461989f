#pragma once
// What a test of the program's root run in its own process shares: the loopback servers, a
// fresh home whose config.ini names the access server and whose Settings.xml has the
// circular seen (and the terms taken when asked), and the driver that runs the program.
// The program binds process-wide pieces once, so a process runs it once: the second test of
// a process is skipped, and ctest gives each test a process of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/loopback_end_to_end.h"
#include "tests/program_support/program_driver.h"

namespace VRK::Testing {

// The home a run starts in.
struct ProgramHome {
    // The terms taken: no terms dialog before the log-in.
    bool TermsTaken = true;
};

// Thread: the test's main thread, which becomes the program's UI thread while Run runs.
class ProgramRunTest : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    // Skips the test when this process ran the program already; else starts the servers and
    // writes the home. Wrap the call in ASSERT_NO_FATAL_FAILURE and return when IsSkipped().
    void StartProgramHome(const std::string& prefix, VRK::Loopback::LoginMarketOptions options = {},
                          ProgramHome home = {})
    {
        if (!CProgramDriver::FirstRunInProcess())
            GTEST_SKIP() << "one program run per process: run each test alone (ctest does)";
        ASSERT_NO_FATAL_FAILURE(StartServers(prefix, std::move(options)));
        // The password not kept, so nothing but the test logs in.
        std::ofstream(root / "Settings.xml")
            << "<LOCAL_MACHINE>\n<EnvCommon>\n"
            << (home.TermsTaken ? "<Terms_ConditionCount>\"3\"</Terms_ConditionCount>\n" : "")
            << "<SebiCircular>\"4102444800\"</SebiCircular>\n</EnvCommon>\n"
               "</LOCAL_MACHINE>\n";
        std::ofstream(root / "config.ini", std::ios::trunc)
            << "[COMMON]\nBroadcastIP=\nHostAddress=DEMO*|" << access->Address() << "\n";
    }

    int Run(std::vector<ProgramStep> steps) { return driver.Run(std::move(steps)); }

    CProgramDriver driver;
};

}  // namespace VRK::Testing
