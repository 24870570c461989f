#include "ui/qt_message_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <exception>
#include <future>
#include <string>

#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "ui/posted_call.h"

namespace VRK::UI {

namespace {

QEvent::Type MessageEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// One Send from another thread: the sender waits on the promise; the UI thread answers
// it once the handler returns, or Close answers it with 0 while it still waits. Any
// thread; m_mutex guards m_state.
class CSendCall {
public:
    LRESULT Wait() { return m_future.get(); }

    bool IsWaiting()
    {
        std::lock_guard lock(m_mutex);
        return m_state == State::Waiting;
    }

    // UI thread: the handler may run; false when the call was answered already.
    bool Begin()
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Waiting)
            return false;
        m_state = State::Running;
        return true;
    }

    // After the handler: its answer.
    void Answer(LRESULT result)
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Answered)
            return;
        m_state = State::Answered;
        m_promise.set_value(result);
    }

    // Close, or the call's event dropped unread: 0, unless a handler is running (its
    // sender's payload is in use until it returns).
    void AnswerIfWaiting(LRESULT result)
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Waiting)
            return;
        m_state = State::Answered;
        m_promise.set_value(result);
    }

private:
    enum class State { Waiting, Running, Answered };
    std::mutex m_mutex;
    State m_state = State::Waiting;
    std::promise<LRESULT> m_promise;
    std::future<LRESULT> m_future = m_promise.get_future();
};

// Owned by Qt's event queue until delivered or dropped. A message that no handler took
// answers its sender with 0 and frees a handler-owned payload when the event goes.
class CQtMessageTarget::CMessageEvent final : public QEvent {
public:
    CMessageEvent(std::uint32_t message, WPARAM wParam, LPARAM lParam, std::shared_ptr<CSendCall> call)
        : QEvent(MessageEventType()), Message(message), WParam(wParam), LParam(lParam), Call(std::move(call))
    {}
    ~CMessageEvent() override
    {
        if (Taken)
            return;
        if (Call)
            Call->AnswerIfWaiting(0);
        VRK::Net::FreeUntakenPayload(Message, WParam, LParam);
    }
    CMessageEvent(const CMessageEvent&) = delete;
    CMessageEvent& operator=(const CMessageEvent&) = delete;

    const std::uint32_t Message;
    const WPARAM WParam;
    const LPARAM LParam;
    const std::shared_ptr<CSendCall> Call;  // null for a post
    bool Taken = false;                     // a handler has it
};

// The target's queue on the UI thread. UI thread only.
class CTargetReceiver final : public QObject {
public:
    explicit CTargetReceiver(CQtMessageTarget& target) : m_target(target) {}

    bool event(QEvent* event) override
    {
        // Qt's queue hands the event over under its own lock, which the race detector does
        // not see; the event was posted under the target's lock, so taking that lock first
        // makes the hand-over visible to it.
        m_target.IsClosed();
        if (event->type() != MessageEventType())
            return QObject::event(event);
        m_target.DeliverEvent(static_cast<CQtMessageTarget::CMessageEvent&>(*event));
        return true;
    }

private:
    CQtMessageTarget& m_target;
};

CQtMessageTarget::CQtMessageTarget(Handler handler)
    : m_handler(std::move(handler)),
      m_uiThread(std::this_thread::get_id()),
      m_receiver(std::make_unique<CTargetReceiver>(*this))
{}

CQtMessageTarget::~CQtMessageTarget()
{
    Close();
    // Qt deletes the events still queued for the receiver: their payloads are freed.
    m_receiver.reset();
}

bool CQtMessageTarget::PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    CPostHandOff handOff;
    QCoreApplication::postEvent(m_receiver.get(), new CMessageEvent(message, wParam, lParam, nullptr));
    return true;
}

LRESULT CQtMessageTarget::SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (OnUiThread()) {
        if (IsClosed()) {
            VRK::Net::FreeUntakenPayload(message, wParam, lParam);
            return 0;
        }
        return Deliver(message, wParam, lParam);
    }
    auto call = std::make_shared<CSendCall>();
    {
        std::unique_lock lock(m_mutex);
        if (m_closed) {
            lock.unlock();
            VRK::Net::FreeUntakenPayload(message, wParam, lParam);
            return 0;
        }
        std::erase_if(m_waiting, [](const std::weak_ptr<CSendCall>& waiting) { return waiting.expired(); });
        m_waiting.push_back(call);
        CPostHandOff handOff;
        QCoreApplication::postEvent(m_receiver.get(), new CMessageEvent(message, wParam, lParam, call));
    }
    return call->Wait();
}

void CQtMessageTarget::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (const std::weak_ptr<CSendCall>& waiting : m_waiting)
        if (std::shared_ptr<CSendCall> call = waiting.lock())
            call->AnswerIfWaiting(0);
    m_waiting.clear();
}

bool CQtMessageTarget::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t CQtMessageTarget::WaitingSends() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_waiting.begin(), m_waiting.end(), [](const auto& waiting) {
        const std::shared_ptr<CSendCall> call = waiting.lock();
        return call != nullptr && call->IsWaiting();
    }));
}

LRESULT CQtMessageTarget::Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (!m_handler) {
        VRK::Net::FreeUntakenPayload(message, wParam, lParam);
        return 0;
    }
    return m_handler(message, wParam, lParam);
}

bool CQtMessageTarget::DeliverEvent(CMessageEvent& event)
{
    if (IsClosed())
        return false;
    if (event.Call && !event.Call->Begin())
        return false;
    event.Taken = true;
    LRESULT result = 0;
    // A throwing handler must not leave its sender waiting nor unwind through Qt's loop.
    try {
        result = Deliver(event.Message, event.WParam, event.LParam);
    } catch (const std::exception& e) {
        const std::string text =
            std::string("handler of message ") + std::to_string(event.Message) + " failed: " + e.what();
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::UI::CQtMessageTarget::DeliverEvent", __LINE__);
    } catch (...) {
        const std::string text = "handler of message " + std::to_string(event.Message) + " failed";
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::UI::CQtMessageTarget::DeliverEvent", __LINE__);
    }
    if (event.Call)
        event.Call->Answer(result);
    return true;
}

}  // namespace VRK::UI
