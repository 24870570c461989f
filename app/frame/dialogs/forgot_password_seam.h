#pragma once
// The session's view of the forgotten-password dialog: the session's seam passed on to the
// dialog's own.

#include <string>

#include "net/access/session_seams.h"
#include "ui/login/forgot_password_dialog.h"

namespace VRK::KORV {

// Thread: the session's threads, as the dialog's seam says; holds nothing of its own.
class CForgotPasswordSeam final : public VRK::Net::IForgotPasswordDialog {
public:
    explicit CForgotPasswordSeam(VRK::UI::IForgotPasswordWindow& window) : m_window(window) {}
    VRK::Platform::IMessageTarget* Target() override { return m_window.Target(); }
    std::string NewPassword() const override { return m_window.NewPassword(); }
    void Hide() override { m_window.Hide(); }
    bool IsVisible() const override { return m_window.IsVisible(); }
    bool CodeStep() const override { return m_window.CodeStep(); }
    std::string OneTimeCode() const override { return m_window.OneTimeCode(); }
    void EnableSubmit() override { m_window.EnableSubmit(); }

private:
    VRK::UI::IForgotPasswordWindow& m_window;
};

}  // namespace VRK::KORV
