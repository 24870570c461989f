#pragma once
// Recording fakes of the session seams (net/access/session_seams.h) for tests and fuzz targets.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire/tag_value.h"
#include "net/access/session_seams.h"
#include "platform/tests/recording_target.h"

namespace VRK::Net {

// The finished bytes of a message a fake was handed.
inline std::vector<std::uint8_t> RecordedBytes(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    const std::uint8_t* data = message.GetData();
    return std::vector<std::uint8_t>(data, data + message.GetSize());
}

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
    bool IsVisible() const override { return m_visible && !m_hidden; }
    bool CodeStep() const override { return m_codeStep; }
    std::string OneTimeCode() const override { return m_code; }
    void EnableSubmit() override { ++m_submitEnabled; }

    VRK::Platform::CRecordingTarget& Recorder() { return m_target; }
    void SetNewPassword(std::string password) { m_newPassword = std::move(password); }
    void SetOneTimeCode(std::string code) { m_code = std::move(code); }
    void SetVisible(bool on)
    {
        m_visible = on;
        m_hidden = false;
    }
    void SetCodeStep(bool on) { m_codeStep = on; }
    bool Hidden() const { return m_hidden; }
    int SubmitEnabledCount() const { return m_submitEnabled; }

private:
    VRK::Platform::CRecordingTarget m_target;
    std::string m_newPassword;
    std::string m_code;
    // The session's threads read and write these while the test thread looks.
    std::atomic<bool> m_hidden{false};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_codeStep{false};
    std::atomic<int> m_submitEnabled{0};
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

inline bool CRecordingSessionLink::Send(VRK::Base::CTagValueMessage& message)
{
    std::lock_guard guard(m_mutex);
    m_sent.push_back(RecordedBytes(message));
    return true;
}

inline bool CRecordingSessionLink::SendToSelectedServer(VRK::Base::CTagValueMessage& message)
{
    std::lock_guard guard(m_mutex);
    if (!m_hasSelectedServer)
        return false;
    m_sentSelected.push_back(RecordedBytes(message));
    return true;
}

inline void CRecordingSessionLink::SetReportDisconnect(bool on)
{
    std::lock_guard guard(m_mutex);
    m_reportDisconnect = on;
}

inline void CRecordingSessionLink::SetClientConnected(bool on)
{
    std::lock_guard guard(m_mutex);
    m_clientConnected = on;
}

inline bool CRecordingSessionLink::AccessPropertyReceived() const
{
    std::lock_guard guard(m_mutex);
    return m_accessPropertyReceived;
}

inline std::string CRecordingSessionLink::ForgotPasswordContact() const
{
    std::lock_guard guard(m_mutex);
    return m_forgotContact;
}

inline std::vector<std::vector<std::uint8_t>> CRecordingSessionLink::Sent() const
{
    std::lock_guard guard(m_mutex);
    return m_sent;
}

inline std::vector<std::vector<std::uint8_t>> CRecordingSessionLink::SentToSelected() const
{
    std::lock_guard guard(m_mutex);
    return m_sentSelected;
}

inline bool CRecordingSessionLink::ReportDisconnect() const
{
    std::lock_guard guard(m_mutex);
    return m_reportDisconnect;
}

inline bool CRecordingSessionLink::ClientConnected() const
{
    std::lock_guard guard(m_mutex);
    return m_clientConnected;
}

inline void CRecordingSessionLink::SetAccessPropertyReceived(bool on)
{
    std::lock_guard guard(m_mutex);
    m_accessPropertyReceived = on;
}

inline void CRecordingSessionLink::SetForgotPasswordContact(std::string contact)
{
    std::lock_guard guard(m_mutex);
    m_forgotContact = std::move(contact);
}

inline void CRecordingSessionLink::SetHasSelectedServer(bool on)
{
    std::lock_guard guard(m_mutex);
    m_hasSelectedServer = on;
}

inline void CRecordingEventLog::WriteEvent(std::string_view format, std::string_view label, std::string_view text)
{
    std::lock_guard guard(m_mutex);
    m_entries.push_back({std::string(format), std::string(label), std::string(text)});
}

inline std::vector<CRecordingEventLog::Entry> CRecordingEventLog::Entries() const
{
    std::lock_guard guard(m_mutex);
    return m_entries;
}

inline bool CRecordingRestarter::RestartApplication(const std::string& loginId, const std::string& password, bool close)
{
    std::lock_guard guard(m_mutex);
    m_calls.push_back({loginId, password, close});
    return true;
}

inline std::vector<CRecordingRestarter::Call> CRecordingRestarter::Calls() const
{
    std::lock_guard guard(m_mutex);
    return m_calls;
}

inline void CRecordingPluginReplyPath::CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message)
{
    std::lock_guard guard(m_mutex);
    m_replies.push_back({callback, RecordedBytes(message)});
}

inline std::vector<CRecordingPluginReplyPath::Reply> CRecordingPluginReplyPath::Replies() const
{
    std::lock_guard guard(m_mutex);
    return m_replies;
}

}  // namespace VRK::Net
