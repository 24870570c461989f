#pragma once
// What the access server tells a manager or dealer about the users he looks after: each
// user's trading rights per exchange (message 275) and each user's master record (message
// 113). Both stores live for the whole run and are never cleared, so a record stays until
// the server replaces it, across log-outs and new logins.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/tags.h"
#include "base/vrk_lock.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Net {

// Trading rights of one user or client on one exchange.
struct PermissionRecord {
    static constexpr std::size_t kPermissionCount = 9;
    // The tag of each permission byte, in the record's order.
    static constexpr std::uint16_t kPermissionTags[kPermissionCount] = {
        Tag::PermissionTradable, Tag::PermissionEnabled, Tag::Field5069, Tag::Field5070, Tag::Field5071,
        Tag::Field5072,          Tag::PermissionLast,    Tag::Field5074, Tag::Field5073};
    char UserId[21] = {};    // 55001
    char Exchange[49] = {};  // 55010
    std::uint8_t Permissions[kPermissionCount] = {};
};

// The user master record, 3,663 bytes. Plug-ins receive copies of it as raw bytes, so
// its layout is fixed; bytes not named are zero.
#pragma pack(push, 1)
struct UserMasterRecord {
    std::int32_t ServerRecordNumber;  // 20027
    std::uint8_t Reserved4[1];
    char UserId[21];        // 55001: the store's key
    char LinkedUserId[21];  // 55345: another user of the store
    char Password[17];      // 55002: the server's password field: never kept (always zero here)
    char Field55141[193];
    char DisplayText[97];    // 55119
    char AddressLine1[257];  // 55120
    char AddressLine2[257];  // 55148
    char Field55149[33];
    char Field55121[33];
    char Status[33];  // 55122
    char Field55135[33];
    char Email[65];      // 55136
    char Telephone[17];  // 55137
    std::int32_t Field20023;
    std::int64_t Field50005;
    std::uint8_t Reserved1094[8];
    char Pancard[17];   // 55123
    char Template[65];  // 55344
    char Field55346[65];
    std::uint8_t Reserved1249[65];
    char LocalAddress[129];  // 55004
    std::uint8_t Field5002;
    std::uint8_t Reserved1444[2];
    std::int32_t UserType;  // tag 106 (one byte) or 20169 (four)
    char LoginSettings[2049];  // 55145
    std::uint8_t ForgotMode;   // 5019
    std::uint8_t Reserved3500[25];
    std::uint8_t Field113;
    std::uint8_t Reserved3526[1];
    std::uint8_t Field5045;
    std::uint8_t Reserved3528[135];
};
#pragma pack(pop)

static_assert(sizeof(UserMasterRecord) == 3663);
static_assert(offsetof(UserMasterRecord, UserId) == 5);
static_assert(offsetof(UserMasterRecord, LinkedUserId) == 26);
static_assert(offsetof(UserMasterRecord, Password) == 47);
static_assert(offsetof(UserMasterRecord, Field55141) == 64);
static_assert(offsetof(UserMasterRecord, DisplayText) == 257);
static_assert(offsetof(UserMasterRecord, AddressLine1) == 354);
static_assert(offsetof(UserMasterRecord, AddressLine2) == 611);
static_assert(offsetof(UserMasterRecord, Field55149) == 868);
static_assert(offsetof(UserMasterRecord, Field55121) == 901);
static_assert(offsetof(UserMasterRecord, Status) == 934);
static_assert(offsetof(UserMasterRecord, Field55135) == 967);
static_assert(offsetof(UserMasterRecord, Email) == 1000);
static_assert(offsetof(UserMasterRecord, Telephone) == 1065);
static_assert(offsetof(UserMasterRecord, Field20023) == 1082);
static_assert(offsetof(UserMasterRecord, Field50005) == 1086);
static_assert(offsetof(UserMasterRecord, Pancard) == 1102);
static_assert(offsetof(UserMasterRecord, Template) == 1119);
static_assert(offsetof(UserMasterRecord, Field55346) == 1184);
static_assert(offsetof(UserMasterRecord, LocalAddress) == 1314);
static_assert(offsetof(UserMasterRecord, Field5002) == 1443);
static_assert(offsetof(UserMasterRecord, UserType) == 1446);
static_assert(offsetof(UserMasterRecord, LoginSettings) == 1450);
static_assert(offsetof(UserMasterRecord, ForgotMode) == 3499);
static_assert(offsetof(UserMasterRecord, Field113) == 3525);
static_assert(offsetof(UserMasterRecord, Field5045) == 3527);

// User types the stores test for (user-type code table).
inline constexpr std::int32_t kUserTypeManager = 2;
inline constexpr std::int32_t kUserTypeClient = 3;

// Keys: ids and exchanges compare by their first 20 and 48 characters.
std::string UserKey(const char* id, std::size_t size);
std::string ExchangeKey(const char* exchange, std::size_t size);

// One user master record per user id. Thread: the session's work-pool thread writes;
// the UI, plug-in and order-server threads read. m_lock guards the map for writers and
// readers alike (readers get copies, so a record never changes under them).
class UserMasterStore {
public:
    // Stores the message's user record (one per message; a group end does not end it),
    // replacing the user's earlier record entirely.
    void Update(VRK::Base::CTagValueReader& reader);
    // Stores a record as it stands (tests and the merge).
    void Put(const UserMasterRecord& record);
    std::map<std::string, UserMasterRecord> CopyAll() const;
    // The user type's low byte; 0 for an unknown id.
    std::uint8_t GetUserType(const std::string& userId) const;
    std::optional<UserMasterRecord> Find(const std::string& userId) const;
    // The linked user id (tag 55345) when it is itself a user of the store, else empty.
    std::string GetLinkedUser(const std::string& userId) const;

private:
    mutable VRK::Thread::CVRKLock m_lock;
    std::map<std::string, UserMasterRecord> m_records;

    friend class UserExchangePermissionStore;
};

// Trading rights per user or client and exchange. Thread: as above; m_lock guards the map
// for the whole of every operation. Lock order: this store's lock before the user master's.
class UserExchangePermissionStore {
public:
    explicit UserExchangePermissionStore(UserMasterStore& users) : m_users(users) {}

    // Merges every record of message 275; each record is decoded into a cleared record.
    void Update(VRK::Base::CTagValueReader& reader);
    void Put(const PermissionRecord& record);
    // The id's records by exchange; empty for an unknown id.
    void GetEntries(const std::string& id, std::map<std::string, PermissionRecord>& entries) const;
    // Appends tag 55001 for each id, in ascending order, that has a record for the
    // exchange with its first permission byte set and is a user of type Client.
    void AppendUsersForExchange(const char* exchange, VRK::Base::CTagValueMessage& message) const;
    bool Contains(const std::string& id) const;
    void Remove(const std::string& id);

private:
    mutable VRK::Thread::CVRKLock m_lock;
    std::map<std::string, std::map<std::string, PermissionRecord>> m_records;
    UserMasterStore& m_users;
};

// The run's stores, made with the shared globals.

}  // namespace VRK::Net
