// Handlers of what the server says about the logged-in user and the users he looks after:
// exchange permissions and settings, user-map changes, access properties, notification
// preferences, the broker's own information and surveillance values.
//
// A record of a message that carries several ends at the group-end mark or at the end of
// the message; each is decoded into a cleared record.

#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/message_codes.h"
#include "net/wire/server_data_maps.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr std::size_t kOrderTypesChars = 256;
constexpr std::int32_t kMapKindUser = 2;
constexpr const char* kAdminUser = "ADMIN";
constexpr const char* kKeyBrokerName = "BrokerName";

// Walks a message of several records: read(tag) takes a field of the record in progress,
// finish() ends it at each group-end mark and, when fields were read after the last mark,
// at the end of the message.
template <typename Read, typename Finish>
void ForEachRecord(CTagValueReader& reader, Read read, Finish finish)
{
    bool pending = false;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::GroupEnd) {
            finish();
            pending = false;
        } else {
            read(reader.GetTag());
            pending = true;
        }
    }
    if (pending)
        finish();
}

}  // namespace

// ---- 277: exchange permissions ----------------------------------------------------------------

void CSessionHandlers::OnExchangePermissionReply(CTagValueReader& reader)
{
    struct Record {
        std::uint8_t permissions[Tag::PermissionLast - Tag::PermissionTradable + 1] = {};
        std::string user, exchange;
    } record;
    SessionTables& tables = *m_ctx.Tables;
    const std::string loginId = LoggedInUserField();
    const bool admin = loginId == kAdminUser;

    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            if (tag >= Tag::PermissionTradable && tag <= Tag::PermissionLast)
                ReadValue(reader, record.permissions[tag - Tag::PermissionTradable]);
            else if (tag == Tag::UserID)
                ReadText(reader, record.user, kUserIdChars);
            else if (tag == Tag::Exchange)
                ReadText(reader, record.exchange, kExchangeChars);
        },
        [&] {
            // Other users' records are ignored.
            if (record.user == loginId) {
                if (record.permissions[Tag::PermissionEnabled - Tag::PermissionTradable] || admin) {
                    tables.AddEnabledExchange(record.exchange);
                    SetMasterExchangeState(record.exchange, 0);
                }
                if (record.permissions[0] || admin)
                    tables.AddTradableExchange(record.exchange);
            }
            record = Record{};
        });

    const std::set<std::string> enabled = tables.EnabledExchanges();
    const std::set<std::string> tradable = tables.TradableExchanges();
    m_ctx.Net->Login().SetUserExchanges(enabled);
    // The broadcast login went out at the connect, often before this reply: it goes again
    // with the user's exchanges. The lamps read the gateways this reply expects.
    m_ctx.Net->Broadcast().Use([](CaBroadcast& client) { client.RenewLoginExchanges(); });
    Post(m_ctx.Owner, WM_ACCESS_GATEWAY_STATE);
    Post(m_ctx.Owner, WM_BROADCAST_GATEWAY_STATE);
    bool changed = false;
    {
        std::lock_guard guard(m_lock);
        changed = m_permissionsSeen && (enabled != m_previousEnabled || tradable != m_previousTradable);
        m_permissionsSeen = true;
        m_previousEnabled = enabled;
        m_previousTradable = tradable;
    }
    if (!changed)
        return;
    // The user's exchanges changed under a running session: a new copy of the program
    // logs in afresh and this one closes.
    m_ctx.Net->SetRestartPending(true);
    VRK::Util::CVRKLog::Print("Exchange permissions changed: restarting", true);
    if (m_ctx.Restarter != nullptr)
        m_ctx.Restarter->RestartApplication(m_ctx.Login->GetLoginId(), m_ctx.Login->GetPassword(), true);
}

// ---- 109: exchange settings -------------------------------------------------------------------

void CSessionHandlers::OnExchangeSettings(CTagValueReader& reader)
{
    struct Record {
        std::int32_t number = -1;
        bool hasTime = false;
        std::int64_t time = 0;
        std::string exchange;
    } record;
    SessionTables& tables = *m_ctx.Tables;

    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            switch (tag) {
            case Tag::ServerRecordNumber:
                ReadValue(reader, record.number);
                break;
            case Tag::ExchangeTime:
                record.hasTime = ReadValue(reader, record.time) || record.hasTime;
                break;
            case Tag::Exchange:
                ReadText(reader, record.exchange, kExchangeChars);
                break;
            case Tag::OrderTypes: {
                std::string types;
                if (ReadText(reader, types, kOrderTypesChars) && !types.empty())
                    tables.SetExchangeOrderTypes(record.exchange, types);
                break;
            }
            default:
                break;
            }
        },
        [&] {
            if (record.number != -1 && record.hasTime && tables.HasExchangeTime(record.exchange))
                tables.SetExchangeTime(record.exchange,
                                       record.time == 0 ? 0 : record.time + VRK::Util::GetUtcOffsetSeconds());
            record = Record{};
        });
}

// ---- 127: user-map change ---------------------------------------------------------------------

void CSessionHandlers::OnUserMapChange(CTagValueReader& reader)
{
    std::uint8_t deleted = 0;
    std::int32_t kind = 0;
    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            switch (tag) {
            case Tag::Deleted:
                ReadValue(reader, deleted);
                break;
            case Tag::MapKind:
                ReadValue(reader, kind);
                break;
            case Tag::ClientID: {
                std::string user;
                if (!ReadText(reader, user, kUserIdChars) || kind != kMapKindUser)
                    break;
                if (deleted) {
                    m_ctx.Permissions->Remove(user);
                } else if (!m_ctx.Permissions->Contains(user) && m_ctx.Session != nullptr) {
                    CTagValueMessage request(VRK::Base::kTagValueModePlain);
                    request.Add(Tag::MessageCode, MSG_USER_MASTER_REQUEST);
                    request.AddString(Tag::ClientID, user);
                    m_ctx.Session->Send(request);
                }
                break;
            }
            default:
                break;
            }
        },
        [&] {
            deleted = 0;
            kind = 0;
        });
}

// ---- 390: access property ---------------------------------------------------------------------

void CSessionHandlers::OnAccessProperty(CTagValueReader& reader)
{
    AccessPropertyRecord record;
    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            switch (tag) {
            case Tag::Deleted:
                ReadValue(reader, record.Deleted);
                break;
            case Tag::Field5029:
                ReadValue(reader, record.Field5029);
                break;
            case Tag::Field5004:
                ReadValue(reader, record.Field5004);
                break;
            case Tag::PropertyID:
                ReadValue(reader, record.PropertyId);
                break;
            case Tag::Field55202:
                ReadTextField(reader, record.Field55202);
                break;
            case Tag::LoginSettings:
                ReadTextField(reader, record.LoginSettings);
                break;
            case Tag::PropertyValueType:
                ReadValue(reader, record.ValueType);
                break;
            case Tag::Field55204:
                ReadTextField(reader, record.Field55204);
                break;
            case Tag::ValueText:
                ReadTextField(reader, record.ValueText);
                break;
            case Tag::Field55142:
                ReadTextField(reader, record.Field55142);
                break;
            case Tag::Field55206:
                ReadTextField(reader, record.Field55206);
                break;
            case Tag::Exchange:
                ReadTextField(reader, record.Exchange);
                break;
            case Tag::MemberID:
                ReadTextField(reader, record.MemberID);
                break;
            case Tag::CTCLID:
                ReadTextField(reader, record.CTCLID);
                break;
            case Tag::SubscribeKind:
                ReadValue(reader, record.SubscribeKind);
                break;
            default:
                break;
            }
        },
        [&] {
            if (record.Deleted == 0)
                m_ctx.Tables->PutAccessProperty(record);
            if (m_ctx.Session != nullptr && m_ctx.Session->AccessPropertyReceived())
                Post(m_ctx.Owner, WM_ACCESS_PROPERTY_CHANGED, record.PropertyId);
            record = AccessPropertyRecord{};
        });
}

// ---- 25021: notification preference -----------------------------------------------------------

void CSessionHandlers::OnNotificationPreference(CTagValueReader& reader)
{
    NotificationPreference entry;
    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            switch (tag) {
            case Tag::RecordNumber:
                ReadValue(reader, entry.Number);
                break;
            case Tag::Exchange:
                ReadTextField(reader, entry.Name);
                break;
            case Tag::UserID:
                ReadTextField(reader, entry.UserId);
                break;
            case Tag::TradedMask:
                ReadValue(reader, entry.TradedMask);
                break;
            case Tag::CancelledMask:
                ReadValue(reader, entry.CancelledMask);
                break;
            case Tag::RejectedMask:
                ReadValue(reader, entry.RejectedMask);
                break;
            case Tag::CompletedMask:
                ReadValue(reader, entry.CompletedMask);
                break;
            default:
                break;
            }
        },
        [&] {
            m_ctx.Tables->StoreNotificationPreference(entry);
            entry = NotificationPreference{};
        });
}

// ---- 399, 400, 407, 408: broker information ---------------------------------------------------

void CSessionHandlers::OnBrokerInfo(CTagValueReader& reader)
{
    BrokerInfoRecord record;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::AddressLine1:
            ReadTextField(reader, record.AddressLine1);
            break;
        case Tag::AddressLine2:
            ReadTextField(reader, record.AddressLine2);
            break;
        case Tag::PreLoginText:
            ReadTextField(reader, record.Email);
            break;
        case Tag::Telephone:
            ReadTextField(reader, record.Telephone);
            break;
        case Tag::BrokerName:
            ReadText(reader, record.BrokerName);
            break;
        case Tag::FirmName:
            ReadText(reader, record.FirmName);
            break;
        case Tag::CdslDpID:
            ReadText(reader, record.CdslDpID);
            break;
        case Tag::NsdlDpID:
            ReadText(reader, record.NsdlDpID);
            break;
        case Tag::WebsiteLink:
            ReadText(reader, record.WebsiteLink);
            break;
        case Tag::BankDetailsLink:
            ReadText(reader, record.BankDetailsLink);
            break;
        default:
            break;
        }
    }
    // config.ini holds the name on one line: a line break from the server must not
    // become a key of its own.
    const std::string name = SanitizeBrokerName(record.BrokerName);
    if (name != m_ctx.Tables->BrokerName()) {
        m_ctx.Tables->SetBrokerName(name);
        const std::string& ini = m_ctx.ConfigIniPath.empty() ? VRK::KORV::ConfigIniPath() : m_ctx.ConfigIniPath;
        if (!VRK::Util::WriteIniString(ini, VRK::Util::kCommonSection, kKeyBrokerName, name))
            VRK::Util::CVRKLog::Log("broker name not written to config.ini", 0,
                                    "VRK::Net::CSessionHandlers::OnBrokerInfo", __LINE__);
    }
    if (m_ctx.BrokerInfo != nullptr && m_ctx.BrokerInfo->IsOpen())
        m_ctx.BrokerInfo->ShowBrokerInfo(record);
}

void CSessionHandlers::OnBrokerInfoEnd(CTagValueReader& reader)
{
    while (reader.NextTag()) {
    }
    if (m_ctx.BrokerInfo != nullptr && m_ctx.BrokerInfo->IsOpen())
        m_ctx.BrokerInfo->RefreshGrids();
}

void CSessionHandlers::OnBrokerSegments(CTagValueReader& reader)
{
    BrokerSegmentItem item;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            ReadTextField(reader, item.Exchange);
            break;
        case Tag::MemberID:
            ReadText(reader, item.MemberID);
            break;
        case Tag::Field55379:
            ReadText(reader, item.Field55379);
            if (m_ctx.BrokerInfo != nullptr && m_ctx.BrokerInfo->IsOpen())
                m_ctx.BrokerInfo->UpdateSegmentGrid(item);
            item = BrokerSegmentItem{};
            break;
        default:
            break;
        }
    }
}

void CSessionHandlers::OnBrokerLinks(CTagValueReader& reader)
{
    BrokerLinkItem item;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ShortcutName:
            ReadText(reader, item.Name);
            break;
        case Tag::Field55351:
            ReadText(reader, item.Field55351);
            if (m_ctx.BrokerInfo != nullptr && m_ctx.BrokerInfo->IsOpen())
                m_ctx.BrokerInfo->UpdateLinkGrid(item);
            item = BrokerLinkItem{};
            break;
        default:
            break;
        }
    }
}

// ---- 121, 118: surveillance -------------------------------------------------------------------

void CSessionHandlers::OnSurveillanceValues(CTagValueReader& reader)
{
    SurveillanceRecord record;
    SessionTables& tables = *m_ctx.Tables;
    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            switch (tag) {
            case Tag::ServerRecordNumber:
                ReadValue(reader, record.RecordNumber);
                break;
            case Tag::Field55142:
                ReadTextField(reader, record.Field55142);
                break;
            case Tag::SurveillanceType:
                ReadValue(reader, record.SurveillanceType);
                break;
            case Tag::ProductType:
                ReadValue(reader, record.ProductType);
                break;
            case Tag::Field55195:
                ReadTextField(reader, record.Field55195);
                break;
            case Tag::Exchange:
                ReadTextField(reader, record.Exchange);
                break;
            case Tag::SecurityType:
                ReadTextField(reader, record.SecurityType);
                break;
            case Tag::Symbol:
                ReadTextField(reader, record.Symbol);
                break;
            case Tag::ExpiryDate:
                ReadTextField(reader, record.Expiry);
                break;
            case Tag::OptionType:
                ReadTextField(reader, record.OptionType);
                break;
            case Tag::StrikePrice:
                ReadValue(reader, record.StrikePrice);
                break;
            case Tag::Field5016:
                ReadValue(reader, record.Field5016);
                break;
            case Tag::ValueText:
                ReadTextField(reader, record.SurveillanceTypeName);
                break;
            case Tag::Deleted:
                ReadValue(reader, record.Deleted);
                break;
            case Tag::GroupName:
                ReadText(reader, record.GroupName);
                break;
            default:
                break;
            }
        },
        [&] {
            if (!record.GroupName.empty()) {
                if (!tables.HasSurveillance(record.RecordNumber)) {
                    tables.PutSurveillance(record);
                    if (m_ctx.Session != nullptr) {
                        CTagValueMessage request(VRK::Base::kTagValueModePlain);
                        request.Add(Tag::MessageCode, MSG_SURVEILLANCE_WATCH_REQUEST);
                        request.AddString(Tag::GroupName, record.GroupName);
                        request.Add(Tag::SurveillanceType, record.SurveillanceType);
                        m_ctx.Session->SendToSelectedServer(request);
                    }
                } else if (record.Deleted) {
                    tables.EraseSurveillance(record.RecordNumber);
                } else {
                    tables.PutSurveillance(record);
                }
            }
            record = SurveillanceRecord{};
        });
}

void CSessionHandlers::OnSurveillanceGroup(CTagValueReader& reader)
{
    // The group's own fields (55102, 55142) are not kept; its values follow the first mark.
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::GroupEnd) {
            OnSurveillanceValues(reader);
            return;
        }
    }
}

}  // namespace VRK::Net
