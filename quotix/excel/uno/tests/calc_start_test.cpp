// How the Calc module starts an office: from an argument vector, only where it may, waiting
// for it within a bound, and giving up at once when the plug-in stops. The "office" here is
// a script that records its arguments and ends without ever listening, placed first on the
// PATH beside the real office's runtime files, so no office runs and nothing is left behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "quotix/excel/uno_backend.h"

namespace VRK::Quotix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class CalcStartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path program = "/usr/lib/libreoffice/program";
        if (!fs::exists(KORVU_CALC_MODULE_PATH) || !fs::exists(program / "fundamentalrc")) {
            s_skip = "the Calc module or the office's runtime is missing";
            return;
        }
        std::string error;
        s_module = CCalcModule::Load(KORVU_CALC_MODULE_PATH, error);
        if (!s_module) {
            s_skip = "the Calc module does not load: " + error;
            return;
        }
        s_dir = fs::temp_directory_path() / ("korvu-calc-start-" + std::to_string(getpid()));
        fs::create_directories(s_dir);
        for (const auto& entry : fs::directory_iterator(program))
            if (entry.path().filename() != "soffice")
                fs::create_symlink(entry.path(), s_dir / entry.path().filename());
        std::ofstream(s_dir / "soffice") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (s_dir / "args").string()
                                         << "\"\n";
        fs::permissions(s_dir / "soffice", fs::perms::owner_all);
        const std::string path = s_dir.string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        if (!s_dir.empty()) {
            std::error_code ignored;
            fs::remove_all(s_dir, ignored);
        }
    }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
        fs::remove(s_dir / "args");
    }

    // Attach with these options; the answer, the reason and how long it took.
    static int Attach(bool mayStart, int boundMs, std::string& reason, double& seconds)
    {
        const std::string pipe = "korvu-calc-start-" + std::to_string(getpid());
        KorvuCalcOptions options{pipe.c_str(), mayStart ? 1 : 0, boundMs, 1};
        KorvuCalcSession* session = s_module->Api().Create(&options);
        char text[512] = "";
        const auto start = Clock::now();
        int answer = s_module->Api().Attach(session, text, sizeof text);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        s_module->Api().Destroy(session);
        reason = text;
        return answer;
    }

    static std::string Args()
    {
        std::ifstream in(s_dir / "args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static inline std::string s_skip;
    static inline std::shared_ptr<CCalcModule> s_module;
    static inline fs::path s_dir;
};

TEST_F(CalcStartTest, WithoutADisplayNoOfficeIsStarted)
{
    std::string reason;
    double seconds = 0;
    EXPECT_EQ(Attach(false, 20000, reason, seconds), KORVU_CALC_FAILED);
    EXPECT_NE(reason.find("no display"), std::string::npos) << reason;
    EXPECT_FALSE(fs::exists(s_dir / "args"));
}

TEST_F(CalcStartTest, AnOfficeThatNeverAnswersIsGivenUpAfterTheBound)
{
    std::string reason;
    double seconds = 0;
    EXPECT_EQ(Attach(true, 1500, reason, seconds), KORVU_CALC_FAILED);
    EXPECT_NE(reason.find("did not answer"), std::string::npos) << reason;
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 10);
    // An argument vector, never a shell: the pipe's ';' reaches the office as it is.
    const std::string pipe = "korvu-calc-start-" + std::to_string(getpid());
    EXPECT_EQ(Args(), "--nologo\n--norestore\n--nodefault\n--accept=pipe,name=" + pipe + ";urp;\n");
}

// Last: once the plug-in stops, the module starts nothing more in this process.
TEST_F(CalcStartTest, StoppingThePlugInEndsTheWaitAtOnce)
{
    // A stop is for good in a process: the case runs in a child of its own, and the other
    // cases (run before or after it, or again) keep a module that never stopped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread stop([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                s_module->Api().Abandon();
            });
            std::string reason;
            double seconds = 0;
            const int answer = Attach(true, 20000, reason, seconds);
            stop.join();
            const bool ended = answer == KORVU_CALC_FAILED && reason.find("stopping") != std::string::npos && seconds < 5;
            if (!ended)
                std::fprintf(stderr, "answer %d after %.1f s: %s\n", answer, seconds, reason.c_str());
            std::_Exit(ended ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace VRK::Quotix
