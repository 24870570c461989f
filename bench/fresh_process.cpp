/*
 * Runs a named job in a second process of the running program and brings its result back as text
 * through a pipe. In the parent, RunInFreshProcess starts the program again with the job flag,
 * reads the pipe to its end, reaps the child and decodes the text. In the child, RunJobIfAsked
 * finds the job in the map that the registrations filled during static initialisation, runs it,
 * writes the encoded result and exits at once. Encode and Decode must therefore agree on the line
 * format. The remaining functions are the clocks, memory figures and averages that jobs and
 * benchmarks use.
 */
#include "bench/fresh_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char** environ;

namespace VRK::Bench {

namespace {

// RunInFreshProcess passes this as argv[1] and RunJobIfAsked tests for it. The log-in benchmark
// spells the same text out when it starts its servers, so the two must change together.
constexpr const char* kJobFlag = "--fresh-process-job";
// The child writes its result here, so whatever the work prints on stdout stays apart.
constexpr int kResultFd = 97;

std::map<std::string, FreshProcessJob>& Jobs()
{
    // A local static, built on first use: registrations run during static initialisation in other
    // source files, whose order is not fixed, and a namespace-scope map might not exist yet.
    static std::map<std::string, FreshProcessJob> jobs;
    return jobs;
}

// The result as lines: "run <wall> <cpu>", "figure <name> <value>", "error <text>".
std::string Encode(const JobResult& result)
{
    std::ostringstream out;
    // Seventeen significant digits bring a double back unchanged: 0.1 is written as
    // 0.10000000000000001 and reads back as the same value.
    out.precision(17);
    for (const RunSample& run : result.Runs)
        out << "run " << run.WallSeconds << ' ' << run.CpuSeconds << '\n';
    // A figure's name must be a single word, because Decode reads it with >>, which stops at white
    // space.
    for (const auto& [name, value] : result.Figures)
        out << "figure " << name << ' ' << value << '\n';
    if (!result.Error.empty())
        out << "error " << result.Error << '\n';
    return out.str();
}

JobResult Decode(const std::string& text)
{
    JobResult result;
    std::istringstream in(text);
    std::string line;
    // Runs keep the order they were written in, a repeated figure name keeps its last value, and a
    // line starting with another word is ignored.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "run") {
            RunSample run;
            fields >> run.WallSeconds >> run.CpuSeconds;
            result.Runs.push_back(run);
        } else if (kind == "figure") {
            std::string name;
            double value = 0;
            fields >> name >> value;
            result.Figures[name] = value;
        } else if (kind == "error") {
            std::getline(fields, result.Error);
        }
    }
    return result;
}

}  // namespace

FreshProcessJobRegistration::FreshProcessJobRegistration(const char* name, FreshProcessJob job)
{
    // A second registration under the same name replaces the first.
    Jobs()[name] = std::move(job);
}

JobResult RunInFreshProcess(const std::string& job, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment)
{
    JobResult failed;
    int result[2];
    // Close-on-exec keeps both original ends out of started programs. The child keeps just the
    // duplicate at kResultFd, since dup2 does not copy the flag.
    if (::pipe2(result, O_CLOEXEC) != 0) {
        failed.Error = "no pipe";
        return failed;
    }
    // argv points into these strings, so the vector must stay unchanged until the spawn. For job
    // "login" with one argument "4", the child sees "login" as argv[2] and "4" as argv[3].
    std::vector<std::string> words{"/proc/self/exe", kJobFlag, job};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** e = environ; *e != nullptr; ++e)
        variables.emplace_back(*e);  // the first of a name wins, so the extra entries do
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, result[1], kResultFd);
    // The work's own logging (the text log writes every connect to stderr) would bury the
    // table; KORVU_BENCH_JOB_OUTPUT=1 shows it.
    const char* show = std::getenv("KORVU_BENCH_JOB_OUTPUT");
    if (show == nullptr || std::strcmp(show, "1") != 0) {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    char exe[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const int spawned =
        length > 0 ? ::posix_spawn(&child, exe, &actions, nullptr, argv.data(), envp.data()) : ENOENT;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(result[1]);
    // posix_spawn returns the error number itself, which is why strerror is given this value and
    // not errno.
    if (spawned != 0) {
        ::close(result[0]);
        failed.Error = std::string("could not start the job: ") + std::strerror(spawned);
        return failed;
    }
    std::string text;
    char buffer[4096];
    // Reading comes before waitpid: a child whose result overfills the pipe blocks in write until
    // it is read, and waiting first would hang both. The loop ends when the last write end closes,
    // so the parent's own had to be closed above.
    for (;;) {
        const ssize_t n = ::read(result[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(result[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    JobResult decoded = Decode(text);
    // The job's own error text takes precedence. This one covers a child that died without sending
    // any, for example by a signal.
    if (decoded.Error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        decoded.Error = "the job " + job + " ended abnormally";
    if (decoded.Error.empty() && decoded.Runs.empty())
        decoded.Error = "the job " + job + " timed no run";
    return decoded;
}

int RunJobIfAsked(int argc, char** argv)
{
    // An ordinary start returns -1, and so does the flag without a job name after it.
    if (argc < 3 || std::strcmp(argv[1], kJobFlag) != 0)
        return -1;
    JobResult result;
    const auto found = Jobs().find(argv[2]);
    if (found == Jobs().end()) {
        result.Error = std::string("no job named ") + argv[2];
    } else {
        try {
            // Arguments begin after the program, the flag and the name; with argc 3 the list is
            // empty. If the job throws, the assignment never happens, so runs it had already timed
            // are not sent.
            result = found->second(std::vector<std::string>(argv + 3, argv + argc));
        } catch (const std::exception& e) {
            result.Error = e.what();
        }
    }
    const std::string text = Encode(result);
    std::size_t written = 0;
    // A pipe may take just part of the text in one write, so the loop goes on from what was
    // accepted.
    while (written < text.size()) {
        const ssize_t n = ::write(kResultFd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // The job's threads and stores are not torn down: the figures are out, and a process's
    // exit is no part of what was measured.
    std::fflush(stdout);
    ::_exit(result.Error.empty() ? 0 : 1);
}

double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

double WallSeconds()
{
    // The monotonic clock has an arbitrary start, so a single reading means nothing; subtract two.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuTime()
{
    // Sums the CPU time of all threads, so it can advance faster than the wall clock.
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The first two fields count pages: 25,600 resident pages of 4,096 bytes give 100 MB. If the
    // file cannot be read, the result is 0.
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double FreshMemoryRate(bool hugePages)
{
    constexpr std::size_t kBytes = std::size_t{32} << 20;
    // A new mapping, where malloc could hand back memory this process has already touched.
    void* block = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return 0;
    if (hugePages)
        ::madvise(block, kBytes, MADV_HUGEPAGE);
    const double start = WallSeconds();
    // volatile keeps the stores, which the compiler could otherwise drop because nothing reads
    // them.
    volatile char* bytes = static_cast<char*>(block);
    for (std::size_t at = 0; at < kBytes; at += 4096)
        bytes[at] = 1;
    const double seconds = WallSeconds() - start;
    ::munmap(block, kBytes);
    // 32 MB touched in 0.01 s gives 3,200. A result of 0 means no measurement.
    return seconds > 0 ? static_cast<double>(kBytes >> 20) / seconds : 0;
}

RunSample MeanOfRuns(const JobResult& result, std::size_t first)
{
    RunSample mean;
    std::size_t count = 0;
    // With first 1 and wall times 0.5, 0.1, 0.2 and 0.3, the cold 0.5 is left out and the mean is
    // 0.2. When first is past the end, the sample stays zero.
    for (std::size_t i = first; i < result.Runs.size(); ++i, ++count) {
        mean.WallSeconds += result.Runs[i].WallSeconds;
        mean.CpuSeconds += result.Runs[i].CpuSeconds;
    }
    if (count > 0) {
        mean.WallSeconds /= static_cast<double>(count);
        mean.CpuSeconds /= static_cast<double>(count);
    }
    return mean;
}

}  // namespace VRK::Bench
