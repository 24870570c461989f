#pragma once
// What the session handlers need of the session that received a message, of the shell
// (modal questions on the UI thread, the program's restart), of the broker-information
// dialog, of the plug-in host's reply path and of the binary log. The higher subsystems
// implement these interfaces; the recording fakes below stand in for them in tests.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/exchange_tables.h"
#include "platform/message_target.h"

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Util {
class CVRKLogBin;
}

namespace VRK::Net {

// ---- Modal questions on the UI thread ---------------------------------------------------
// Widgets live on the UI thread only, so a box or dialog that a handler shows while the
// work-pool thread waits is a blocking SendMessage to the main frame carrying one of these
// requests in wParam (valid for the call). These numbers are the shell's own, beside the
// designed ones of net/window_messages.h.
inline constexpr std::uint32_t WM_SHOW_MESSAGE_BOX = VRK::Platform::WM_USER + 400;
inline constexpr std::uint32_t WM_SHOW_SECOND_FACTOR = VRK::Platform::WM_USER + 401;

// A system message box: caption, text, OK button, top-most, no owner window. The result
// of SendMessage is the button chosen.
struct MessageBoxRequest {
    std::string caption;
    std::string text;
};

// The second-factor question dialog of the pre-login reply; the text is the reply's.
// The result of SendMessage is the dialog's result.
struct SecondFactorRequest {
    std::string text;
};

// ---- The session that received the message ------------------------------------------------
// Implemented over CaClient by the message dispatch. Called on the work-pool thread.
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
class IForgotPasswordDialog {
public:
    virtual ~IForgotPasswordDialog() = default;
    // Where WM_FORGOT_PASSWORD_REPLY is sent.
    virtual VRK::Platform::IMessageTarget* Target() = 0;
    // The new password typed in the dialog.
    virtual std::string NewPassword() const = 0;
    virtual void Hide() = 0;
};

// ---- Typed binary-log entries ----------------------------------------------------------------
// "CC" (label, text) and "CW" (label, wide text) entries of the process's binary log.
class ISessionEventLog {
public:
    virtual ~ISessionEventLog() = default;
    virtual void WriteEvent(std::string_view format, std::string_view label, std::string_view text) = 0;
};

// Over a binary log (the process's own unless another is given).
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
class IProcessRestarter {
public:
    virtual ~IProcessRestarter() = default;
    virtual bool RestartApplication(const std::string& loginId, const std::string& password, bool close) = 0;
};

// Over posix_spawn (platform/process_restart.h): the credentials travel through an
// inherited pipe. The main frame is asked to close only when the new copy started.
class CProcessRestarter final : public IProcessRestarter {
public:
    explicit CProcessRestarter(VRK::Platform::IMessageTarget* mainFrame) : m_mainFrame(mainFrame) {}
    bool RestartApplication(const std::string& loginId, const std::string& password, bool close) override;

private:
    VRK::Platform::IMessageTarget* m_mainFrame;
};

// ---- The broker-information dialog -------------------------------------------------------------
// Called on the work-pool thread with copies; the dialog's implementation hands them to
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
// finished message, on the caller's thread; the message is valid during the call only.
class IPluginReplyPath {
public:
    virtual ~IPluginReplyPath() = default;
    virtual void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message) = 0;
};

// ============================== recording fakes ===============================================

// Any thread; m_mutex guards what it records.
class CRecordingSessionLink final : public ISessionLink {
public:
    bool Send(VRK::Base::CTagValueMessage& message) override;
    bool SendToSelectedServer(VRK::Base::CTagValueMessage& message) override;
    void SetReportDisconnect(bool on) override;
    void SetClientConnected(bool on) override;
    bool AccessPropertyReceived() const override;
    std::string ForgotPasswordContact() const override;

    // The finished bytes of each message sent, in order.
    std::vector<std::vector<std::uint8_t>> Sent() const;
    std::vector<std::vector<std::uint8_t>> SentToSelected() const;
    bool ReportDisconnect() const;
    bool ClientConnected() const;
    void SetAccessPropertyReceived(bool on);
    void SetForgotPasswordContact(std::string contact);
    void SetHasSelectedServer(bool on);

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_sent, m_sentSelected;
    bool m_reportDisconnect = true;
    bool m_clientConnected = true;
    bool m_accessPropertyReceived = false;
    bool m_hasSelectedServer = true;
    std::string m_forgotContact;
};

class CRecordingEventLog final : public ISessionEventLog {
public:
    struct Entry {
        std::string format, label, text;
    };
    void WriteEvent(std::string_view format, std::string_view label, std::string_view text) override;
    std::vector<Entry> Entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

class CRecordingRestarter final : public IProcessRestarter {
public:
    struct Call {
        std::string loginId, password;
        bool close;
    };
    bool RestartApplication(const std::string& loginId, const std::string& password, bool close) override;
    std::vector<Call> Calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

class CRecordingForgotPasswordDialog final : public IForgotPasswordDialog {
public:
    VRK::Platform::IMessageTarget* Target() override { return &m_target; }
    std::string NewPassword() const override { return m_newPassword; }
    void Hide() override { m_hidden = true; }

    VRK::Platform::CRecordingTarget& Recorder() { return m_target; }
    void SetNewPassword(std::string password) { m_newPassword = std::move(password); }
    bool Hidden() const { return m_hidden; }

private:
    VRK::Platform::CRecordingTarget m_target;
    std::string m_newPassword;
    bool m_hidden = false;
};

class CRecordingBrokerInfoView final : public IBrokerInfoView {
public:
    bool IsOpen() const override { return m_open; }
    void ShowBrokerInfo(const BrokerInfoRecord& record) override { m_shown.push_back(record); }
    void UpdateSegmentGrid(const BrokerSegmentItem& item) override { m_segments.push_back(item); }
    void UpdateLinkGrid(const BrokerLinkItem& item) override { m_links.push_back(item); }
    void RefreshGrids() override { ++m_refreshes; }

    void SetOpen(bool open) { m_open = open; }
    const std::vector<BrokerInfoRecord>& Shown() const { return m_shown; }
    const std::vector<BrokerSegmentItem>& Segments() const { return m_segments; }
    const std::vector<BrokerLinkItem>& Links() const { return m_links; }
    int Refreshes() const { return m_refreshes; }

private:
    bool m_open = false;
    std::vector<BrokerInfoRecord> m_shown;
    std::vector<BrokerSegmentItem> m_segments;
    std::vector<BrokerLinkItem> m_links;
    int m_refreshes = 0;
};

// Keeps the bytes of every reply and the callback it was for.
class CRecordingPluginReplyPath final : public IPluginReplyPath {
public:
    struct Reply {
        std::uint64_t callback;
        std::vector<std::uint8_t> bytes;
    };
    void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message) override;
    std::vector<Reply> Replies() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Reply> m_replies;
};

}  // namespace VRK::Net
