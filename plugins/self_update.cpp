#include "plugins/self_update.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"
#include "platform/process_restart.h"
#include "plugins/elf_reader.h"
#include "plugins/plugin_loader_rules.h"

namespace VRK::Plugins {

namespace {

bool HasPrefix(const std::string& text, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return text.size() >= length && ::strncasecmp(text.c_str(), prefix, length) == 0;
}

std::string Canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string text(resolved);
    std::free(resolved);
    return text;
}

void LogStep(const std::string& text, int error)
{
    Util::CVRKLog::Log(text.c_str(), error, "VRK::Plugins::SelfUpdate", __LINE__);
}

}  // namespace

void CCmdLineInfo::ParseSwitch(const std::string& parameter)
{
    std::string text = parameter;
    if (!text.empty() && (text.front() == '/' || text.front() == '-'))
        text.erase(0, 1);
    struct Switch {
        const char* Prefix;
        bool CCmdLineInfo::*Flag;
    };
    static constexpr Switch kValued[] = {
        {"Update=", &CCmdLineInfo::Update},
        {"Delete=", &CCmdLineInfo::Delete},
        {"ProcessID=", &CCmdLineInfo::ProcessId},
    };
    for (const Switch& entry : kValued) {
        if (HasPrefix(text, entry.Prefix)) {
            this->*entry.Flag = true;
            SwitchValue = text.substr(std::strlen(entry.Prefix));
            // A value given in double quotes stands for the path inside them.
            if (SwitchValue.size() >= 2 && SwitchValue.front() == '"' && SwitchValue.back() == '"')
                SwitchValue = SwitchValue.substr(1, SwitchValue.size() - 2);
            return;
        }
    }
    if (HasPrefix(text, "echooff"))
        EchoOff = true;
}

void CCmdLineInfo::ParseArguments(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i)
        ParseSwitch(arguments[i]);
}

std::string BackupFileName(const std::string& targetFileName, const std::tm& local)
{
    std::string stem = targetFileName;
    std::string extension;
    if (stem.size() > 4 && ::strcasecmp(stem.c_str() + stem.size() - 4, ".exe") == 0) {
        extension = stem.substr(stem.size() - 4);
        stem.resize(stem.size() - 4);
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M", &local);
    return "Backup/" + stem + "_" + stamp + extension;
}

bool ParseProcessIdValue(const std::string& value, std::int64_t& processId, bool& hadMore)
{
    const std::size_t comma = value.find(',');
    hadMore = comma != std::string::npos;
    const std::string first = value.substr(0, comma);
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), processId);
    return error == std::errc() && end == first.data() + first.size() && !first.empty() && processId > 0;
}

bool IsAcceptedUpdateTarget(const std::string& value, const std::string& installedProgram)
{
    const std::string target = Canonical(value);
    return !target.empty() && target == Canonical(installedProgram);
}

bool IsAcceptedDeleteTarget(const std::string& value, const std::string& pluginFolder)
{
    const std::string target = Canonical(value);
    const std::string folder = Canonical(pluginFolder);
    if (target.empty() || folder.empty())
        return false;
    const std::size_t slash = target.find_last_of('/');
    return slash != std::string::npos && target.substr(0, slash) == folder;
}

bool RetryFileStep(const std::function<bool()>& step, IUpdateSystem& system)
{
    for (int attempt = 0; attempt < kFileStepTries; ++attempt) {
        if (step())
            return true;
        system.Sleep(kFileStepPauseMs);
    }
    return false;
}

bool ReplaceFileByRename(const std::string& source, const std::string& target, std::string& error)
{
    const std::string temporary = target + ".new";
    {
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!in || !out) {
            error = "cannot open " + (in ? temporary : source);
            return false;
        }
        out << in.rdbuf();
        out.flush();
        if (!out) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    struct stat status {};
    if (::stat(source.c_str(), &status) == 0)
        ::chmod(temporary.c_str(), status.st_mode & 0755);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        error = std::string("cannot rename: ") + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

HandOverResult RunUpdateHandOver(const std::string& ownProgram, const std::string& installedProgram,
                                 const std::string& backupFolder, const std::tm& local, IUpdateSystem& system)
{
    HandOverResult result;
    const std::size_t slash = installedProgram.find_last_of('/');
    const std::string name = slash == std::string::npos ? installedProgram : installedProgram.substr(slash + 1);
    Platform::CreateFolderPath(backupFolder);
    // BackupFileName names the file under "Backup/"; the folder given here takes its place.
    const std::string backupName = BackupFileName(name, local).substr(std::strlen("Backup/"));
    const std::string backup = Platform::JoinPath(backupFolder, backupName);
    std::string error;
    result.BackedUp = RetryFileStep([&] { return ReplaceFileByRename(installedProgram, backup, error); }, system);
    if (!result.BackedUp)
        LogStep("Update: backup failed: " + backup + ": " + error, 0);
    result.Replaced = RetryFileStep([&] { return ReplaceFileByRename(ownProgram, installedProgram, error); }, system);
    std::vector<std::string> arguments{installedProgram};
    if (result.Replaced) {
        arguments.push_back("/Delete=" + ownProgram);
    } else {
        // The staged file stays for the next start's try.
        LogStep("Update: program not replaced, staged file kept: " + installedProgram + ": " + error, 0);
    }
    result.Started = system.Start(installedProgram, arguments);
    return result;
}

bool DeleteStagedFile(const std::string& stagedFile, IUpdateSystem& system)
{
    return RetryFileStep([&] { return ::unlink(stagedFile.c_str()) == 0 || errno == ENOENT; }, system);
}

int RunPackageUpdate(const std::string& appFolder, const std::string& program, std::int64_t oldProcess, bool echoOff,
                     IUpdateSystem& system)
{
    auto echo = [&](const std::string& line) {
        if (echoOff)
            system.Echo(line);
    };
    auto pause = [&] {
        if (echoOff)
            system.Pause();
    };
    while (oldProcess > 0 && system.IsProcessAlive(oldProcess)) {
        echo("KORVU Still Running Wait for [PID " + std::to_string(oldProcess) + "] exit");
        system.Sleep(kProcessPollMs);
    }
    pause();
    echo("Updating...");
    const std::string package = Platform::JoinPath(Platform::JoinPath(appFolder, "Plugin"), kPackageFileName);
    std::string unsafe;
    struct stat status {};
    if (::lstat(package.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_uid != ::geteuid() && status.st_uid != 0) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        LogStep("Update: package refused: Unsafe file permissions: " + package, 0);
        return -1;
    }
    // Execute permission only now, when it is about to start.
    ::chmod(package.c_str(), 0700);
    const int code = system.RunAndWait(package, {package, "/dir=" + appFolder, "/VERYSILENT"});
    if (code != 0) {
        LogStep("Update: package failed with exit code " + std::to_string(code) + ": " + package, 0);
        return code;
    }
    const std::string updates = Platform::JoinPath(appFolder, "Updates");
    Platform::CreateFolderPath(updates);
    if (std::rename(package.c_str(), Platform::JoinPath(updates, kPackageFileName).c_str()) != 0)
        LogStep("Update: package not moved: " + package, errno);
    pause();
    system.Start(program, {program});
    pause();
    return 0;
}

void CheckDependencies(const std::string& path, std::string& failures)
{
    ImportScanner scanner;
    if (!scanner.Scan(path))
        return;
    for (const std::string& name : scanner.Names()) {
        void* library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (library != nullptr) {
            ::dlclose(library);
            continue;
        }
        if (!failures.empty())
            failures += ", \n";
        failures += name;
    }
}

PendingUpdateResult ApplyPendingUpdate(const CCmdLineInfo& info, const std::string& appFolder,
                                       const std::string& program, const std::string& helperProgram,
                                       std::int64_t ownProcess, IUpdateSystem& system)
{
    PendingUpdateResult result;
    const std::string pluginFolder = Platform::JoinPath(appFolder, "Plugin");
    const std::size_t slash = program.find_last_of('/');
    const std::string ownName = slash == std::string::npos ? program : program.substr(slash + 1);
    const std::string package = Platform::JoinPath(pluginFolder, kPackageFileName);
    const std::string staged = Platform::JoinPath(pluginFolder, ownName);
    const bool hasPackage = Platform::FileExists(package);
    const std::string& candidate = hasPackage ? package : staged;
    if (!hasPackage && !Platform::FileExists(staged))
        return result;
    std::string unsafe;
    if (!IsSafeFileToRun(candidate, unsafe)) {
        LogStep("Update: " + unsafe + ": " + candidate, 0);
        result.Kind = PendingUpdate::Refused;
        return result;
    }
    std::string failures;
    CheckDependencies(candidate, failures);
    if (!failures.empty()) {
        result.Kind = PendingUpdate::DependencyFailed;
        result.Message = candidate + ": Dependency Check Failed! \n" + failures;
        return result;
    }
    if (hasPackage) {
        std::vector<std::string> arguments{helperProgram, appFolder, program, std::to_string(ownProcess)};
        if (info.EchoOff)
            arguments.push_back("echooff");
        if (system.Start(helperProgram, arguments))
            result.Kind = PendingUpdate::PackageHandedOver;
        return result;
    }
    // Execute permission only now, when it is about to start.
    ::chmod(staged.c_str(), 0700);
    if (system.Start(staged, {staged, "/Update=" + program}))
        result.Kind = PendingUpdate::ProgramHandedOver;
    return result;
}

StartupAction ProcessUpdateCommandLine(const CCmdLineInfo& info, const UpdateEnvironment& environment,
                                       std::string& message)
{
    const std::string installed = Platform::JoinPath(environment.AppFolder, environment.InstalledName);
    if (info.Update) {
        if (!IsAcceptedUpdateTarget(info.SwitchValue, installed)) {
            LogStep("Update= refused, not the installed program: " + info.SwitchValue, 0);
            return StartupAction::Continue;
        }
        RunUpdateHandOver(environment.OwnProgram, installed, Platform::JoinPath(environment.AppFolder, "Backup"),
                          environment.System->LocalTime(), *environment.System);
        return StartupAction::Exit;
    }
    if (info.Delete) {
        if (!IsAcceptedDeleteTarget(info.SwitchValue, Platform::JoinPath(environment.AppFolder, "Plugin"))) {
            LogStep("Delete= refused, not a staged file: " + info.SwitchValue, 0);
            return StartupAction::Continue;
        }
        DeleteStagedFile(info.SwitchValue, *environment.System);
        return StartupAction::Continue;
    }
    if (info.ProcessId) {
        std::int64_t processId = 0;
        bool hadMore = false;
        if (ParseProcessIdValue(info.SwitchValue, processId, hadMore)) {
            while (environment.System->IsProcessAlive(processId))
                environment.System->Sleep(kFileStepPauseMs);
            environment.System->Sleep(2 * kFileStepPauseMs);
        }
        if (hadMore)
            LogStep("ProcessID= carries more than the process id; the rest is ignored", 0);
        return StartupAction::Continue;
    }
    const PendingUpdateResult pending =
        ApplyPendingUpdate(info, environment.AppFolder, environment.OwnProgram, environment.HelperProgram,
                           environment.OwnProcess, *environment.System);
    switch (pending.Kind) {
    case PendingUpdate::PackageHandedOver:
    case PendingUpdate::ProgramHandedOver:
        return StartupAction::Exit;
    case PendingUpdate::DependencyFailed:
        message = pending.Message;
        return StartupAction::ShowDependencyFailure;
    default:
        return StartupAction::Continue;
    }
}

namespace {

bool Spawn(const std::string& program, const std::vector<std::string>& arguments, pid_t& child)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace

// An old copy that ended but was not yet collected by its parent has ended: waiting on it
// would hold the new copy until whatever started the old one looks.
bool CSystemUpdate::IsProcessAlive(std::int64_t processId)
{
    return Platform::ProcessRuns(static_cast<pid_t>(processId));
}

int CSystemUpdate::RunAndWait(const std::string& program, const std::vector<std::string>& arguments)
{
    pid_t child = 0;
    if (!Spawn(program, arguments, child))
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CSystemUpdate::Start(const std::string& program, const std::vector<std::string>& arguments)
{
    pid_t child = 0;
    return Spawn(program, arguments, child);
}

void CSystemUpdate::Sleep(int milliseconds) { ::usleep(static_cast<useconds_t>(milliseconds) * 1000); }

void CSystemUpdate::Pause()
{
    // The pauses only make sense to someone watching a terminal.
    if (!::isatty(STDIN_FILENO))
        return;
    std::cout << "Press Enter to continue . . ." << std::flush;
    std::string line;
    std::getline(std::cin, line);
}

void CSystemUpdate::Echo(const std::string& line) { std::cout << line << std::endl; }

std::tm CSystemUpdate::LocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

}  // namespace VRK::Plugins
