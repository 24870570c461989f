#pragma once
// A headless office of a test's own: a profile in a temporary folder, a pipe named after the
// test's process id, ended by its process id (the group of the launcher and the office).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quotix/excel/uno_backend.h"

extern char** environ;

namespace VRK::Quotix::Testing {

inline std::string FindOnPath(const std::string& program)
{
    std::stringstream path(getenv("PATH") ? getenv("PATH") : "");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    return {};
}

class CTestOffice {
public:
    ~CTestOffice()
    {
        EndOffice();
        if (!Root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(Root, ignored);
        }
    }

    // Empty when the office answers on its pipe; else why not. skip: true when the office
    // or the module is simply not installed.
    std::string Start(const std::string& name, const std::string& modulePath, bool& skip)
    {
        skip = true;
        if (!std::filesystem::exists(modulePath))
            return "the Calc module " + modulePath + " was not built (no office SDK, or a sanitizer build)";
        const std::string office = FindOnPath("soffice");
        if (office.empty())
            return "soffice is not on the PATH";
        std::string error;
        Module = CCalcModule::Load(modulePath, error);
        if (!Module)
            return "the Calc module does not load: " + error;
        skip = false;
        Root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(Root / "profile");
        std::filesystem::create_directories(Root / "app");
        Pipe = name + "-" + std::to_string(getpid());
        std::vector<std::string> args = {office,       "--headless",  "--invisible", "--nologo", "--norestore",
                                         "--nodefault", "-env:UserInstallation=file://" + (Root / "profile").string(),
                                         "--accept=pipe,name=" + Pipe + ";urp;"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (m_pid <= 0)
            return "soffice did not start";

        // The first start with a new profile takes some seconds.
        KorvuCalcOptions options{Pipe.c_str(), 0, 1000, 1};
        KorvuCalcSession* probe = Module->Api().Create(&options);
        char reason[256] = "";
        bool up = false;
        for (int i = 0; i < 240 && !up; ++i) {
            up = Module->Api().Attach(probe, reason, sizeof reason) == KORVU_CALC_DONE;
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        Module->Api().Destroy(probe);
        return up ? std::string() : std::string("the office did not answer on its pipe within a minute: ") + reason;
    }

    // Ends the office by its process id and waits for the launcher and the office to go.
    void EndOffice()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            for (int i = 0; i < 100; ++i) {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid && kill(-m_pid, 0) != 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, WNOHANG);
            m_pid = 0;
        }
    }

    std::shared_ptr<CCalcModule> Module;
    std::filesystem::path Root;
    std::string Pipe;

private:
    pid_t m_pid = 0;
};

}  // namespace VRK::Quotix::Testing
