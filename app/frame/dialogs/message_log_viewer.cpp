#include "app/frame/dialogs/message_log_viewer.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace VRK::KORV {

namespace {

pid_t SpawnProgram(const std::string& path, std::string& error)
{
    std::vector<char> program(path.begin(), path.end());
    program.push_back('\0');
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        error = std::strerror(result);
        return -1;
    }
    return pid;
}

bool ProcessRunning(pid_t pid)
{
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    return done == 0;
}

}  // namespace

CMessageLogViewer::CMessageLogViewer(Spawn spawn, Running running)
    : m_spawn(spawn ? std::move(spawn) : Spawn(&SpawnProgram)),
      m_running(running ? std::move(running) : Running(&ProcessRunning))
{}

std::string CMessageLogViewer::ResolvePath(const std::string& configured, const std::string& appFolder)
{
    const std::string name = configured.empty() ? std::string(kMessageLogViewerDefault) : configured;
    if (name.find('/') != std::string::npos)
        return name;
    return (std::filesystem::path(appFolder) / name).string();
}

ViewerFileFacts CMessageLogViewer::ReadFacts(const std::string& path)
{
    ViewerFileFacts facts;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return facts;
    facts.exists = true;
    facts.regular = S_ISREG(file.st_mode);
    facts.owner = file.st_uid;
    facts.mode = file.st_mode & 07777;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat dir {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) == 0) {
        facts.folderOwner = dir.st_uid;
        facts.folderMode = dir.st_mode & 07777;
    } else {
        facts.folderMode = 0777;  // an unreadable folder is not trusted
    }
    return facts;
}

ViewerCheck CMessageLogViewer::Check(const ViewerFileFacts& facts, uid_t self)
{
    if (!facts.exists)
        return ViewerCheck::Missing;
    if (!facts.regular)
        return ViewerCheck::NotRegular;
    if ((facts.mode & S_IXUSR) == 0)
        return ViewerCheck::NotExecutable;
    if (facts.owner != self && facts.owner != 0)
        return ViewerCheck::ForeignOwner;
    if ((facts.mode & (S_IWGRP | S_IWOTH)) != 0)
        return ViewerCheck::WritableByOthers;
    if ((facts.folderMode & (S_IWGRP | S_IWOTH)) != 0)
        return ViewerCheck::FolderWritableByOthers;
    return ViewerCheck::Ok;
}

std::string CMessageLogViewer::CheckText(ViewerCheck check, const std::string& path)
{
    switch (check) {
    case ViewerCheck::Ok:
        return {};
    case ViewerCheck::Missing:
        return "The message log viewer " + path + " was not found.";
    case ViewerCheck::NotRegular:
        return "The message log viewer " + path + " is not a regular file.";
    case ViewerCheck::NotExecutable:
        return "The message log viewer " + path + " is not executable.";
    case ViewerCheck::ForeignOwner:
        return "The message log viewer " + path + " belongs to another user; it is not started.";
    case ViewerCheck::WritableByOthers:
        return "The message log viewer " + path + " may be changed by other users; it is not started.";
    case ViewerCheck::FolderWritableByOthers:
        return "The folder of the message log viewer " + path + " may be changed by other users; it is not started.";
    }
    return {};
}

bool CMessageLogViewer::Start(const std::string& path, const Report& report)
{
    if (m_pid > 0 && m_running(m_pid)) {
        report("The message log viewer is already running.");
        return false;
    }
    m_pid = -1;
    const ViewerCheck check = Check(ReadFacts(path), ::geteuid());
    if (check != ViewerCheck::Ok) {
        report(CheckText(check, path));
        return false;
    }
    std::string error;
    const pid_t pid = m_spawn(path, error);
    if (pid <= 0) {
        report("The message log viewer " + path + " could not be started: " + error);
        return false;
    }
    m_pid = pid;
    return true;
}

}  // namespace VRK::KORV
