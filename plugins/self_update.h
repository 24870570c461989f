#pragma once
// The command line's update switches and the hand-over of a new program file between the
// old and the new process. Every pause, process start (an argument vector, never a shell)
// and clock read goes through the injected system, so the hand-over runs in tests over
// dummy files without waiting real time.
//
// Thread: the main thread during start-up, before anything else runs; no shared state.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace VRK::Plugins {

// Thread: built and read by the start-up code alone.
class CCmdLineInfo {
public:
    // One parameter, with or without a leading '/' or '-': "Update=", "Delete=",
    // "ProcessID=" (case-insensitive prefixes) store the rest as the switch value; "echooff"
    // sets its flag; anything else is ignored.
    void ParseSwitch(const std::string& parameter);
    void ParseArguments(const std::vector<std::string>& arguments);

    std::string ReloginUserId;
    std::string ReloginPassword;
    bool Update = false;
    bool Delete = false;
    bool ProcessId = false;
    bool EchoOff = false;
    std::string SwitchValue;
};

inline constexpr int kFileStepTries = 21;
inline constexpr int kFileStepPauseMs = 500;

// "Backup/<name without .exe>_yyyyMMdd_HHmm" (plus ".exe" when the name had it), local time.
std::string BackupFileName(const std::string& targetFileName, const std::tm& local);

// The process id of a "ProcessID=" value: the text before the first ','; the rest is
// ignored (credentials come only through the inherited pipe). False without a number.
bool ParseProcessIdValue(const std::string& value, std::int64_t& processId, bool& hadMore);

// "Update=" must name the program's own installed file (canonical path); "Delete=" a
// staged file inside the application's "Plugin" folder.
bool IsAcceptedUpdateTarget(const std::string& value, const std::string& installedProgram);
bool IsAcceptedDeleteTarget(const std::string& value, const std::string& pluginFolder);

// What the hand-over asks of the operating system: the processes it waits for, runs and
// starts, its pauses, the helper's terminal and the local clock. SystemUpdate() is the real
// one; tests count the pauses and record the starts.
class IUpdateSystem {
public:
    virtual ~IUpdateSystem() = default;
    // An ended process that its parent has not yet collected counts as ended.
    virtual bool IsProcessAlive(std::int64_t processId) = 0;
    // Runs a program to its end: its exit code, or -1 when it could not start.
    virtual int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Starts a program without waiting; false when it could not start.
    virtual bool Start(const std::string& program, const std::vector<std::string>& arguments) = 0;
    virtual void Sleep(int milliseconds) = 0;
    // The helper's terminal, used only with echo off: a pause for the user where the steps
    // may be watched, and a line shown.
    virtual void Pause() = 0;
    virtual void Echo(const std::string& line) = 0;
    virtual std::tm LocalTime() = 0;
};

// Runs step until it answers true or kFileStepTries tries have failed, sleeping after each
// failure. True when a try succeeded.
bool RetryFileStep(const std::function<bool()>& step, IUpdateSystem& system);

// Copies source beside target as a temporary file and renames it over target, so a
// running binary is replaced whole or not at all.
bool ReplaceFileByRename(const std::string& source, const std::string& target, std::string& error);

// The staged copy's part of the hand-over: backs up the installed file into backupFolder,
// replaces it with the own program file and starts it with "/Delete=<own path>" (without
// it when the replacement failed, so the staged file stays). The caller then ends.
struct HandOverResult {
    bool BackedUp = false;
    bool Replaced = false;
    bool Started = false;
};
HandOverResult RunUpdateHandOver(const std::string& ownProgram, const std::string& installedProgram,
                                 const std::string& backupFolder, const std::tm& local, IUpdateSystem& system);

// The new build's part: deletes the staged file, retrying while the staged process holds it.
bool DeleteStagedFile(const std::string& stagedFile, IUpdateSystem& system);

// The dependency package's installation, run by our helper program beside the program in
// place of a batch file: wait until the old process has ended, run the package with
// "/dir=<application folder>" and "/VERYSILENT", and only when it exits with 0 move it into
// "Updates" and start the program again; a failing package leaves both in place.
inline constexpr const char* kPackageFileName = "korvudep";
inline constexpr int kProcessPollMs = 1000;
// 0 when the package ran and the program was started again; else the package's exit code
// or -1 when a step failed.
int RunPackageUpdate(const std::string& appFolder, const std::string& program, std::int64_t oldProcess, bool echoOff,
                     IUpdateSystem& system);
// Appends to failures the imported libraries of the file that cannot be loaded (", \n"
// between names). An unreadable file gives no failures.
void CheckDependencies(const std::string& path, std::string& failures);

// What a start with no update switch does with staged files in "<appFolder>/Plugin".
enum class PendingUpdate { None, PackageHandedOver, ProgramHandedOver, DependencyFailed, Refused };
struct PendingUpdateResult {
    PendingUpdate Kind = PendingUpdate::None;
    std::string Message;  // the "PluginUpload" box's text on a dependency failure
};
// The package (handed to helperProgram with the folder, program and own process id) wins
// over a staged program file (started with "/Update=<program>"). After a hand-over the
// caller ends the process.
PendingUpdateResult ApplyPendingUpdate(const CCmdLineInfo& info, const std::string& appFolder,
                                       const std::string& program, const std::string& helperProgram,
                                       std::int64_t ownProcess, IUpdateSystem& system);

// The start-up's reading of the switches, first matching case only. Update: the staged
// copy hands over (the caller ends the process). Delete: the staged file goes. ProcessID:
// waits for that process to end. None: ApplyPendingUpdate. A value naming anything but the
// expected file is refused and logged, and start-up continues.
enum class StartupAction { Continue, Exit, ShowDependencyFailure };
struct UpdateEnvironment {
    std::string AppFolder;      // where the installed program lives
    std::string OwnProgram;     // this process's program file
    std::string HelperProgram;  // the package helper beside the program
    std::string InstalledName = "KORVU64R";
    std::int64_t OwnProcess = 0;
    IUpdateSystem* System = nullptr;  // the processes, pauses and clock; never null when run
};
StartupAction ProcessUpdateCommandLine(const CCmdLineInfo& info, const UpdateEnvironment& environment,
                                       std::string& message);

// The real operations: kill(pid, 0), posix_spawn with argument vectors, usleep, the local
// time, lines on standard output and, on a terminal only, pauses for Enter.
// Thread: any; it keeps no state.
class CSystemUpdate final : public IUpdateSystem {
public:
    bool IsProcessAlive(std::int64_t processId) override;
    int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override;
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override;
    void Sleep(int milliseconds) override;
    void Pause() override;
    void Echo(const std::string& line) override;
    std::tm LocalTime() override;
};

}  // namespace VRK::Plugins
