#pragma once
// Fatal errors end one way: a dump file of ours next to the program file, then exit code 1.
// The fatal signals run on a per-thread alternate stack, so a stack overflow still gets
// its dump; everything on that path is async-signal-safe. SIGINT and SIGTERM are no
// crashes: they ask the shell for an orderly shutdown through a hook.
//
// Two lesser reports serve errors the program survives: VRKStackWalker (an exception out
// of a plug-in callback: "<program>_HHMM.dmp.txt" and a message box) and VRKStackWalker2
// (an exception that escaped the message pump: "DUMP/<YYYYMMDD>/<program>_HHMM.txt").

#include <signal.h>
#include <ucontext.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace VRK::Base {

// What the handler knows of a fault; the signal fields are empty (0/null) for the
// terminate and out-of-memory paths, which carry a reason text instead.
struct CrashContext {
    int signal = 0;
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr;
    const char* reason = nullptr;
};

// Runs on the failing thread, before the dump, in signal context: async-signal-safe only.
using PreDumpCallback = void (*)(const CrashContext* context);
// Runs in signal context on SIGINT/SIGTERM: must only note the request (a flag, a write
// to a pipe or eventfd) for the shell to act on.
using ShutdownHook = void (*)(int signal);
// Shows an error to the user (the shell plugs in its message box; default: standard error).
using ErrorBoxHook = void (*)(const char* text, const char* caption);
using ReportClock = std::chrono::system_clock::time_point (*)();

// One per process (Instance). Thread: handlers are installed from any thread; the settings below
// are written at start-up, before the threads that may crash exist, and read lock-free.
class CVRKExceptionHandler {
public:
    static constexpr int kExitCode = 1;
    static constexpr int kStackWords = 64;
    static constexpr int kMaxFrames = 64;
    static constexpr int kMaxDumpNames = 100;  // "_HHMM.dmp", then "_HHMM_2.dmp" ... in one minute

    static CVRKExceptionHandler& Instance();
    virtual ~CVRKExceptionHandler() = default;

    // Once per process, by the shell's global initialiser: SIGABRT, SIGINT, SIGTERM, the
    // out-of-memory handler, and the thread-level settings for the calling thread.
    static void SetProcessExceptionHandlers();
    // First thing in every worker thread that should dump when it fails: its alternate
    // signal stack, the terminate handler and SIGSEGV, SIGBUS, SIGFPE, SIGILL.
    static void SetThreadExceptionHandlers();

    // Writes the dump file (async-signal-safe). Never replaces an earlier dump.
    static void CreateMiniDump(const CrashContext* context);

    void SetPreDumpCallback(PreDumpCallback callback);
    static void SetShutdownHook(ShutdownHook hook);
    // The path the dump names are built on (default: the program file's full path).
    static void SetDumpPathBase(const char* path);
    static const char* DumpPathBase();
    // The signal that asked for shutdown, or 0.
    static int ShutdownRequested();

private:
    CVRKExceptionHandler() = default;
};

void ShowErrorBox(const char* text, const char* caption);
void SetErrorBoxHook(ErrorBoxHook hook);
// Clock of the survivable reports' file names (tests); null: the system clock.
void SetReportClock(ReportClock clock);

// Walks the current thread's stack when made (inside a catch handler for a plug-in's
// exception) and keeps the call-stack text and module list. Thread: the one that
// made it; one thread, one report.
class VRKStackWalker {
public:
    static constexpr std::size_t kMaxLine = 1023;

    VRKStackWalker();
    virtual ~VRKStackWalker() = default;

    const std::string& CallStack() const { return m_callStack; }
    const std::string& ModuleList() const { return m_modules; }
    const std::string& FirstModuleName() const { return m_firstModule; }

    // "<program>_HHMM.dmp.txt" (call stack, then modules) and a message box "Exeption"
    // naming the module of the first frame. Returns the file written, or "" (skipped).
    std::string WriteCrashReport();

protected:
    struct Frame {
        const void* address = nullptr;
        const void* moduleBase = nullptr;
        std::string moduleName;
        std::string function;
    };
    virtual void OnLoadModule(const std::string& imagePath);
    virtual void OnCallstackEntry(const Frame* frame);  // null: the last entry

    std::string m_callStack;
    std::string m_modules;
    std::string m_firstModule;
};

// The same walk, written into the dated dump log of the message pump.
// Thread: the one that made it (the UI thread's message pump, a plug-in's calling thread).
class VRKStackWalker2 : public VRKStackWalker {
public:
    // "<current dir>/DUMP/<YYYYMMDD>/<program name>_HHMM.txt" unless it exists already
    // (one log a minute at most). Returns the file written, or "".
    std::string WriteDumpLog();
};

}  // namespace VRK::Base
