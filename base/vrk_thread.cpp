#include "base/vrk_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "base/log/vrk_log.h"

namespace VRK::Thread {

namespace {

// Linux keeps 15 characters of a thread's name.
constexpr std::size_t kMaxThreadNameChars = 15;

void ReportThreadFault(const char* name, const char* what)
{
    const std::string message =
        std::string("thread ") + (name != nullptr ? name : "(unnamed)") + " ended by an exception: " + what;
    VRK::Util::CVRKLog::Log(message.c_str(), 0, "VRK::Thread::BeginThreadOnce", __LINE__);
}

}  // namespace

CThreadSlot::~CThreadSlot() { KillThread(*this); }

bool CThreadSlot::IsRunning() const
{
    return m_thread.joinable() && m_finished != nullptr && !m_finished->load(std::memory_order_acquire);
}

void CThreadSlot::RequestStop()
{
    if (m_thread.joinable())
        m_thread.request_stop();
}

bool CThreadSlot::StopRequested() const { return m_thread.joinable() && m_thread.get_stop_token().stop_requested(); }

void CThreadSlot::Join()
{
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot wait for itself: let it run out on its own.
        m_thread.detach();
    } else {
        m_thread.join();
    }
    m_thread = std::jthread();
    m_finished.reset();
}

bool BeginThreadOnce(CThreadSlot& slot, ThreadRoutine routine, const char* name)
{
    if (slot.IsRunning() || !routine)
        return false;
    slot.Join();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::string threadName = name != nullptr ? std::string(name).substr(0, kMaxThreadNameChars) : std::string();
    try {
        slot.m_thread = std::jthread([routine = std::move(routine), finished, threadName](std::stop_token token) {
            if (!threadName.empty())
                pthread_setname_np(pthread_self(), threadName.c_str());
            try {
                routine(token);
            } catch (const std::exception& e) {
                ReportThreadFault(threadName.empty() ? nullptr : threadName.c_str(), e.what());
            } catch (...) {
                ReportThreadFault(threadName.empty() ? nullptr : threadName.c_str(), "unknown");
            }
            finished->store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        VRK::Util::CVRKLog::Log("cannot start a thread: ", e.code().value(), "VRK::Thread::BeginThreadOnce", __LINE__);
        return false;
    }
    slot.m_finished = std::move(finished);
    return true;
}

void KillThread(CThreadSlot& slot)
{
    slot.RequestStop();
    slot.Join();
}

void WaitAndCloseHandle(CThreadSlot& slot) { slot.Join(); }

bool WaitForStop(const std::stop_token& token, std::chrono::milliseconds period)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, token, period, [] { return false; });
    return token.stop_requested();
}

void CManualEvent::Set()
{
    std::lock_guard guard(m_mutex);
    m_set = true;
    m_changed.notify_all();
}

void CManualEvent::Reset()
{
    std::lock_guard guard(m_mutex);
    m_set = false;
}

bool CManualEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(m_mutex);
    return m_changed.wait_for(guard, timeout, [this] { return m_set; });
}

void CManualEvent::Wait()
{
    std::unique_lock guard(m_mutex);
    m_changed.wait(guard, [this] { return m_set; });
}

void CManualEvent::WaitAndReset()
{
    std::unique_lock guard(m_mutex);
    m_changed.wait(guard, [this] { return m_set; });
    m_set = false;
}

}  // namespace VRK::Thread
