#pragma once
// Where a plug-in's password check runs: the dialog belongs to the UI thread, so a call
// from another thread is sent there through a message target and waits for the answer,
// while the UI thread never waits on the caller. A target closed at shutdown answers 0,
// which counts as not verified.

#include <cstdint>
#include <functional>

#include "platform/message_target.h"

namespace VRK::KORV::Exports {

inline constexpr std::uint32_t WM_PASSWORD_VERIFICATION = VRK::Platform::WM_USER + 543;

// Thread: Verify from any thread; OnMessage on the UI thread (the target's handler).
class CPasswordVerificationRoute {
public:
    CPasswordVerificationRoute(std::function<bool()> onUiThread, std::function<bool()> runDialog)
        : m_onUiThread(std::move(onUiThread)), m_runDialog(std::move(runDialog))
    {}
    // The target that carries the check to the UI thread (set before any plug-in runs).
    void SetTarget(VRK::Platform::IMessageTarget* target) { m_target = target; }

    bool Verify() const
    {
        if (m_onUiThread())
            return m_runDialog();
        return m_target != nullptr && m_target->SendMessage(WM_PASSWORD_VERIFICATION, 0, 0) == kVerified;
    }

    // The target's handler: 1 verified, 2 not (0 stays the closed target's answer).
    VRK::Platform::LRESULT OnMessage(std::uint32_t message) const
    {
        if (message != WM_PASSWORD_VERIFICATION)
            return 0;
        return m_runDialog() ? kVerified : kNotVerified;
    }

private:
    static constexpr VRK::Platform::LRESULT kVerified = 1;
    static constexpr VRK::Platform::LRESULT kNotVerified = 2;

    std::function<bool()> m_onUiThread;
    std::function<bool()> m_runDialog;
    VRK::Platform::IMessageTarget* m_target = nullptr;
};

}  // namespace VRK::KORV::Exports
