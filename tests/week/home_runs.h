#pragma once
// What the runs of the program over one kept home share: the test program started again in
// a process of its own to run one of its tests (which drives the program's root as a user
// does), with the home, the run's name and the environment a run needs, its output kept in
// a file; and what a run reads off the program's windows.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame/main_frame.h"
#include "app/frame/status/status_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "tests/program_process.h"
#include "ui/popup_window.h"
#include "ui/theme/status_grid.h"

namespace VRK::Testing {

// This test program again, running only `filter`, with the variables given beside the ones
// every run needs (the home, the time zone, the display); stdout and stderr go to `output`.
// The run's wait status, or -1 when it could not start.
inline int RunThisProgramAgain(const std::string& filter, std::vector<std::string> env,
                               const std::filesystem::path& home, const std::filesystem::path& output)
{
    env.push_back("KORVU_HOME=" + home.string());
    env.push_back("TZ=Asia/Kolkata");
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    // Offscreen unless the run is watched on a display (screenshots under Xvfb).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    env.push_back(std::string("QT_QPA_PLATFORM=") + (platform != nullptr ? platform : "offscreen"));
    for (const char* passed : {"DISPLAY", "XAUTHORITY", "KORVU_SCREENSHOTS"})
        if (const char* value = std::getenv(passed))
            env.push_back(std::string(passed) + "=" + value);
    for (std::string& variable : SanitizerEnvironment())
        env.push_back(std::move(variable));
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string only = "--gtest_filter=" + filter;
    std::vector<char*> argv = {self.data(), only.data(), nullptr};
    const std::string out = output.string();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

inline VRK::KORV::CMainFrame* ShownFrame()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<VRK::KORV::CMainFrame*>(widget))
            return frame;
    return nullptr;
}

// Both sessions' lamps show every connection up.
inline bool LampsUp()
{
    VRK::KORV::CMainFrame* frame = ShownFrame();
    if (frame == nullptr || frame->StatusBar().View() == nullptr)
        return false;
    for (int pane : {VRK::KORV::kPaneInteractive, VRK::KORV::kPaneBroadcast})
        if (frame->StatusBar().View()->Icon(pane) != VRK::KORV::kStatusIconAllUp)
            return false;
    return true;
}

// The texts of the toasts shown now.
inline std::vector<std::string> ShownToasts()
{
    std::vector<std::string> texts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* toast = qobject_cast<VRK::UI::CVRKPPopupWindow*>(widget))
            if (toast->isVisible())
                texts.push_back(toast->Text().toStdString());
    return texts;
}

// One home kept across the runs, a notes folder beside it, and the two loopback servers up
// the whole time (the access server with `accessOptions` beside its own); the terms taken
// and the circular seen, so the runs are about what each test looks at. The folder stays
// when the test failed.
class KeptHomeTest : public ::testing::Test {
protected:
    void StartHome(const char* name, std::vector<std::string> accessOptions = {})
    {
        std::string pattern = "/tmp/korvu_" + std::string(name) + "_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        home = folder / "home";
        notes = folder / "notes";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(notes);
        const std::string broadcast = StartLoopbackServer(
            KORVU_BROADCAST_SERVER_PATH, {"--port", "0", "--udp-port", "0", "--demo", "--seconds", "3600"},
            notes / "broadcast.out", "broadcast server on ", broadcastPid);
        ASSERT_FALSE(broadcast.empty());
        std::vector<std::string> options = {"--port", "0", "--scenario", "login", "--broadcast", broadcast};
        options.insert(options.end(), accessOptions.begin(), accessOptions.end());
        const std::string access =
            StartLoopbackServer(KORVU_ACCESS_SERVER_PATH, options, notes / "access.out", "access server on ", accessPid);
        ASSERT_FALSE(access.empty());
        std::ofstream(home / "Settings.xml") << "<LOCAL_MACHINE>\n<EnvCommon>\n"
                                                "<Terms_ConditionCount>\"3\"</Terms_ConditionCount>\n"
                                                "<SebiCircular>\"4102444800\"</SebiCircular>\n</EnvCommon>\n"
                                                "</LOCAL_MACHINE>\n";
        std::ofstream(home / "config.ini") << "[COMMON]\nBroadcastIP=\nHostAddress=DEMO*|" << access << "\n";
    }
    void TearDown() override
    {
        for (pid_t* pid : {&accessPid, &broadcastPid})
            if (*pid != 0)
                EndProgram(*pid);
        std::error_code ignored;
        if (!::testing::Test::HasFailure())
            std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder, home, notes;
    pid_t accessPid = 0;
    pid_t broadcastPid = 0;
};

}  // namespace VRK::Testing
