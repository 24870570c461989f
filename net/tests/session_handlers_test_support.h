#pragma once
// Building server messages and catching what the session handlers hand the main frame.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/uat_connections.h"
#include "base/wire/tag_value.h"
#include "net/access/session_handlers.h"
#include "net/access/session_seams.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/session_seams_fakes.h"
#include "net/wire/message_codes.h"
#include "net/wire/reject_reasons.h"
#include "net/wire/server_data_maps.h"
#include "platform/tests/recording_target.h"

namespace VRK::Net::Test {

// A message of one code, field by field; Reader() frames it and stands after the code.
class MessageBuilder {
public:
    explicit MessageBuilder(std::uint16_t code) { m_message.Add(Tag::MessageCode, code); }

    MessageBuilder& Text(std::uint16_t tag, std::string_view text)
    {
        m_message.AddString(tag, text);
        return *this;
    }
    template <VRK::Base::TagValueScalar T>
    MessageBuilder& Value(std::uint16_t tag, T value)
    {
        EXPECT_EQ(VRK::Base::TagValueWidth(tag), static_cast<int>(sizeof(T))) << "tag " << tag;
        m_message.Add(tag, value);
        return *this;
    }
    MessageBuilder& Byte(std::uint16_t tag, std::uint8_t value) { return Value(tag, value); }
    MessageBuilder& Int(std::uint16_t tag, std::int32_t value) { return Value(tag, value); }
    MessageBuilder& End()
    {
        m_message.AddEnd();
        return *this;
    }

    VRK::Base::CTagValueReader& Reader()
    {
        m_message.Finish();
        m_reader = std::make_unique<VRK::Base::CTagValueReader>(m_message);
        return *m_reader;
    }
    VRK::Base::CTagValueMessage& Message() { return m_message; }

private:
    VRK::Base::CTagValueMessage m_message;
    std::unique_ptr<VRK::Base::CTagValueReader> m_reader;
};

// The fields of finished bytes, by tag, in order (text values as text, numbers as bytes).
struct ReadField {
    std::uint16_t tag;
    std::string text;
    std::int64_t number = 0;
};
inline std::vector<ReadField> ReadFields(const std::vector<std::uint8_t>& bytes)
{
    VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
    std::vector<ReadField> fields;
    if (!reader.Frame())
        return fields;
    fields.push_back({Tag::MessageCode, {}, reader.GetCode()});
    while (reader.NextTag()) {
        ReadField field{reader.GetTag(), {}, 0};
        const int width = VRK::Base::TagValueWidth(field.tag);
        if (width == VRK::Base::kTagValueLengthPrefixed) {
            reader.GetStdString(field.text);
        } else if (width == 1) {
            std::uint8_t v = 0;
            reader.Get(v);
            field.number = v;
        } else if (width == 2) {
            std::int16_t v = 0;
            reader.Get(v);
            field.number = v;
        } else if (width == 4) {
            std::int32_t v = 0;
            reader.Get(v);
            field.number = v;
        } else if (width == 8) {
            std::int64_t v = 0;
            reader.Get(v);
            field.number = v;
        }
        fields.push_back(field);
    }
    return fields;
}

struct Notification {
    std::string category, text;
    bool operator==(const Notification&) const = default;
};
inline void PrintTo(const Notification& n, std::ostream* os) { *os << "{" << n.category << " | " << n.text << "}"; }

// A recording target that takes over the heap payloads it is posted, as the main frame
// would, and keeps copies.
class CapturingTarget {
public:
    CapturingTarget()
    {
        m_target.SetHandler([this](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
            if (entry.message == WM_SESSION_NOTIFICATION && !entry.sent) {
                std::unique_ptr<std::string> category(reinterpret_cast<std::string*>(entry.wParam));
                std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(entry.lParam));
                notifications.push_back({*category, *text});
            } else if (entry.message == WM_ERROR_REPORT_RECORD && entry.lParam != 0) {
                std::unique_ptr<ErrorReportRecord> record(reinterpret_cast<ErrorReportRecord*>(entry.lParam));
                errorRows.push_back(*record);
            } else if (entry.message == WM_SHOW_MESSAGE_BOX) {
                boxes.push_back(*reinterpret_cast<MessageBoxRequest*>(entry.wParam));
            } else if (entry.message == WM_SHOW_SECOND_FACTOR) {
                secondFactor.push_back(*reinterpret_cast<SecondFactorRequest*>(entry.wParam));
                if (onSecondFactor)
                    onSecondFactor();
            } else if (entry.message == WM_FORGOT_PASSWORD_REPLY) {
                forgotReplies.push_back({*reinterpret_cast<std::string*>(entry.wParam), entry.lParam});
            }
            return 1;
        });
    }
    VRK::Platform::IMessageTarget* Target() { return &m_target; }
    VRK::Platform::CRecordingTarget& Recorder() { return m_target; }
    std::size_t Count(std::uint32_t message) const { return m_target.Count(message); }

    std::vector<Notification> notifications;
    std::vector<ErrorReportRecord> errorRows;
    std::vector<MessageBoxRequest> boxes;
    std::vector<SecondFactorRequest> secondFactor;
    std::vector<std::pair<std::string, VRK::Platform::LPARAM>> forgotReplies;
    std::function<void()> onSecondFactor;

private:
    VRK::Platform::CRecordingTarget m_target;
};

// 2023-11-14 22:13:20 UTC: 03:43:20 in Kolkata.
inline constexpr std::int64_t kTestNow = 1700000000;
inline constexpr const char* kTestClock = "03:43:20";

// Every table, store and seam of one session, private to the test.
struct HandlerRig {
    HandlerRig()
    {
        ctx.Owner = owner.Target();
        ctx.MainFrame = mainFrame.Target();
        ctx.Session = &link;
        ctx.EventLog = &events;
        ctx.Restarter = &restarter;
        ctx.Tables = &tables;
        ctx.Net = &net;
        ctx.Permissions = &permissions;
        ctx.UserMasters = &userMasters;
        ctx.ContractRules = &contractRules;
        ctx.Login = &login;
        ctx.UserType = &userType;
        ctx.RejectReasons = &reasons;
        ctx.Now = [] { return kTestNow; };
        reasons.Fill();
    }
    CSessionHandlers& Handlers()
    {
        if (!handlers)
            handlers = std::make_unique<CSessionHandlers>(ctx);
        return *handlers;
    }

    CapturingTarget owner, mainFrame;
    CRecordingSessionLink link;
    CRecordingEventLog events;
    CRecordingRestarter restarter;
    SessionTables tables;
    SessionHub net;
    UserMasterStore userMasters;
    UserExchangePermissionStore permissions{userMasters};
    UserContractStore contractRules;
    VRK::KORV::LoginInfo login;
    std::atomic<std::int32_t> userType{3};
    RejectReasonTable reasons;
    SessionContext ctx;
    std::unique_ptr<CSessionHandlers> handlers;
};

struct HandlerFixture : ::testing::Test, HandlerRig {};

}  // namespace VRK::Net::Test
