/*
 * Turns a fatal signal, std::terminate or a failed operator new into a text dump and an immediate
 * exit, and passes SIGINT and SIGTERM to a shutdown hook. The handlers gather what they know into
 * a CrashContext and meet in DumpAndExit, which admits one thread and writes the dump through
 * CreateMiniDump. They read their settings from process-wide globals, so these are to be set
 * before a fault can happen, and a thread needs its own alternate stack to report a stack
 * overflow. Apart from that path, the stack walkers collect their caller's frames in ordinary code
 * and write them as a report.
 */
#include "base/crash_handler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <typeinfo>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::Base {

namespace {

constexpr std::size_t kPathMax = 4096;
// SIGABRT is among them so that abort and a failed assert leave a dump too.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Settings read from signal context: plain storage written before any thread can fault.
// Process-wide because a signal handler (and std::terminate's, std::set_new_handler's)
// takes no context: these are the only way the handlers can reach them.
char g_dumpBase[kPathMax] = {};
std::atomic<PreDumpCallback> g_preDump{nullptr};
std::atomic<ShutdownHook> g_shutdownHook{nullptr};
std::atomic<ErrorBoxHook> g_errorBox{nullptr};
std::atomic<ReportClock> g_reportClock{nullptr};
std::atomic<long> g_zoneOffset{0};  // seconds east of UTC, taken outside signal context
// Number of the first shutdown signal accepted for the hook; 0 until then.
std::atomic<int> g_shutdownSignal{0};
// Id of the first thread to reach DumpAndExit, 0 before. It is both the gate that lets one dump
// through and the way to recognise a second fault of the same thread.
std::atomic<pid_t> g_crashingThread{0};
std::atomic<bool> g_processInstalled{false};

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// localtime_r may take the C library's time-zone lock, which a faulting thread could already hold,
// so the offset is taken here and merely read in the handlers. It is refreshed whenever a thread
// installs its handlers; a daylight-saving change after the last such call is not seen.
void RefreshZoneOffset()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    g_zoneOffset.store(local.tm_gmtoff);
}

// --- async-signal-safe text output ---------------------------------------------------

class CSafeWriter {
public:
    // Borrows the descriptor: the destructor flushes but does not close it. Code that also writes
    // to the descriptor directly must call Flush first, or the output comes out of order.
    explicit CSafeWriter(int fd) : m_fd(fd) {}
    ~CSafeWriter() { Flush(); }

    CSafeWriter& Text(const char* text)
    {
        while (text != nullptr && *text != '\0')
            Char(*text++);
        return *this;
    }
    CSafeWriter& Char(char c)
    {
        if (m_used == sizeof m_buffer)
            Flush();
        m_buffer[m_used++] = c;
        return *this;
    }
    CSafeWriter& Decimal(long long value)
    {
        char digits[24];
        int n = 0;
        // Negated as unsigned, so the smallest long long does not overflow. Digits come out last
        // first: -42 stores '2', '4', then prints '-', '4', '2'. The do loop gives 0 its one
        // digit.
        unsigned long long magnitude =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            Char('-');
        while (n > 0)
            Char(digits[--n]);
        return *this;
    }
    CSafeWriter& Hex(std::uint64_t value)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        Text("0x");
        // Leading zeros are kept, 16 digits in all, so the columns line up: 0x1f prints as
        // 0x000000000000001f.
        for (int shift = 60; shift >= 0; shift -= 4)
            Char(kDigits[(value >> shift) & 0xF]);
        return *this;
    }
    void Flush()
    {
        // Repeats short writes and those a signal interrupted. On another error the rest is
        // dropped and the buffer emptied, so a full disk cannot hold up the exit.
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[1024];
    std::size_t m_used = 0;
};

// Appends src to dst (bounded), async-signal-safe.
void SafeAppend(char* dst, std::size_t size, const char* src)
{
    // dst must already hold a terminated string, and size be at least 1. Text that does not fit is
    // cut: with size 8, "abc" and "defgh" give "abcdefg" and the terminator.
    std::size_t at = 0;
    while (at + 1 < size && dst[at] != '\0')
        ++at;
    while (at + 1 < size && *src != '\0')
        dst[at++] = *src++;
    dst[at] = '\0';
}

void SafeAppendTwo(char* dst, std::size_t size, int value)
{
    const char two[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), '\0'};
    SafeAppend(dst, size, two);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// The values are those the kernel saved at the fault, not the handler's own. The gregs indexes
// used here belong to x86-64, so other processors get one line saying so.
void WriteRegisters(CSafeWriter& out, const ucontext_t* context)
{
#if defined(__x86_64__)
    static constexpr struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP},    {"rbp", REG_RBP}, {"rax", REG_RAX},
                      {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
                      {"rdi", REG_RDI}, {"r8", REG_R8},      {"r9", REG_R9},   {"r10", REG_R10},
                      {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
                      {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    out.Text("Registers:\n");
    for (const auto& reg : kRegisters)
        out.Text("  ")
            .Text(reg.name)
            .Text(" = ")
            .Hex(static_cast<std::uint64_t>(context->uc_mcontext.gregs[reg.index]))
            .Char('\n');
#else
    (void)context;
    out.Text("Registers: not recorded on this processor\n");
#endif
}

std::uint64_t StackPointer(const ucontext_t* context)
{
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
#else
    (void)context;
    // 0 stands for "not known": WriteStackWords then prints that the stack is not readable.
    return 0;
#endif
}

// Reads stack words through the kernel, so an unmapped stack (overflow) gives an error
// instead of a second fault inside the handler.
void WriteStackWords(CSafeWriter& out, std::uint64_t sp)
{
    out.Text("Stack words from ").Hex(sp).Text(":\n");
    std::uint64_t words[CVRKExceptionHandler::kStackWords];
    struct iovec local {
        words, sizeof words
    };
    struct iovec remote {
        reinterpret_cast<void*>(sp), sizeof words
    };
    const ssize_t got = sp == 0 ? -1 : ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got <= 0) {
        out.Text("  (not readable)\n");
        return;
    }
    // Just the words the kernel returned are printed, since the rest of the array is
    // uninitialised: 24 bytes give 3 words.
    const int count = static_cast<int>(got / 8);
    for (int i = 0; i < count; ++i) {
        out.Text("  ").Hex(sp + static_cast<std::uint64_t>(i) * 8).Text(": ").Hex(words[i]).Char('\n');
    }
}

void CopyFileInto(CSafeWriter& out, int fd, const char* path)
{
    // The copy goes to fd directly, past the writer's buffer, so what is buffered must go out
    // first.
    out.Flush();
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0)
                break;
            done += w;
        }
    }
    ::close(in);
}

// Local hour and minute without the C library's time-zone lock.
void LocalHourMinute(int& hour, int& minute)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_zoneOffset.load();
    // The second remainder keeps the result in 0..86399 even for a negative sum. At 23:30 UTC with
    // an offset of 7200, 84600 + 7200 = 91800 leaves 5400, which is 01:30.
    const long long ofDay = ((local % 86400) + 86400) % 86400;
    hour = static_cast<int>(ofDay / 3600);
    minute = static_cast<int>(ofDay / 60 % 60);
}

// Opens "<base>_HHMM<ext>", or "<base>_HHMM_N<ext>" when an earlier report of the same
// minute holds the name: a later fault never replaces an earlier one's evidence.
int CreateNumbered(const char* base, int hour, int minute, const char* extension, char* path, std::size_t size)
{
    // For base "/x/app" at 9:05 the names tried are /x/app_0905.dmp, /x/app_0905_2.dmp,
    // /x/app_0905_3.dmp and so on. The path is rebuilt from empty each round, and the number's
    // digits are placed by hand because snprintf is not async-signal-safe.
    for (int n = 1; n <= CVRKExceptionHandler::kMaxDumpNames; ++n) {
        path[0] = '\0';
        SafeAppend(path, size, base);
        SafeAppend(path, size, "_");
        SafeAppendTwo(path, size, hour);
        SafeAppendTwo(path, size, minute);
        if (n > 1) {
            char number[8] = {'_', 0};
            int at = 1;
            if (n >= 100)
                number[at++] = static_cast<char>('0' + n / 100);
            if (n >= 10)
                number[at++] = static_cast<char>('0' + n / 10 % 10);
            number[at++] = static_cast<char>('0' + n % 10);
            number[at] = '\0';
            SafeAppend(path, size, number);
        }
        SafeAppend(path, size, extension);
        // O_EXCL makes the check and the creation one step, so two processes cannot take the same
        // name. An error other than EEXIST would recur with the next number, so it ends the search
        // with -1.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void ReportToStderr(const char* text, const char* path)
{
    CSafeWriter err(STDERR_FILENO);
    err.Text("VRK::Base::CVRKExceptionHandler::CreateMiniDump\t").Text(text);
    if (path != nullptr)
        err.Text(path);
    err.Char('\n');
}

[[noreturn]] void DumpAndExit(const CrashContext* context)
{
    // One dump per process: a second faulting thread waits for the first to end us all;
    // a fault inside the handler itself ends at once.
    const pid_t self = CurrentThreadId();
    pid_t expected = 0;
    // On failure the exchange puts the id of the thread that got here first into expected, which
    // the next test compares with this one.
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            ::_exit(CVRKExceptionHandler::kExitCode);
        while (true)
            ::pause();
    }
    // Runs on the faulting thread, possibly inside a signal handler, and at most once per process,
    // since g_crashingThread is not reset.
    if (PreDumpCallback callback = g_preDump.load())
        callback(context);
    // This returns even when no file could be made. _exit then skips atexit handlers, static
    // destructors and stdio flushing, which could hang or fault again in a damaged process.
    CVRKExceptionHandler::CreateMiniDump(context);
    ::_exit(CVRKExceptionHandler::kExitCode);
}

void FatalSignalHandler(int signal, siginfo_t* info, void* context)
{
    CrashContext crash;
    // crash lives on the handler's stack; its address may be passed on because DumpAndExit does
    // not return.
    crash.signal = signal;
    crash.info = info;
    crash.context = static_cast<const ucontext_t*>(context);
    DumpAndExit(&crash);
}

void ShutdownSignalHandler(int signal)
{
    // Example: SIGINT finds 0, stores its number and calls the hook; a SIGTERM after it finds the
    // value taken and ends the process. Without a hook the exchange is not reached, so the stored
    // number stays as it was.
    int none = 0;
    ShutdownHook hook = g_shutdownHook.load();
    // With no one to run the shutdown, or when it was asked for already and the user
    // insists, the signal does what it does by default.
    if (hook == nullptr || !g_shutdownSignal.compare_exchange_strong(none, signal)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // The raised signal is blocked while its own handler runs, so it stays pending and takes
        // its default action once this returns.
        return;
    }
    hook(signal);
}

[[noreturn]] void TerminateHandler()
{
    // Static, not on the stack: the terminate handler may run on a thread whose stack is
    // nearly spent, and takes no context to be handed a buffer by.
    static char reason[512];
    reason[0] = '\0';
    SafeAppend(reason, sizeof reason, "terminate called");
    if (std::exception_ptr current = std::current_exception()) {
        SafeAppend(reason, sizeof reason, " after an exception of type ");
        // The name is the mangled one: std::runtime_error appears as St13runtime_error.
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            SafeAppend(reason, sizeof reason, type->name());
        // Rethrowing is the way to the text of a std::exception. Other types are swallowed by the
        // second catch and leave just their type name.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            SafeAppend(reason, sizeof reason, ": ");
            SafeAppend(reason, sizeof reason, error.what());
        } catch (...) {
        }
    }
    CrashContext crash;
    crash.reason = reason;
    // Ends the process without calling abort, so no SIGABRT follows to ask for a second report.
    DumpAndExit(&crash);
}

// operator new calls this when it finds no memory, and would try again if it returned. As it does
// not, a failed new ends in a dump instead of std::bad_alloc; malloc still returns null to its
// caller.
void OutOfMemoryHandler()
{
    CrashContext crash;
    crash.reason = "out of memory";
    DumpAndExit(&crash);
}

void InstallSignal(int signal, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    // SA_SIGINFO supplies the info and context arguments. SA_ONSTACK moves the handler to the
    // alternate stack, without which a stack overflow would leave it no room to run.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// The thread's alternate signal stack, released (after switching it off) when the thread ends.
struct CAltStack {
    void* memory = nullptr;
    ~CAltStack()
    {
        if (memory != nullptr) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            std::free(memory);
        }
    }
};

// Per thread, as sigaltstack is: the fatal-signal handler runs on the faulting thread's own
// alternate stack, which no object could hand it.
thread_local CAltStack t_altStack;

// Empty when the link cannot be read. readlink adds no terminator, so its return value gives the
// length.
std::string ProgramFilePath()
{
    char exe[kPathMax];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return std::string(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void InstallFatalHandlers()
{
    // The handlers are the process's (sigaction is): installed once whoever asks.
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    // A base set before the first installation is kept. The default is built now because strings
    // and paths allocate memory, which a signal handler must not do.
    if (g_dumpBase[0] == '\0') {
        // The program file's name in the application folder: beside the program, unless
        // KORVU_HOME moved the program's data (and so its dumps) elsewhere.
        const std::string program = std::filesystem::path(ProgramFilePath()).filename().string();
        const std::string base = Platform::JoinPath(Platform::ApplicationFolder(), program);
        SafeAppend(g_dumpBase, sizeof g_dumpBase, base.c_str());
    }
    // backtrace loads the unwinder on first use: do that now, not inside a handler.
    void* warm[2];
    ::backtrace(warm, 2);
    for (int signal : kFatalSignals)
        InstallSignal(signal, FatalSignalHandler);
}

// Serves the stack walkers' reports. Dumps take their time in LocalHourMinute, so g_reportClock
// does not affect them.
std::chrono::system_clock::time_point ReportNow()
{
    ReportClock clock = g_reportClock.load();
    return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

std::tm ReportLocalTime()
{
    std::time_t t = std::chrono::system_clock::to_time_t(ReportNow());
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

// --- CVRKExceptionHandler -------------------------------------------------------------

CVRKExceptionHandler& CVRKExceptionHandler::Instance()
{
    // One per process, as the signal dispositions it installs are; its handlers reach their
    // settings through the globals above, not through this object.
    static CVRKExceptionHandler instance;
    return instance;
}

// Covers the calling thread as well, through the last call; other threads call
// SetThreadExceptionHandlers themselves. Called again, it leaves the signal handlers alone and
// sets the new-handler and the zone offset afresh.
void CVRKExceptionHandler::SetProcessExceptionHandlers()
{
    RefreshZoneOffset();
    InstallFatalHandlers();
    std::set_new_handler(OutOfMemoryHandler);
    if (!g_processInstalled.exchange(true)) {
        struct sigaction action {};
        // No SA_RESTART among the flags: a blocking call that such a signal interrupts may return
        // with EINTR.
        action.sa_handler = ShutdownSignalHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    SetThreadExceptionHandlers();
}

// Must run on the thread it is meant for, since sigaltstack acts on its caller. A repeated call
// keeps the stack the thread already has.
void CVRKExceptionHandler::SetThreadExceptionHandlers()
{
    RefreshZoneOffset();
    InstallFatalHandlers();
    std::set_terminate(TerminateHandler);
    if (t_altStack.memory == nullptr) {
        // SIGSTKSZ is often 8 KiB, less than the dump needs: CreateMiniDump's path (4128 bytes),
        // CopyFileInto's buffer (4096) and one writer's buffer (1024) come to 9248 already.
        const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(SIGSTKSZ), 64 * 1024);
        void* memory = std::malloc(size);
        if (memory != nullptr) {
            stack_t stack{};
            stack.ss_sp = memory;
            stack.ss_size = size;
            // The memory is recorded only once the kernel has accepted it, so ~CAltStack frees
            // what is in use and a later call can try again after a failure.
            if (::sigaltstack(&stack, nullptr) == 0)
                t_altStack.memory = memory;
            else
                std::free(memory);
        }
    }
}

// The callback runs before the dump is written and may be in signal context, so it must keep to
// async-signal-safe calls and not count on locks or the heap.
void CVRKExceptionHandler::SetPreDumpCallback(PreDumpCallback callback) { g_preDump.store(callback); }

// The hook is called inside the signal handler, so it should do no more than note or pass on the
// request.
void CVRKExceptionHandler::SetShutdownHook(ShutdownHook hook) { g_shutdownHook.store(hook); }

// Copies the text, cut to kPathMax - 1 characters, so the caller may release its own. The handlers
// read the buffer without a lock: set it before other threads can fault.
void CVRKExceptionHandler::SetDumpPathBase(const char* path)
{
    g_dumpBase[0] = '\0';
    if (path != nullptr)
        SafeAppend(g_dumpBase, sizeof g_dumpBase, path);
}

const char* CVRKExceptionHandler::DumpPathBase() { return g_dumpBase; }

// 0 while no shutdown signal has been accepted, else the number of the first one.
int CVRKExceptionHandler::ShutdownRequested() { return g_shutdownSignal.load(); }

// With a null context the dump has no signal, reason, registers or stack words, but still the call
// stack of the calling thread and the modules.
void CVRKExceptionHandler::CreateMiniDump(const CrashContext* context)
{
    int hour = 0, minute = 0;
    LocalHourMinute(hour, minute);
    // The 32 extra bytes hold the suffix after even the longest base: "_HHMM", "_" with up to
    // three digits and the extension.
    char path[kPathMax + 32];
    const int fd = CreateNumbered(g_dumpBase, hour, minute, ".dmp", path, sizeof path);
    if (fd < 0) {
        ReportToStderr("Couldn't create minidump file ", g_dumpBase);
        return;
    }
    {
        // The writer lives in its own block so that its destructor flushes while fd is still open.
        CSafeWriter out(fd);
        out.Text("KORVU crash dump\nProgram: ").Text(g_dumpBase).Text("\nProcess: ").Decimal(::getpid());
        out.Text("  Thread: ").Decimal(CurrentThreadId()).Char('\n');
        if (context != nullptr && context->signal != 0) {
            out.Text("Signal: ").Decimal(context->signal).Text(" (").Text(SignalName(context->signal)).Text(")");
            if (context->info != nullptr) {
                out.Text("  code ").Decimal(context->info->si_code);
                out.Text("  address ").Hex(reinterpret_cast<std::uintptr_t>(context->info->si_addr));
            }
            out.Char('\n');
        }
        if (context != nullptr && context->reason != nullptr)
            out.Text("Reason: ").Text(context->reason).Char('\n');
        if (context != nullptr && context->context != nullptr)
            WriteRegisters(out, context->context);
        out.Text("Call stack:\n");
        // backtrace_symbols_fd writes to fd itself; without this flush its lines would come before
        // the heading. It is used rather than backtrace_symbols because it does not call malloc.
        out.Flush();
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        if (context != nullptr && context->context != nullptr)
            WriteStackWords(out, StackPointer(context->context));
        out.Text("Modules:\n");
        // The memory map gives each module's load address, needed to turn the raw addresses above
        // into places in a program file.
        CopyFileInto(out, fd, "/proc/self/maps");
    }
    ::close(fd);
    ReportToStderr("dump written to ", path);
}

// --- error box ---------------------------------------------------------------------------

void SetErrorBoxHook(ErrorBoxHook hook) { g_errorBox.store(hook); }

// The hook replaces the output to stderr and gets both pointers as they are, null included.
void ShowErrorBox(const char* text, const char* caption)
{
    if (ErrorBoxHook hook = g_errorBox.load()) {
        hook(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
}

void SetReportClock(ReportClock clock) { g_reportClock.store(clock); }

// --- stack walkers -------------------------------------------------------------------------

VRKStackWalker::VRKStackWalker()
{
    void* addresses[CVRKExceptionHandler::kMaxFrames];
    const int count = ::backtrace(addresses, CVRKExceptionHandler::kMaxFrames);
    // Modules first, in load order, as the walk meets them.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* self) {
            // The main program is listed with an empty name, so its path is read from
            // /proc/self/exe instead.
            const char* name = info->dlpi_name;
            std::string path = (name != nullptr && name[0] != '\0') ? name : std::string();
            if (path.empty()) {
                char exe[kPathMax];
                const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
                path.assign(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
            }
            static_cast<VRKStackWalker*>(self)->OnLoadModule(path);
            // A value other than 0 would end the iteration after this module.
            return 0;
        },
        this);
    // Frame 0 is this constructor: the report starts at its caller.
    for (int i = 1; i < count; ++i) {
        Frame frame;
        frame.address = addresses[i];
        Dl_info info{};
        // dladdr sees the dynamic symbol table, so a static function, or one the program does not
        // export, has no name here and is later shown as "(fn)".
        if (::dladdr(addresses[i], &info) != 0) {
            frame.moduleBase = info.dli_fbase;
            frame.moduleName =
                info.dli_fname != nullptr ? std::filesystem::path(info.dli_fname).filename().string() : "";
            if (info.dli_sname != nullptr) {
                int status = 0;
                char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                // Names that are not mangled C++, such as main, fail to demangle and are used as
                // they stand.
                frame.function = (status == 0 && demangled != nullptr) ? demangled : info.dli_sname;
                // __cxa_demangle allocates its result with malloc; free accepts the null of a
                // failed call.
                std::free(demangled);
            }
        }
        OnCallstackEntry(&frame);
    }
    // A null frame marks the end of the walk; OnCallstackEntry adds no line for it.
    OnCallstackEntry(nullptr);
}

void VRKStackWalker::OnLoadModule(const std::string& imagePath)
{
    m_modules += "\n ";
    m_modules += imagePath;
    m_modules += ' ';
}

void VRKStackWalker::OnCallstackEntry(const Frame* frame)
{
    // Stays open until a frame has a module name, so the error box names the first module known,
    // counted from the walker's caller.
    if (frame != nullptr && m_firstModule.empty())
        m_firstModule = frame->moduleName;
    if (frame == nullptr || frame->address == nullptr)
        return;
    // The conditional yields a temporary string either way; binding it to a const reference keeps
    // it alive to the end of the function.
    const std::string& name = frame->function.empty() ? std::string("(fn)") : frame->function;
    const std::string module = frame->moduleName.empty() ? "(module-name not available)" : frame->moduleName;
    // Distance from the module's load address, which stays the same between runs although the
    // address does not: 0x7f0000001234 in a module at 0x7f0000000000 gives 0x1234.
    const auto offset = static_cast<std::uintptr_t>(reinterpret_cast<const char*>(frame->address) -
                                                    reinterpret_cast<const char*>(frame->moduleBase));
    // No source lines without a debug-information reader: the address form of the line.
    char line[kMaxLine + 2];
    int n = std::snprintf(line, sizeof line, "%p ==>%p(%s):%s:%s", frame->address, reinterpret_cast<void*>(offset),
                          module.c_str(), "(lfn)", name.c_str());
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative number on
    // error. The clamp to 0..kMaxLine keeps append within line.
    n = std::min<int>(std::max(n, 0), static_cast<int>(kMaxLine));
    m_callStack.append(line, static_cast<std::size_t>(n));
    m_callStack += '\n';
}

// Returns the path of the report, or an empty string when it could not be created or written
// whole. The error box is shown in either case.
std::string VRKStackWalker::WriteCrashReport()
{
    const std::tm local = ReportLocalTime();
    char path[kPathMax + 32];
    std::string written;
    // Shares the base and the numbering with the dumps, but the different extension keeps their
    // names apart. Without a base the file goes to the current directory.
    const int fd = CreateNumbered(g_dumpBase[0] != '\0' ? g_dumpBase : "KORVU", local.tm_hour, local.tm_min, ".dmp.txt",
                                  path, sizeof path);
    if (fd >= 0) {
        const std::string content = m_callStack + m_modules;
        const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(fd);
        if (ok)
            written = path;
    }
    const std::string text = "Error in Module ==> " + m_firstModule + "\n\n" + m_callStack;
    ShowErrorBox(text.c_str(), "Exeption");
    return written;
}

// Writes the same text as WriteCrashReport, but to a folder per day and without an error box:
// program "app" on 5 March 2024 at 14:07 gives DUMP/20240305/app_1407.txt. Returns an empty string
// on failure.
std::string VRKStackWalker2::WriteDumpLog()
{
    std::string program = ProgramFilePath();
    {
        const std::size_t slash = program.find_last_of("/\\");
        if (slash != std::string::npos)
            program.erase(0, slash + 1);
        if (program.size() >= 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
            program.resize(program.size() - 4);
    }
    const std::tm local = ReportLocalTime();
    char date[32];
    // The remainder holds the year to four digits, so the date keeps the eight characters the
    // folder name expects.
    std::snprintf(date, sizeof date, "%04d%02d%02d", (local.tm_year + 1900) % 10000, local.tm_mon + 1, local.tm_mday);
    std::error_code error;
    // Beside the logs, in the application folder.
    const std::filesystem::path folder = std::filesystem::path(Platform::ApplicationFolder()) / "DUMP" / date;
    // The error_code overload does not throw for file-system errors; a folder that could not be
    // made shows in the open below.
    std::filesystem::create_directories(folder, error);
    char name[64];
    std::snprintf(name, sizeof name, "_%02d%02d.txt", local.tm_hour, local.tm_min);
    const std::string path = (folder / (program + name)).string();
    // There is no numbering here: a second log of the same program within the minute finds the
    // name taken, leaves the first one intact and returns an empty string.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    const std::string content = m_callStack + m_modules;
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return ok ? path : std::string();
}

}  // namespace VRK::Base
