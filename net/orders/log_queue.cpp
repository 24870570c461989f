#include "net/orders/log_queue.h"

#include <cerrno>
#include <exception>
#include <string>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"

namespace VRK::Net {
namespace {

using VRK::Util::CVRKLog;

}  // namespace

void COrderResponsePoster::OnOrderResponse(const std::any& orderEntry)
{
    auto copy = std::make_unique<std::any>(orderEntry);
    if (!PostOwned(&m_mainFrame, WM_ORDER_RESPONSE, 0, reinterpret_cast<VRK::Platform::LPARAM>(copy.release()))) {
        CVRKLog::Log("order entry dropped: the main frame is gone", 0,
                     "VRK::Net::COrderResponsePoster::OnOrderResponse", __LINE__);
    }
}

CVRKLogQueue::CVRKLogQueue(IOrderResponseSink& mainFrame) : m_mainFrame(mainFrame) {}

CVRKLogQueue::~CVRKLogQueue()
{
    Stop();
    // Stop does nothing after a failed start; a thread still in the slot is joined here.
    VRK::Thread::KillThread(m_thread);
}

void CVRKLogQueue::StartLogQueue()
{
    if (!IsRunning()) {
        return;
    }
    const bool started = VRK::Thread::BeginThreadOnce(
        m_thread, [this](std::stop_token token) { StartThread(std::move(token)); }, "VRKLogQueue");
    if (!started) {
        CVRKLog::Log("Failed to start thread.", errno, "CVRKLogQueue::StartLogQueue", __LINE__);
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
}

void CVRKLogQueue::Push(std::unique_ptr<LogQueueItem> item)
{
    if (!item) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        m_signalled = true;
    }
    m_wake.notify_one();
}

void CVRKLogQueue::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) {
            return;
        }
        m_running = false;
        m_signalled = true;
    }
    m_wake.notify_one();
    VRK::Thread::KillThread(m_thread);
}

bool CVRKLogQueue::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void CVRKLogQueue::StartThread(std::stop_token token)
{
    // The fatal-signal handlers and the alternate stack are per thread.
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    std::unique_lock lock(m_mutex);
    while (m_running) {
        // Every push and Stop signal, so an idle worker sleeps until then: no time-out wakes it.
        m_wake.wait(lock, token, [this] { return m_signalled; });
        if (!m_running || token.stop_requested()) {
            break;
        }
        m_signalled = false;
        lock.unlock();
        while (std::unique_ptr<LogQueueItem> item = TakeFront()) {
            Handle(*item);
        }
        lock.lock();
    }
}

// Once stopped, nothing more reaches the frame: Stop runs while the frame goes away.
std::unique_ptr<LogQueueItem> CVRKLogQueue::TakeFront()
{
    std::lock_guard lock(m_mutex);
    if (!m_running || m_items.empty()) {
        return nullptr;
    }
    std::unique_ptr<LogQueueItem> item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

void CVRKLogQueue::Handle(LogQueueItem& item)
{
    if (item.Kind != LOG_QUEUE_ORDER_ENTRY) {
        return;  // position trades have no reader; freed with the item
    }
    // One faulty update must not end the thread: every later order would stay queued.
    try {
        m_mainFrame.OnOrderResponse(item.Payload);
    } catch (const std::exception& e) {
        const std::string message = std::string("OnOrderResponse failed: ") + e.what();
        CVRKLog::Log(message.c_str(), 0, "CVRKLogQueue::StartThread", __LINE__);
    } catch (...) {
        CVRKLog::Log("OnOrderResponse failed: unknown exception", 0, "CVRKLogQueue::StartThread", __LINE__);
    }
}

}  // namespace VRK::Net
