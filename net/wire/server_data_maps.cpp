#include "net/wire/server_data_maps.h"

#include <algorithm>
#include <cstring>

#include "base/log/vrk_log.h"
#include "base/session_codes/exchange_tables.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;
using VRK::Thread::CScopedLock;

namespace {

// Where each text of message 113 lands in the record.
struct TextSlot {
    std::uint16_t tag;
    std::size_t offset;
    std::size_t size;
};
#define KORVU_TEXT_SLOT(tag, member) \
    TextSlot { tag, offsetof(UserMasterRecord, member), sizeof(UserMasterRecord::member) }
constexpr TextSlot kUserMasterTexts[] = {
    KORVU_TEXT_SLOT(Tag::UserID, UserId),
    KORVU_TEXT_SLOT(Tag::LinkedUser, LinkedUserId),
    KORVU_TEXT_SLOT(Tag::Field55141, Field55141),
    KORVU_TEXT_SLOT(Tag::DisplayText, DisplayText),
    KORVU_TEXT_SLOT(Tag::AddressLine1, AddressLine1),
    KORVU_TEXT_SLOT(Tag::AddressLine2, AddressLine2),
    KORVU_TEXT_SLOT(Tag::Text55149, Field55149),
    KORVU_TEXT_SLOT(Tag::Field55121, Field55121),
    KORVU_TEXT_SLOT(Tag::Status, Status),
    KORVU_TEXT_SLOT(Tag::Field55135, Field55135),
    KORVU_TEXT_SLOT(Tag::PreLoginText, Email),
    KORVU_TEXT_SLOT(Tag::Telephone, Telephone),
    KORVU_TEXT_SLOT(Tag::Pancard, Pancard),
    KORVU_TEXT_SLOT(Tag::Template, Template),
    KORVU_TEXT_SLOT(Tag::Field55346, Field55346),
    KORVU_TEXT_SLOT(Tag::LocalAddress, LocalAddress),
    KORVU_TEXT_SLOT(Tag::LoginSettings, LoginSettings),
};
#undef KORVU_TEXT_SLOT

const TextSlot* FindTextSlot(std::uint16_t tag)
{
    for (const auto& slot : kUserMasterTexts)
        if (slot.tag == tag)
            return &slot;
    return nullptr;
}

// Reads a number of the tag's width into a packed member, which lies at `at` inside the
// record: a reference or pointer of the member's own type would be misaligned.
template <typename T>
void ReadPacked(CTagValueReader& reader, void* at)
{
    T value{};
    if (reader.Get(value))
        std::memcpy(at, &value, sizeof value);
}
// In UserMasterStore::Update: the member by its type and its place in the record's bytes.
#define KORVU_READ_PACKED(member) \
    ReadPacked<decltype(UserMasterRecord::member)>(reader, bytes + offsetof(UserMasterRecord, member))

int PermissionIndex(std::uint16_t tag)
{
    const auto* begin = std::begin(PermissionRecord::kPermissionTags);
    const auto* end = std::end(PermissionRecord::kPermissionTags);
    const auto* it = std::find(begin, end, tag);
    return it == end ? -1 : static_cast<int>(it - begin);
}

}  // namespace

std::string UserKey(const char* id, std::size_t size)
{
    return std::string(id, strnlen(id, std::min(size, kUserIdChars)));
}

std::string ExchangeKey(const char* exchange, std::size_t size)
{
    return std::string(exchange, strnlen(exchange, std::min(size, kExchangeChars)));
}

// ---- UserMasterStore ------------------------------------------------------------------------

void UserMasterStore::Update(CTagValueReader& reader)
{
    UserMasterRecord record;
    std::memset(&record, 0, sizeof record);
    auto* bytes = reinterpret_cast<char*>(&record);
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (const TextSlot* slot = FindTextSlot(tag)) {
            ReadTextField(reader, bytes + slot->offset, slot->size);
            continue;
        }
        switch (tag) {
        case Tag::ServerRecordNumber:
            KORVU_READ_PACKED(ServerRecordNumber);
            break;
        case Tag::Field20023:
            KORVU_READ_PACKED(Field20023);
            break;
        case Tag::Field50005:
            KORVU_READ_PACKED(Field50005);
            break;
        case Tag::Field5002:
            KORVU_READ_PACKED(Field5002);
            break;
        case Tag::ForgotMode:
            KORVU_READ_PACKED(ForgotMode);
            break;
        case Tag::Field113:
            KORVU_READ_PACKED(Field113);
            break;
        case Tag::Field5045:
            KORVU_READ_PACKED(Field5045);
            break;
        case Tag::UserTypeByte: {
            std::uint8_t type = 0;
            if (reader.Get(Tag::UserTypeByte, type)) {
                const std::int32_t wide = type;
                std::memcpy(&record.UserType, &wide, sizeof wide);
            }
            break;
        }
        case Tag::UserType:
            KORVU_READ_PACKED(UserType);
            break;
        // The server's password field is passed over: nothing here may keep or hand it on.
        case Tag::Password:
        default:
            break;
        }
    }
    if (record.UserId[0] == 0) {
        VRK::Util::CVRKLog::Log("user master record without a user id dropped", 0, "VRK::Net::UserMasterStore::Update",
                                __LINE__);
        return;
    }
    Put(record);
}
#undef KORVU_READ_PACKED

void UserMasterStore::Put(const UserMasterRecord& record)
{
    CScopedLock guard(m_lock);
    m_records[UserKey(record.UserId, sizeof record.UserId)] = record;
}

std::map<std::string, UserMasterRecord> UserMasterStore::CopyAll() const
{
    CScopedLock guard(m_lock);
    return m_records;
}

std::uint8_t UserMasterStore::GetUserType(const std::string& userId) const
{
    CScopedLock guard(m_lock);
    const auto it = m_records.find(userId.substr(0, kUserIdChars));
    if (it == m_records.end())
        return 0;
    std::int32_t type = 0;
    std::memcpy(&type, &it->second.UserType, sizeof type);
    return static_cast<std::uint8_t>(type & 0xFF);
}

std::optional<UserMasterRecord> UserMasterStore::Find(const std::string& userId) const
{
    CScopedLock guard(m_lock);
    const auto it = m_records.find(userId.substr(0, kUserIdChars));
    if (it == m_records.end())
        return std::nullopt;
    return it->second;
}

std::string UserMasterStore::GetLinkedUser(const std::string& userId) const
{
    CScopedLock guard(m_lock);
    const auto it = m_records.find(userId.substr(0, kUserIdChars));
    if (it == m_records.end())
        return {};
    const std::string linked = UserKey(it->second.LinkedUserId, sizeof it->second.LinkedUserId);
    return m_records.count(linked) ? linked : std::string();
}

// ---- UserExchangePermissionStore ------------------------------------------------------------

void UserExchangePermissionStore::Update(CTagValueReader& reader)
{
    PermissionRecord record;
    bool any = false;
    const auto store = [&] {
        if (any) {
            if (record.UserId[0] == 0)
                VRK::Util::CVRKLog::Log("permission record without a user id dropped", 0,
                                        "VRK::Net::UserExchangePermissionStore::Update", __LINE__);
            else
                Put(record);
        }
        record = PermissionRecord{};
        any = false;
    };
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag == Tag::GroupEnd) {
            store();
            continue;
        }
        if (tag == Tag::UserID) {
            any |= ReadTextField(reader, record.UserId);
        } else if (tag == Tag::Exchange) {
            any |= ReadTextField(reader, record.Exchange);
        } else if (const int index = PermissionIndex(tag); index >= 0) {
            any |= ReadValue(reader, record.Permissions[index]);
        }
    }
    store();
}

void UserExchangePermissionStore::Put(const PermissionRecord& record)
{
    CScopedLock guard(m_lock);
    m_records[UserKey(record.UserId, sizeof record.UserId)][ExchangeKey(record.Exchange, sizeof record.Exchange)] =
        record;
}

void UserExchangePermissionStore::GetEntries(const std::string& id,
                                             std::map<std::string, PermissionRecord>& entries) const
{
    CScopedLock guard(m_lock);
    entries.clear();
    const auto it = m_records.find(id.substr(0, kUserIdChars));
    if (it != m_records.end())
        entries = it->second;
}

void UserExchangePermissionStore::AppendUsersForExchange(const char* exchange,
                                                         VRK::Base::CTagValueMessage& message) const
{
    const std::string key = ExchangeKey(exchange, kExchangeChars);
    CScopedLock guard(m_lock);
    CScopedLock usersGuard(m_users.m_lock);
    for (const auto& [id, byExchange] : m_records) {
        const auto entry = byExchange.find(key);
        if (entry == byExchange.end() || entry->second.Permissions[0] == 0)
            continue;
        const auto user = m_users.m_records.find(id);
        if (user == m_users.m_records.end())
            continue;
        std::int32_t type = 0;
        std::memcpy(&type, &user->second.UserType, sizeof type);
        if (type == kUserTypeClient)
            message.AddString(Tag::UserID, id.c_str(), static_cast<std::uint16_t>(kUserIdChars));
    }
}

bool UserExchangePermissionStore::Contains(const std::string& id) const
{
    CScopedLock guard(m_lock);
    return m_records.count(id.substr(0, kUserIdChars)) != 0;
}

void UserExchangePermissionStore::Remove(const std::string& id)
{
    CScopedLock guard(m_lock);
    m_records.erase(id.substr(0, kUserIdChars));
}

}  // namespace VRK::Net
