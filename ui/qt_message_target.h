#pragma once
// The window-message target over Qt's event loop: how a worker reaches a window.
//
// A post travels as a queued event to the UI thread. A Send from another thread posts the
// same event with a call record and waits for the answer that the UI thread gives once
// the handler returns; a Send on the UI thread is a direct call. Close() answers every
// waiting and later Send with 0 and turns away later posts, so the UI thread may join a
// worker that is waiting in a Send: it never blocks on a worker that waits on it.
//
// Payloads follow the message's rule (base/session_codes/window_messages.h): a handler-owned payload
// that never reaches a handler (turned away by Close, its event dropped with the target or
// unread at close) is freed by the rule's deleter.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/message_target.h"

class QObject;

namespace VRK::UI {

using VRK::Platform::LPARAM;
using VRK::Platform::LRESULT;
using VRK::Platform::WPARAM;

class CSendCall;
class CTargetReceiver;

// Thread: created, closed and destroyed on the UI thread (the thread that constructs it);
// PostMessage and SendMessage from any thread. m_mutex guards m_closed and m_waiting.
class CQtMessageTarget : public VRK::Platform::IClosableMessageTarget {
public:
    // Runs on the UI thread; a handler-owned payload is the handler's to free.
    using Handler = std::function<LRESULT(std::uint32_t message, WPARAM wParam, LPARAM lParam)>;

    explicit CQtMessageTarget(Handler handler = {});
    ~CQtMessageTarget() override;
    CQtMessageTarget(const CQtMessageTarget&) = delete;
    CQtMessageTarget& operator=(const CQtMessageTarget&) = delete;

    // False once closed (the payload then stays with the sender).
    bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // UI thread. Answers every waiting Send with 0; later Sends return 0 at once, later
    // posts fail and posts still queued are dropped. A handler already running finishes
    // and its sender gets the handler's answer.
    void Close() override;
    bool IsClosed() const override;
    // Sends from other threads that wait for their answer now.
    std::size_t WaitingSends() const;

    // Carries one message to the UI thread; defined in the source file.
    class CMessageEvent;

protected:
    // UI thread: hands the message to its handler. An override that drops the message
    // frees a handler-owned payload itself (FreeUntakenPayload) and returns 0.
    virtual LRESULT Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam);

private:
    friend class CTargetReceiver;
    bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    // UI thread: delivers one queued event; false when it was turned away.
    bool DeliverEvent(CMessageEvent& event);

    Handler m_handler;
    const std::thread::id m_uiThread;
    std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; its events are the queue

    mutable std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::weak_ptr<CSendCall>> m_waiting;
};

}  // namespace VRK::UI
