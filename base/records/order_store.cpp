/*
 * Turns orders into tag/value messages and back, keeps them, and sends cancellation requests for
 * working ones. CVRKOrderImpl holds orders by KORVOrderID under m_orderLock; decoding first reads
 * the numbers, fetches the stored order, then lays the message's fields over it. COrderCtrl adds a
 * second map by server, user and order key, guarded by m_controlLock. Its cancel methods select
 * and copy orders under that lock and send after releasing it.
 */
#include "base/records/order_store.h"

#include <cstring>
#include <tuple>
#include <vector>

#include "base/log/vrk_log_bin.h"
#include "base/records/record_tags.h"
#include "base/records/trade_record.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Thread::CScopedLock;

namespace {

// UserID is a char[21], so index 20 is the byte kept for the closing zero.
constexpr std::uint16_t kUserIdWidth = 20;
// Displays read larger times as nanoseconds (the terminal's own stamps).
constexpr std::int64_t kNanosecondTimeFloor = 100'000'000'000;

const std::uint8_t* FieldIn(const OrderRecord& record, const OrderField& field)
{
    return reinterpret_cast<const std::uint8_t*>(&record) + field.Offset;
}

std::uint8_t* FieldIn(OrderRecord& record, const OrderField& field)
{
    return reinterpret_cast<std::uint8_t*>(&record) + field.Offset;
}

// T must have exactly the size of the field. Copying the bytes avoids reading through a cast
// pointer, which would break C++ aliasing rules.
template <typename T>
T ValueOf(const OrderRecord& record, const OrderField& field)
{
    T value;
    std::memcpy(&value, FieldIn(record, field), sizeof value);
    return value;
}

// exact matters for texts only; numbers are written alike in both modes.
bool AddOrderField(CTagValueMessage& m, const OrderRecord& r, const OrderField& f, bool exact)
{
    switch (f.Kind) {
    case OrderFieldKind::Text:
        return m.AddString(f.Tag, reinterpret_cast<const char*>(FieldIn(r, f)), f.Width, exact);
    case OrderFieldKind::U8:
        return m.Add(f.Tag, ValueOf<std::uint8_t>(r, f));
    case OrderFieldKind::I16:
        return m.Add(f.Tag, ValueOf<std::int16_t>(r, f));
    case OrderFieldKind::I32:
        return m.Add(f.Tag, ValueOf<std::int32_t>(r, f));
    case OrderFieldKind::I64:
        return m.Add(f.Tag, ValueOf<std::int64_t>(r, f));
    case OrderFieldKind::Raw64:
        return m.Add(f.Tag, ValueOf<std::uint64_t>(r, f));
    case OrderFieldKind::Double:
        return m.Add(f.Tag, ValueOf<double>(r, f));
    }
    return false;
}

// Texts are compared up to their closing zero, so leftover bytes behind it do not count as a
// change. Doubles compare by value, so 0.0 and -0.0 are equal, while the remaining kinds, Raw64
// included, compare byte for byte.
bool FieldDiffers(const OrderRecord& a, const OrderRecord& b, const OrderField& f)
{
    switch (f.Kind) {
    case OrderFieldKind::Text:
        return std::strncmp(reinterpret_cast<const char*>(FieldIn(a, f)), reinterpret_cast<const char*>(FieldIn(b, f)),
                            f.Width + 1u) != 0;
    case OrderFieldKind::Double:
        return !(ValueOf<double>(a, f) == ValueOf<double>(b, f));  // NaN differs from all
    default:
        return std::memcmp(FieldIn(a, f), FieldIn(b, f), f.Width) != 0;
    }
}

// Reads one field's value; a value the message cuts short leaves the field as it was.
void ReadOrderField(CTagValueReader& reader, OrderRecord& r, const OrderField& f)
{
    std::uint8_t* place = FieldIn(r, f);
    if (f.Kind == OrderFieldKind::Text) {
        if (reader.GetString(reinterpret_cast<char*>(place), f.Width))
            place[f.Width] = 0;
        return;
    }
    std::uint8_t value[8];
    bool got = false;
    // Chosen by width and not by kind, since only the bits are moved: an I16 of -5 arrives as
    // 0xFFFB, and a double travels through the 64-bit case unchanged.
    switch (f.Width) {
    case 1:
        got = reader.Get(*reinterpret_cast<std::uint8_t*>(value));
        break;
    case 2: {
        std::uint16_t v;
        got = reader.Get(v);
        std::memcpy(value, &v, 2);
        break;
    }
    case 4: {
        std::uint32_t v;
        got = reader.Get(v);
        std::memcpy(value, &v, 4);
        break;
    }
    case 8: {
        std::uint64_t v;
        got = reader.Get(v);
        std::memcpy(value, &v, 8);
        break;
    }
    default:
        break;
    }
    if (got)
        std::memcpy(place, value, f.Width);
}

// The order's contract block as the master holds it.
void TakeMasterContract(OrderRecord& r, const MasterRecord& m)
{
    std::memcpy(r.Exchange, m.Exchange, sizeof r.Exchange);
    std::memcpy(r.SecurityID, m.SecurityID, sizeof r.SecurityID);
    std::memcpy(r.SecurityType, m.SecurityType, sizeof r.SecurityType);
    std::memcpy(r.Symbol, m.Symbol, sizeof r.Symbol);
    std::memcpy(r.ExpiryDate, m.ExpiryDate, sizeof r.ExpiryDate);
    std::memcpy(r.OptionType, m.OptionType, sizeof r.OptionType);
    r.StrikePrice = m.StrikePrice;
    r.PriceDecimals = m.PriceDecimals;
    std::memcpy(r.ScriptID, m.ScriptID, sizeof r.ScriptID);
    std::memcpy(r.Field55443, m.Field55443, sizeof r.Field55443);
    r.Multiplier = m.Multiplier;
    r.QtyMultiplier = m.QtyMultiplier;
    r.TickSize = m.TickSize;
}

// Cuts at the first zero or at kUserIdChars, whichever comes first, so a zero-padded field and a
// plain string of the same user give the same key.
std::string UserKey(std::string_view userId)
{
    const std::size_t n = ::strnlen(userId.data(), std::min(userId.size(), COrderCtrl::kUserIdChars));
    return std::string(userId.substr(0, n));
}

std::string TimeText(std::int64_t time)
{
    // 1700000000 is below the floor and stays seconds; 1700000000000000000 is above it and is
    // divided down to the same 1700000000.
    if (time > kNanosecondTimeFloor)
        time /= 1'000'000'000;
    return VRK::Util::FormatTime(time, kRecordTimePattern, false);
}

}  // namespace

// ---- CVRKOrderImpl ------------------------------------------------------------------

CVRKOrderImpl::CVRKOrderImpl(const IContractLookup* master) : m_master(master) { m_blockStore.SetOwner(this); }

CVRKOrderImpl::~CVRKOrderImpl()
{
    // The pool calls back into this store while it flushes, so it goes first.
    m_blockStore.Flush();
    m_blockStore.SetOwner(nullptr);
}

void CVRKOrderImpl::SetFileName(const std::string& folder, const std::string& name, bool dated,
                                const std::string& extension)
{
    // The base puts the separator behind the folder when it is missing.
    CVRKFileImpl::SetFileName(folder, name, dated, extension);
}

void CVRKOrderImpl::FreeBlockData(VRK::Base::QRFBlock* block) { FreePooledRecordData(block); }

// Records are applied in the order they come. When an order number appears again, DecodeRecord
// starts from the copy stored earlier, so a record that carries only changed fields still ends as
// a full order.
bool CVRKOrderImpl::OnRecord(CTagValueReader& reader)
{
    OrderRecord record = MakeEmptyOrder();
    DecodeRecord(reader, record);
    if (record.KORVOrderID > m_highestOrderId)
        m_highestOrderId = record.KORVOrderID;
    StoreOrder(record);
    return true;
}

void CVRKOrderImpl::SetAsyncWriter(VRK::Base::CVRKQRFWriteAsync* writer) { m_asyncWriter = writer; }

// Writes two groups: the user and order numbers, then the contract and body fields. DecodeNumbers
// stops at the first group end and DecodeOrder at the second, so both AddEnd calls are needed. The
// result is that of the last AddEnd alone.
bool CVRKOrderImpl::EncodeOrder(CTagValueMessage& m, const OrderRecord& record, const OrderRecord* previous, bool exact,
                                std::uint16_t code)
{
    m.Add(Tag::MessageCode, code);
    if (exact || record.UserID[0])
        m.AddString(Tag::UserID, record.UserID, kUserIdWidth, exact);
    if (exact || record.KORVOrderID != 0)
        m.Add(Tag::KORVOrderID, record.KORVOrderID);
    m.Add(Tag::OrderID, record.OrderKey);
    m.AddEnd();

    // In exact mode the contract comes from the master when the order has one. It goes into a
    // copy, so the caller's record keeps its own contract values.
    if (exact && record.Master) {
        OrderRecord contract = record;
        TakeMasterContract(contract, MasterRecordGuard::Read(record.Master));
        for (const OrderField& field : kOrderContractFields)
            AddOrderField(m, contract, field, exact);
    } else {
        for (const OrderField& field : kOrderContractFields)
            AddOrderField(m, record, field, exact);
    }

    // Only the body is ever reduced to changes. If just PendingQuantity went from 100 to 40, the
    // message holds the numbers, the whole contract and that one body field. Without a previous
    // order, or in exact mode, the full body is written.
    const bool delta = !exact && previous;
    for (const OrderField& field : kOrderBodyFields) {
        if (!delta || FieldDiffers(record, *previous, field))
            AddOrderField(m, record, field, exact);
    }
    return m.AddEnd();
}

// Unlike EncodeOrder, writes the user and the order number even when they are empty or 0.
bool CVRKOrderImpl::EncodeOrderNumbers(CTagValueMessage& m, const OrderRecord& record, std::uint16_t code)
{
    m.Add(Tag::MessageCode, code);
    m.AddString(Tag::UserID, record.UserID, kUserIdWidth, false);
    m.Add(Tag::KORVOrderID, record.KORVOrderID);
    m.Add(Tag::OrderID, record.OrderKey);
    return m.AddEnd();
}

void CVRKOrderImpl::BuildCancelRequest(CTagValueMessage& m, const OrderRecord& record)
{
    // This already closes the number group, so the fields added below lie behind its end and no
    // second end is written.
    EncodeOrderNumbers(m, record, kCancelRequestCode);
    if (record.Field20052 != 0)
        m.Add(Tag::Field20052, record.Field20052);
    m.Add(Tag::Field20010, record.Field20010);
}

// Changes just the fields the message carries, so record may hold a stored order on entry. Reading
// ends at the group end or at the end of the message.
void CVRKOrderImpl::DecodeOrder(CTagValueReader& reader, OrderRecord& record)
{
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (tag == Tag::GroupEnd)
            break;
        if (const OrderField* field = FindOrderField(tag)) {
            ReadOrderField(reader, record, *field);
            continue;
        }
        // These tags have no row in the field tables. The time texts and the one-byte user type
        // are other forms of values that also have a tag of their own there.
        switch (tag) {
        case Tag::OrderTimeText:
            ReadTimeText(reader, record.OrderTime);
            break;
        case Tag::ExchangeOrderTimeText:
            ReadTimeText(reader, record.ExchangeOrderTime);
            break;
        case Tag::UserTypeByte: {
            std::uint8_t userType = 0;
            if (reader.Get(Tag::UserTypeByte, userType))
                record.UserType = userType;
            break;
        }
        case Tag::Sequence:
            reader.Get(Tag::Sequence, record.Sequence);
            break;
        default:
            break;  // passed over by its width at the next field
        }
    }
    // Applied after each decode, also when the message carried no product type.
    record.ProductType = NormalisedProductType(record.ProductType);
    // Has to wait for the loop's end, because exchange and security may come in any order. A
    // master already set, for example by the stored order, is kept.
    if (!record.Master && m_master)
        record.Master = m_master->FindContract(FieldText(record.Exchange), FieldText(record.SecurityID));
}

// True only when the group end is reached and the order is stored. A hit replaces the whole
// record, including the key and user just read; on a miss the numbers read stay in it. With
// withOrderId false the message's order number is passed over and the search uses the one the
// caller put into record.
bool CVRKOrderImpl::DecodeNumbers(CTagValueReader& reader, OrderRecord& record, bool withOrderId)
{
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::KORVOrderID:
            if (withOrderId)
                reader.Get(Tag::KORVOrderID, record.KORVOrderID);
            break;
        case Tag::OrderID:
            reader.Get(Tag::OrderID, record.OrderKey);
            break;
        case Tag::UserID:
            if (reader.GetString(record.UserID, kUserIdWidth))
                record.UserID[kUserIdWidth] = 0;
            break;
        case Tag::GroupEnd:
            return FindById(record);
        default:
            break;
        }
    }
    return false;
}

bool CVRKOrderImpl::DecodeOrderNumbers(CTagValueReader& reader, OrderRecord& record)
{
    return DecodeNumbers(reader, record, true);
}

bool CVRKOrderImpl::DecodeOrderKeyAndUser(CTagValueReader& reader, OrderRecord& record)
{
    return DecodeNumbers(reader, record, false);
}

bool CVRKOrderImpl::DecodeRecord(CTagValueReader& reader, OrderRecord& record)
{
    const bool found = DecodeOrderNumbers(reader, record);
    // An order with neither a stored copy nor a number is treated as new and gets its number and a
    // local time. This comes before DecodeOrder so that an order time in the message replaces the
    // local one. An unknown but non-zero number is kept as it is.
    if (!found && record.KORVOrderID == 0) {
        record.KORVOrderID = NextOrderNumber();
        record.OrderTime = VRK::Util::GetEpochNanoseconds(true);
    }
    DecodeOrder(reader, record);
    return found;
}

// Copies the order out under the lock, so the caller works on its own record and must call
// StoreOrder to keep changes. 0 means unknown and is never searched for; on a miss record is
// untouched.
bool CVRKOrderImpl::FindById(OrderRecord& record)
{
    if (record.KORVOrderID == 0)
        return false;
    CScopedLock guard(m_orderLock);
    const auto it = m_orders.find(record.KORVOrderID);
    if (it == m_orders.end())
        return false;
    record = it->second;
    return true;
}

// Replaces the whole stored order, so record must be complete, not just the changed fields.
void CVRKOrderImpl::StoreOrder(const OrderRecord& record)
{
    CScopedLock guard(m_orderLock);
    m_orders.insert_or_assign(record.KORVOrderID, record);
}

// Drops the orders but leaves m_highestOrderId, so the highest number seen outlives a clear.
void CVRKOrderImpl::Clear()
{
    CScopedLock guard(m_orderLock);
    m_orders.clear();
}

// Gives out no real number: 0 is the value FindById takes as unknown.
std::int32_t CVRKOrderImpl::NextOrderNumber() { return 0; }

std::size_t CVRKOrderImpl::OrderCount() const
{
    CScopedLock guard(m_orderLock);
    return m_orders.size();
}

// ---- IOrderRequestServices ----------------------------------------------------------

void IOrderRequestServices::LogCancelRequest(const char* idLabel, std::int32_t korvOrderId, const char* timeLabel,
                                             const std::string& exchangeOrderTime, const char* statusLabel,
                                             char orderStatus)
{
    // One format letter per argument, in order: C for a text, i for the order number, c for the
    // status, which is passed as an int. A changed argument list needs the letters changed with
    // it.
    VRK::Util::CVRKLogBin::Instance().WriteFormat("CiCCCc", idLabel, korvOrderId, timeLabel, exchangeOrderTime.c_str(),
                                                  statusLabel, static_cast<int>(orderStatus));
}

// ---- COrderCtrl ---------------------------------------------------------------------

COrderCtrl::COrderCtrl(IOrderRequestServices* services, const IContractLookup* master)
    : CVRKOrderImpl(master), m_services(services)
{}

// Creates an empty map for a server or user not seen before. The lock ends with the return, so a
// caller that goes on to use the map must hold m_controlLock itself, as RequestCancel does.
COrderCtrl::UserOrderMap& COrderCtrl::FindLogin(const std::string& server, std::string_view userId)
{
    CScopedLock guard(m_controlLock);
    return m_control[server][UserKey(userId)];
}

// Copies the entry out and leaves it untouched on a miss. Unlike FindLogin, it adds nothing for an
// unknown server or user.
bool COrderCtrl::FindOrder(const std::string& server, std::int32_t orderKey, std::string_view userId, OrderEntry& entry)
{
    CScopedLock guard(m_controlLock);
    const auto users = m_control.find(server);
    if (users == m_control.end())
        return false;
    const auto orders = users->second.find(UserKey(userId));
    if (orders == users->second.end())
        return false;
    const auto it = orders->second.find(orderKey);
    if (it == orders->second.end())
        return false;
    entry = it->second;
    return true;
}

// Must be called with m_controlLock held, since the result points into the map. FindLogin then
// takes the lock again on the same thread, so the lock has to allow that. Null means no services,
// an unknown server, no such order, or an order that is not working.
OrderEntry* COrderCtrl::PrepareCancel(const std::string& server, std::int32_t orderKey, std::string_view userId)
{
    if (!m_services || !m_services->HasServer(server))
        return nullptr;
    UserOrderMap& orders = FindLogin(server, userId);
    const auto it = orders.find(orderKey);
    if (it == orders.end() || it->second.Record.OrderStatus != kOrderStatusWorking)
        return nullptr;
    it->second.Record.CancelState = kCancelStateRequested;
    return &it->second;
}

// Uses m_services without a check, which holds because PrepareCancel has refused a null one
// before. The time is sent as stored and turned into text only for the log. The result is true
// once the message is handed over and says nothing about the server's answer.
bool COrderCtrl::SendCancel(const OrderRecord& order, std::uint8_t statusBefore, bool withField20052,
                            const char* idLabel, const char* timeLabel)
{
    CTagValueMessage message(VRK::Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCancelRequestCode);
    message.Add(Tag::KORVOrderID, order.KORVOrderID);
    message.Add(Tag::ExchangeOrderTime, order.ExchangeOrderTime);
    if (withField20052 && order.Field20052 != 0)
        message.Add(Tag::Field20052, order.Field20052);
    m_services->SendToAccess(message);
    m_services->LogCancelRequest(idLabel, order.KORVOrderID, timeLabel, TimeText(order.ExchangeOrderTime),
                                 "  OrderDtatus ", static_cast<char>(statusBefore));
    return true;
}

bool COrderCtrl::RequestCancel(const std::string& server, std::int32_t orderKey, std::string_view userId,
                               bool withField20052, const char* idLabel, const char* timeLabel)
{
    OrderRecord order;
    {
        CScopedLock guard(m_controlLock);
        const OrderEntry* entry = PrepareCancel(server, orderKey, userId);
        if (!entry)
            return false;
        // Copied because the entry may change or go once the lock is released. PrepareCancel
        // alters only CancelState, so the copy still has the working status that the log line
        // shows.
        order = entry->Record;
    }
    // Sent outside the lock: the session's thread takes it for every order update.
    return SendCancel(order, order.OrderStatus, withField20052, idLabel, timeLabel);
}

bool COrderCtrl::CancelOrder(const std::string& server, std::int32_t orderKey, std::string_view userId)
{
    return RequestCancel(server, orderKey, userId, true, "  KORVOrderID ", "  ExchangeOrderTime: ");
}

// Also sends a cancellation request, marking the order like CancelOrder; it differs in leaving out
// Field20052 and in the spacing of the log labels.
bool COrderCtrl::UpdateOrderState(const std::string& server, std::int32_t orderKey, std::string_view userId)
{
    return RequestCancel(server, orderKey, userId, false, " KORVOrderID ", " ExchangeOrderTime: ");
}

// With all false, only orders whose Feature is 0, the manual ones, are cancelled. The server is
// read once, so the requests go to the same one even if the selection changes meanwhile.
void COrderCtrl::CancelLoginOrders(bool all)
{
    if (!m_services)
        return;
    const std::string server = m_services->SelectedServer();
    std::vector<std::pair<std::int32_t, std::string>> working;
    {
        CScopedLock guard(m_controlLock);
        const auto users = m_control.find(server);
        if (users == m_control.end())
            return;
        for (const auto& [user, orders] : users->second) {
            for (const auto& [key, entry] : orders) {
                const OrderRecord& order = entry.Record;
                // Key and user are taken from the record, not from the map, so an entry must be
                // filed under its own OrderKey and UserID for CancelOrder to find it.
                if (order.OrderStatus == kOrderStatusWorking && (all || order.Feature == 0))
                    working.emplace_back(order.OrderKey, std::string(FieldText(order.UserID)));
            }
        }
    }
    // Runs after the lock is released, on copied keys. CancelOrder checks the status again, so an
    // order that finished in between is skipped.
    for (const auto& [key, user] : working)
        CancelOrder(server, key, user);
}

// Counts over all users of the selected server, whatever the order's Feature; 0 when there are no
// services or the server has no entries.
std::size_t COrderCtrl::WorkingOrderCount() const
{
    if (!m_services)
        return 0;
    const std::string server = m_services->SelectedServer();
    CScopedLock guard(m_controlLock);
    const auto users = m_control.find(server);
    if (users == m_control.end())
        return 0;
    std::size_t count = 0;
    for (const auto& [user, orders] : users->second)
        for (const auto& [key, entry] : orders)
            count += entry.Record.OrderStatus == kOrderStatusWorking ? 1 : 0;
    return count;
}

// Walks m_orderBook, not the map by server and user, and sends a cancellation for each working
// order in it. CancelState is not set here, and the message names the order's user under
// CancelUserID. Orders are copied first so that sending happens without the lock.
void COrderCtrl::SendPendingOrderMessages()
{
    if (!m_services || !m_services->HasServer(m_services->SelectedServer()))
        return;
    std::vector<OrderRecord> working;
    {
        CScopedLock guard(m_controlLock);
        for (const auto& [number, entry] : m_orderBook) {
            if (entry.Record.OrderStatus == kOrderStatusWorking)
                working.push_back(entry.Record);
        }
    }
    CTagValueMessage message(VRK::Base::kTagValueModePlain);
    for (const OrderRecord& order : working) {
        // The one message object serves every order, so the fields of the previous one must be
        // cleared first.
        message.ResetBody();
        message.Add(Tag::MessageCode, kCancelRequestCode);
        message.Add(Tag::KORVOrderID, order.KORVOrderID);
        message.AddString(Tag::CancelUserID, order.UserID, kUserIdWidth, false);
        m_services->SendToAccess(message);
    }
}

}  // namespace VRK::KORV
