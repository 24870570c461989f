#include "quotix/shell/watch_worker.h"

#include <pthread.h>

#include <system_error>

#include "base/log/vrk_log.h"

namespace VRK::Quotix {

CWatchWorker::CWatchWorker(Flush flush, std::chrono::milliseconds period, std::chrono::milliseconds stopBound)
    : m_shared(std::make_shared<Shared>()), m_stopBound(stopBound)
{
    m_shared->FlushRound = std::move(flush);
    m_shared->Period = period;
}

CWatchWorker::~CWatchWorker() { Stop(); }

bool CWatchWorker::Start()
{
    std::lock_guard guard(m_shared->Lock);
    if (!m_shared->Enabled || m_thread.joinable() || m_shared->Stopping)
        return false;
    try {
        m_thread = std::thread([shared = m_shared] { Run(shared); });
    } catch (const std::system_error& error) {
        m_shared->Enabled = false;
        Util::CVRKLog::Log((std::string("Error : Failed to start thread. ") + error.what()).c_str(), 0,
                           "VRK::Quotix::CWatchWorker::Start", __LINE__);
        return false;
    }
    Util::CVRKLog::Log("Quotix: watch worker started", 0, "VRK::Quotix::CWatchWorker::Start", __LINE__);
    return true;
}

void CWatchWorker::Stop()
{
    std::unique_lock guard(m_shared->Lock);
    if (m_shared->Stopping)
        return;
    m_shared->Stopping = true;
    m_shared->Enabled = false;
    m_shared->Wake.notify_all();
    if (!m_thread.joinable())
        return;
    const bool ended = m_shared->Done.wait_for(guard, m_stopBound, [this] { return m_shared->Finished; });
    std::thread thread = std::move(m_thread);
    guard.unlock();
    if (ended) {
        thread.join();
        Util::CVRKLog::Log("Quotix: watch worker stopped", 0, "VRK::Quotix::CWatchWorker::Stop", __LINE__);
        return;
    }
    // A flush stuck past the bound must not hold the host's shutdown: the thread keeps its
    // own share of the state and ends after its round.
    Util::CVRKLog::Log("Watch Error:worker did not stop in time; left to end alone", 0,
                       "VRK::Quotix::CWatchWorker::Stop", __LINE__);
    thread.detach();
}

bool CWatchWorker::Started() const
{
    std::lock_guard guard(m_shared->Lock);
    return m_thread.joinable() || m_shared->Finished;
}

int CWatchWorker::Rounds() const
{
    std::lock_guard guard(m_shared->Lock);
    return m_shared->Rounds;
}

void CWatchWorker::Run(const std::shared_ptr<Shared>& shared)
{
    pthread_setname_np(pthread_self(), "watch-sheets");
    std::unique_lock guard(shared->Lock);
    while (!shared->Stopping) {
        shared->Wake.wait_for(guard, shared->Period, [&] { return shared->Stopping; });
        ++shared->Rounds;
        guard.unlock();
        try {
            if (shared->FlushRound)
                shared->FlushRound();
        } catch (...) {
            Util::CVRKLog::Log("Watch Error:flush failed", 0, "VRK::Quotix::CWatchWorker::Run", __LINE__);
        }
        guard.lock();
    }
    shared->Finished = true;
    shared->Done.notify_all();
}

}  // namespace VRK::Quotix
