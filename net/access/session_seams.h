#pragma once
// What the session handlers need of the session that received a message, of the shell
// (modal questions on the UI thread, the program's restart), of the broker-information
// dialog, of the plug-in host's reply path and of the binary log. The higher subsystems
// implement these interfaces; recording fakes in net/tests/session_seams_fakes.h stand in
// for them in tests.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "platform/message_target.h"

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Util {
class CVRKLogBin;
}

namespace VRK::Net {

// ---- Modal questions on the UI thread ---------------------------------------------------
// WM_SHOW_MESSAGE_BOX and WM_SHOW_SECOND_FACTOR with their requests: base/session_codes/window_messages.h.

// ---- The session that received the message ------------------------------------------------
// Implemented over CaClient by the message dispatch. Thread: the work-pool thread.
class ISessionLink {
public:
    virtual ~ISessionLink() = default;
    // The session's own send (request 114 of a user-map change).
    virtual bool Send(VRK::Base::CTagValueMessage& message) = 0;
    // The session of the selected server, when it has one (request 137); false otherwise.
    virtual bool SendToSelectedServer(VRK::Base::CTagValueMessage& message) = 0;
    // When clear, the coming disconnection is not announced.
    virtual void SetReportDisconnect(bool on) = 0;
    // The flag the dispatch sets on the server's hello (code 10).
    virtual void SetClientConnected(bool on) = 0;
    // Response 391 of this session's download has arrived (cleared at log-out).
    virtual bool AccessPropertyReceived() const = 0;
    // The contact text of the forgotten-password flow (empty outside that flow).
    virtual std::string ForgotPasswordContact() const = 0;
};

// ---- The forgotten-password dialog ---------------------------------------------------------
// Thread: the session's threads (work-pool, I/O, heart-beat); the dialog answers from
// state it guards and hands changes of its window to the UI thread.
class IForgotPasswordDialog {
public:
    virtual ~IForgotPasswordDialog() = default;
    // Where WM_FORGOT_PASSWORD_REPLY is sent.
    virtual VRK::Platform::IMessageTarget* Target() = 0;
    // The new password typed in the dialog.
    virtual std::string NewPassword() const = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // The server answered the contact step: the code and the new password are being typed.
    virtual bool CodeStep() const = 0;
    // The one-time code typed in the code step.
    virtual std::string OneTimeCode() const = 0;
    // A failed connect or a lost line: Submit reads "Submit" and is enabled again.
    virtual void EnableSubmit() = 0;
};

// ---- Typed binary-log entries ----------------------------------------------------------------
// "CC" (label, text) and "CW" (label, wide text) entries of the process's binary log.
// Thread: the session's threads; the binary log takes its own lock.
class ISessionEventLog {
public:
    virtual ~ISessionEventLog() = default;
    virtual void WriteEvent(std::string_view format, std::string_view label, std::string_view text) = 0;
};

// Over a binary log (the process's own unless another is given). Thread: any; no state.
class CBinaryEventLog final : public ISessionEventLog {
public:
    CBinaryEventLog();
    explicit CBinaryEventLog(VRK::Util::CVRKLogBin& log) : m_log(&log) {}
    void WriteEvent(std::string_view format, std::string_view label, std::string_view text) override;

private:
    VRK::Util::CVRKLogBin* m_log;
};

// ---- The program's restart -------------------------------------------------------------------
// Starts a new copy of the program that logs in with the given credentials, then, with
// close set, asks the main frame to close. The password never reaches the new copy's
// argument vector or environment.
// Thread: the session's work-pool thread (the server's restart order).
class IProcessRestarter {
public:
    virtual ~IProcessRestarter() = default;
    virtual bool RestartApplication(const std::string& loginId, const std::string& password, bool close) = 0;
};

// Over posix_spawn (platform/process_restart.h): the credentials travel through an
// inherited pipe. The main frame is asked to close only when the new copy started.
// Thread: as IProcessRestarter; the close goes to the main frame as a posted message.
class CProcessRestarter final : public IProcessRestarter {
public:
    explicit CProcessRestarter(VRK::Platform::IMessageTarget* mainFrame) : m_mainFrame(mainFrame) {}
    bool RestartApplication(const std::string& loginId, const std::string& password, bool close) override;

private:
    VRK::Platform::IMessageTarget* m_mainFrame;
};

// ---- The broker-information dialog -------------------------------------------------------------
// Thread: the work-pool thread, with copies; the dialog's implementation hands them to
// the UI thread.
class IBrokerInfoView {
public:
    virtual ~IBrokerInfoView() = default;
    // The dialog exists and has a window.
    virtual bool IsOpen() const = 0;
    virtual void ShowBrokerInfo(const BrokerInfoRecord& record) = 0;
    virtual void UpdateSegmentGrid(const BrokerSegmentItem& item) = 0;
    virtual void UpdateLinkGrid(const BrokerLinkItem& item) = 0;
    // Both grids redraw themselves.
    virtual void RefreshGrids() = 0;
};

// ---- The plug-in host's reply path ---------------------------------------------------------------
// Calls a plug-in's reply function (the 8-byte address of tag 30002 of its request) with a
// finished message. Thread: the caller's; the message is valid during the call only.
class IPluginReplyPath {
public:
    virtual ~IPluginReplyPath() = default;
    virtual void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message) = 0;
};

}  // namespace VRK::Net
