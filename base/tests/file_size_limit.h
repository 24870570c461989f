#pragma once
// A write refused half-way, for tests: while a CFileSizeLimit lives, the system cuts every
// write of this process short at the given file length and refuses the rest (EFBIG), as a
// disk that fills in the middle of a record does. SIGXFSZ is ignored meanwhile, so the
// refusal is an error of the write and not the end of the test program.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace VRK::Test {

class CFileSizeLimit {
public:
    explicit CFileSizeLimit(std::uint64_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

}  // namespace VRK::Test
