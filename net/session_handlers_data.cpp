// Handlers of what the server says about the logged-in user and the users he looks after:
// exchange permissions and settings, user-map changes, access properties, notification
// preferences, the broker's own information and surveillance values.
//
// A record of a message that carries several ends at the group-end mark or at the end of
// the message; each is decoded into a cleared record.

#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/tag_value.h"
#include "base/time_util.h"
#include "base/vrk_log.h"
#include "net/message_codes.h"
#include "net/net_globals.h"
#include "net/server_data_maps.h"
#include "net/session_handlers.h"
#include "net/session_handlers_fields.h"
#include "net/window_messages.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Base::kTagGroupEnd;

namespace {

constexpr std::uint16_t kTagUserId = 55001;
constexpr std::uint16_t kTagExchange = 55010;
constexpr std::uint16_t kTagRecordNumber = 20027;
constexpr std::uint16_t kTagDeleted = 5005;
constexpr std::uint16_t kTagPermissionTradable = 5067;
constexpr std::uint16_t kTagPermissionEnabled = 5068;
constexpr std::uint16_t kTagPermissionLast = 5075;
constexpr std::uint16_t kTagExchangeTime = 50003;
constexpr std::uint16_t kTagOrderTypes = 55188;
constexpr std::uint16_t kTagMapKind = 20091;
constexpr std::uint16_t kTagMapUser = 55102;
constexpr std::uint16_t kTagGroupName = 55102;
constexpr std::uint16_t kTagSurveillanceType = 20037;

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
        if (reader.GetTag() == kTagGroupEnd) {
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
        std::uint8_t permissions[kTagPermissionLast - kTagPermissionTradable + 1] = {};
        std::string user, exchange;
    } record;
    SessionTables& tables = *m_ctx.Tables;
    const std::string loginId = LoggedInUserField();
    const bool admin = loginId == kAdminUser;

    ForEachRecord(
        reader,
        [&](std::uint16_t tag) {
            if (tag >= kTagPermissionTradable && tag <= kTagPermissionLast)
                ReadValue(reader, record.permissions[tag - kTagPermissionTradable]);
            else if (tag == kTagUserId)
                ReadText(reader, record.user, kUserIdChars);
            else if (tag == kTagExchange)
                ReadText(reader, record.exchange, kExchangeChars);
        },
        [&] {
            // Other users' records are ignored.
            if (record.user == loginId) {
                if (record.permissions[kTagPermissionEnabled - kTagPermissionTradable] || admin) {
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
    {
        VRK::Thread::CScopedLock guard(m_ctx.Net->TextLock);
        m_ctx.Net->UserExchanges = enabled;
    }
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
    m_ctx.Net->RestartPending = true;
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
            case kTagRecordNumber: ReadValue(reader, record.number); break;
            case kTagExchangeTime: record.hasTime = ReadValue(reader, record.time) || record.hasTime; break;
            case kTagExchange: ReadText(reader, record.exchange, kExchangeChars); break;
            case kTagOrderTypes: {
                std::string types;
                if (ReadText(reader, types, kOrderTypesChars) && !types.empty())
                    tables.SetExchangeOrderTypes(record.exchange, types);
                break;
            }
            default: break;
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
            case kTagDeleted: ReadValue(reader, deleted); break;
            case kTagMapKind: ReadValue(reader, kind); break;
            case kTagMapUser: {
                std::string user;
                if (!ReadText(reader, user, kUserIdChars) || kind != kMapKindUser)
                    break;
                if (deleted) {
                    m_ctx.Permissions->Remove(user);
                } else if (!m_ctx.Permissions->Contains(user) && m_ctx.Session != nullptr) {
                    CTagValueMessage request(VRK::Base::kTagValueModePlain);
                    request.Add(VRK::Base::kTagMessageCode, MSG_USER_MASTER_REQUEST);
                    request.AddString(kTagMapUser, user);
                    m_ctx.Session->Send(request);
                }
                break;
            }
            default: break;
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
            case kTagDeleted: ReadValue(reader, record.Deleted); break;
            case 5029: ReadValue(reader, record.Field5029); break;
            case 5004: ReadValue(reader, record.Field5004); break;
            case 20069: ReadValue(reader, record.PropertyId); break;
            case 55202: ReadTextField(reader, record.Field55202); break;
            case 55145: ReadTextField(reader, record.Field55145); break;
            case 20067: ReadValue(reader, record.Field20067); break;
            case 55204: ReadTextField(reader, record.Field55204); break;
            case 55152: ReadTextField(reader, record.Field55152); break;
            case 55142: ReadTextField(reader, record.Field55142); break;
            case 55206: ReadTextField(reader, record.Field55206); break;
            case kTagExchange: ReadTextField(reader, record.Exchange); break;
            case 55131: ReadTextField(reader, record.Field55131); break;
            case 55012: ReadTextField(reader, record.Field55012); break;
            case 110: ReadValue(reader, record.Field110); break;
            default: break;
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
            case 20004: ReadValue(reader, entry.Number); break;
            case kTagExchange: ReadTextField(reader, entry.Name); break;
            case kTagUserId: ReadTextField(reader, entry.UserId); break;
            case 20212: ReadValue(reader, entry.Field20212); break;
            case 20213: ReadValue(reader, entry.Field20213); break;
            case 20214: ReadValue(reader, entry.Field20214); break;
            case 20215: ReadValue(reader, entry.Field20215); break;
            default: break;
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
        case 55120: ReadTextField(reader, record.Field55120); break;
        case 55148: ReadTextField(reader, record.Field55148); break;
        case 55136: ReadTextField(reader, record.Field55136); break;
        case 55137: ReadTextField(reader, record.Field55137); break;
        case 55375: ReadText(reader, record.BrokerName); break;
        case 55376: ReadText(reader, record.Field55376); break;
        case 55377: ReadText(reader, record.Field55377); break;
        case 55378: ReadText(reader, record.Field55378); break;
        case 55386: ReadText(reader, record.Field55386); break;
        case 55387: ReadText(reader, record.Field55387); break;
        default: break;
        }
    }
    // config.ini holds the name on one line: a line break from the server must not
    // become a key of its own.
    const std::string name = SanitizeBrokerName(record.BrokerName);
    if (name != m_ctx.Tables->BrokerName()) {
        m_ctx.Tables->SetBrokerName(name);
        const std::string& ini = m_ctx.ConfigIniPath.empty() ? VRK::KORV::ConfigIniPath() : m_ctx.ConfigIniPath;
        if (!VRK::Util::WriteIniString(ini, VRK::Util::kCommonSection, kKeyBrokerName, name))
            VRK::Util::CVRKLog::Log("broker name not written to config.ini", 0, "VRK::Net::CSessionHandlers::OnBrokerInfo",
                                    __LINE__);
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
        case kTagExchange: ReadTextField(reader, item.Exchange); break;
        case 55131: ReadText(reader, item.Field55131); break;
        case 55379:
            ReadText(reader, item.Field55379);
            if (m_ctx.BrokerInfo != nullptr && m_ctx.BrokerInfo->IsOpen())
                m_ctx.BrokerInfo->UpdateSegmentGrid(item);
            item = BrokerSegmentItem{};
            break;
        default: break;
        }
    }
}

void CSessionHandlers::OnBrokerLinks(CTagValueReader& reader)
{
    BrokerLinkItem item;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case 55192: ReadText(reader, item.Field55192); break;
        case 55351:
            ReadText(reader, item.Field55351);
            if (m_ctx.BrokerInfo != nullptr && m_ctx.BrokerInfo->IsOpen())
                m_ctx.BrokerInfo->UpdateLinkGrid(item);
            item = BrokerLinkItem{};
            break;
        default: break;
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
            case kTagRecordNumber: ReadValue(reader, record.RecordNumber); break;
            case 55142: ReadTextField(reader, record.Field55142); break;
            case kTagSurveillanceType: ReadValue(reader, record.SurveillanceType); break;
            case 20084: ReadValue(reader, record.Field20084); break;
            case 55195: ReadTextField(reader, record.Field55195); break;
            case kTagExchange: ReadTextField(reader, record.Exchange); break;
            case 55105: ReadTextField(reader, record.SecurityType); break;
            case 55103: ReadTextField(reader, record.Field55103); break;
            case 55143: ReadTextField(reader, record.Expiry); break;
            case 55106: ReadTextField(reader, record.OptionType); break;
            case 40004: ReadValue(reader, record.StrikePrice); break;
            case 5016: ReadValue(reader, record.Field5016); break;
            case 55152: ReadTextField(reader, record.SurveillanceTypeName); break;
            case kTagDeleted: ReadValue(reader, record.Deleted); break;
            case kTagGroupName: ReadText(reader, record.GroupName); break;
            default: break;
            }
        },
        [&] {
            if (!record.GroupName.empty()) {
                if (!tables.HasSurveillance(record.RecordNumber)) {
                    tables.PutSurveillance(record);
                    if (m_ctx.Session != nullptr) {
                        CTagValueMessage request(VRK::Base::kTagValueModePlain);
                        request.Add(VRK::Base::kTagMessageCode, MSG_SURVEILLANCE_WATCH_REQUEST);
                        request.AddString(kTagGroupName, record.GroupName);
                        request.Add(kTagSurveillanceType, record.SurveillanceType);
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
        if (reader.GetTag() == kTagGroupEnd) {
            OnSurveillanceValues(reader);
            return;
        }
    }
}

}  // namespace VRK::Net
