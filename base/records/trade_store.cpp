/*
 * Keeps trades in memory and in a file of equal slots, where a trade's KORVTradeID is also its
 * slot number, and turns trades into messages and back. SetFileName loads the file: OnRecord
 * decodes a record, checks that it lies in its own slot, raises the number counter and stores the
 * trade; a damaged or ill-fitting file is then laid out anew. Two derived stores override
 * OnTradeMessage to file the decoded trade under the login id as well, one dropping repeated
 * exchange trades, the other replacing by number, so the login id has to be set before anything is
 * read. StoreTrade changes memory and WriteTrade the file; neither does the other's work.
 */
#include "base/records/trade_store.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/records/record_tags.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Thread::CScopedLock;

namespace {

// Slot 0 belongs to no trade, so 0 is refused just like a negative number or one past
// kMaxRecordIndex.
bool IsSlotNumber(std::int32_t number) { return number >= 1 && number <= VRK::Base::kMaxRecordIndex; }

// The caller passes its own name and line, so the log points at the method that refused the number
// and not at this helper.
void LogBadSlot(std::int32_t number, const std::string& path, const char* method, int line)
{
    const std::string text = "Record number out of range: " + std::to_string(number) + " in " + path;
    VRK::Util::CVRKLog::Log(text.c_str(), 0, method, line);
}

// The contract fields, from the master record or from the trade's own copies; both carry
// them under the same names. 55329 always comes from the trade.
template <typename Source>
bool AddContractBlock(CTagValueMessage& m, const Source& s, const TradeRecord& r, bool exact, bool with55107)
{
    // The &= does not short-circuit: after a field fails the rest are still added, and the result
    // is false if one of them failed. The casts give both kinds of source the same value types, so
    // the block has one layout whichever record it is filled from.
    bool ok = AddTextField(m, Tag::Exchange, s.Exchange, exact);
    ok &= AddTextField(m, Tag::SecurityID, s.SecurityID, exact);
    ok &= AddTextField(m, Tag::SecurityType, s.SecurityType, exact);
    ok &= AddTextField(m, Tag::Symbol, s.Symbol, exact);
    ok &= AddTextField(m, Tag::ExpiryDate, s.ExpiryDate, exact);
    ok &= AddTextField(m, Tag::OptionType, s.OptionType, exact);
    ok &= m.Add(Tag::StrikePrice, static_cast<double>(s.StrikePrice));
    ok &= m.Add(Tag::Multiplier, static_cast<double>(s.Multiplier));
    if (with55107)
        ok &= AddTextField(m, Tag::ScriptName, s.ScriptName, exact);
    ok &= AddTextField(m, Tag::UnderlyingName, s.UnderlyingName, exact);
    ok &= m.Add(Tag::PriceDecimals, static_cast<std::uint8_t>(s.PriceDecimals));
    ok &= AddTextField(m, Tag::Field55329, r.Field55329, exact);
    ok &= AddTextField(m, Tag::ScriptID, s.ScriptID, exact);
    ok &= AddTextField(m, Tag::Field55443, s.Field55443, exact);
    ok &= m.Add(Tag::QtyMultiplier, static_cast<double>(s.QtyMultiplier));
    ok &= m.Add(Tag::TickSize, static_cast<double>(s.TickSize));
    ok &= AddTextField(m, Tag::SecondSymbol, s.SecondSymbol, exact);
    return ok;
}

// The key of a trade, the message's first group; the message code and anything else in it
// are passed over.
using T = TradeRecord;
// The same five fields EncodeTrade adds between the message code and AddEnd. A key field added in
// one place has to be added in the other too.
constexpr FieldSpec kTradeKeyFields[] = {
    KORVU_TEXT_IN_PLACE(T, UserID, Tag::UserID),
    KORVU_FIELD(T, KORVTradeID, Tag::KORVTradeID),
    KORVU_FIELD(T, KORVOrderID, Tag::KORVOrderID),
    KORVU_TEXT_IN_PLACE(T, ExchangeTradeID, Tag::ExchangeTradeID),
    KORVU_TEXT_IN_PLACE(T, ExchangeOrderID, Tag::ExchangeOrderID),
};

// The fields of a trade after its key, in the order EncodeTrade writes them, then the
// times the server may send as texts. A text is read over the old one: a trade found by
// its key keeps whatever its field held behind the new text.
constexpr FieldSpec kTradeFields[] = {
    KORVU_TEXT_IN_PLACE(T, Exchange, Tag::Exchange),
    KORVU_TEXT_IN_PLACE(T, SecurityID, Tag::SecurityID),
    KORVU_TEXT_IN_PLACE(T, SecurityType, Tag::SecurityType),
    KORVU_TEXT_IN_PLACE(T, Symbol, Tag::Symbol),
    KORVU_TEXT_IN_PLACE(T, ExpiryDate, Tag::ExpiryDate),
    KORVU_TEXT_IN_PLACE(T, OptionType, Tag::OptionType),
    KORVU_FIELD(T, StrikePrice, Tag::StrikePrice),
    KORVU_FIELD(T, Multiplier, Tag::Multiplier),
    KORVU_TEXT_IN_PLACE(T, ScriptName, Tag::ScriptName),
    KORVU_TEXT_IN_PLACE(T, UnderlyingName, Tag::UnderlyingName),
    KORVU_FIELD(T, PriceDecimals, Tag::PriceDecimals),
    KORVU_TEXT_IN_PLACE(T, Field55329, Tag::Field55329),
    KORVU_TEXT_IN_PLACE(T, ScriptID, Tag::ScriptID),
    KORVU_TEXT_IN_PLACE(T, Field55443, Tag::Field55443),
    KORVU_FIELD(T, QtyMultiplier, Tag::QtyMultiplier),
    KORVU_FIELD(T, TickSize, Tag::TickSize),
    KORVU_TEXT_IN_PLACE(T, SecondSymbol, Tag::SecondSymbol),
    KORVU_FIELD(T, ExchangeTradeTime, Tag::ExchangeTradeTime),
    KORVU_FIELD(T, OrderID, Tag::OrderID),
    KORVU_FIELD(T, OrderTime, Tag::OrderTime),
    KORVU_FIELD(T, ExchangeOrderTime, Tag::ExchangeOrderTime),
    KORVU_FIELD(T, Side, Tag::Side),
    KORVU_FIELD(T, OrderType, Tag::OrderType),
    KORVU_FIELD(T, ProductType, Tag::ProductType),
    KORVU_FIELD(T, Quantity, Tag::TradedQuantity),
    KORVU_FIELD(T, PendingQuantity, Tag::PendingQuantity),
    KORVU_FIELD(T, Volume, Tag::Volume),
    KORVU_FIELD(T, Price, Tag::Price),
    KORVU_FIELD(T, Field40155, Tag::Field40155),
    KORVU_TEXT_IN_PLACE(T, ManagerID, Tag::ManagerID),
    KORVU_TEXT_IN_PLACE(T, ClientID, Tag::ClientID),
    KORVU_TEXT_IN_PLACE(T, Field55191, Tag::Field55191),
    KORVU_TEXT_IN_PLACE(T, MemberID, Tag::MemberID),
    KORVU_TEXT_IN_PLACE(T, CTCLID, Tag::CTCLID),
    KORVU_TEXT_IN_PLACE(T, ReferenceText, Tag::ReferenceText),
    KORVU_FIELD(T, Field20068, Tag::Field20068),
    KORVU_TEXT_IN_PLACE(T, StrategyName, Tag::StrategyName),
    KORVU_FIELD(T, Field20081, Tag::Field20081),
    KORVU_FIELD(T, Field20082, Tag::Field20082),
    KORVU_TEXT_IN_PLACE(T, PluginID, Tag::PluginID),
    KORVU_FIELD(T, Sequence, Tag::Sequence),
    KORVU_FIELD(T, OpenClose, Tag::OpenClose),
    KORVU_FIELD(T, Feature, Tag::Feature),
    KORVU_TEXT_IN_PLACE(T, TerminalInfo, Tag::TerminalInfo),
    KORVU_TEXT_IN_PLACE(T, Pancard, Tag::Pancard),
    KORVU_TEXT_IN_PLACE(T, Field55328, Tag::Field55328),
    KORVU_FIELD(T, Field11115, Tag::Field11115),
    KORVU_FIELD(T, Field40210, Tag::Field40210),
    KORVU_TIME_TEXT(T, OrderTime, Tag::OrderTimeText),
    KORVU_TIME_TEXT(T, ExchangeOrderTime, Tag::ExchangeOrderTimeText),
    KORVU_TIME_TEXT(T, ExchangeTradeTime, Tag::ExchangeTradeTimeText),
};

}  // namespace

// ---- CVRKTradeImpl ------------------------------------------------------------------

CVRKTradeImpl::CVRKTradeImpl(const IContractLookup* master) : m_master(master) { m_blockStore.SetOwner(this); }

// While this destructor runs, the derived part of the object is already gone, so a virtual call
// from the pool lands in this class's FreeBlockData and not in an override further down.
CVRKTradeImpl::~CVRKTradeImpl()
{
    // The pool calls back into this store while it flushes, so it goes first.
    m_blockStore.Flush();
    m_blockStore.SetOwner(nullptr);
}

// Works in a fixed order: open, read, report damage, rewrite if needed, and raise the counter if
// the rewrite failed. When the file can't be opened nothing is read and the trades already in
// memory stay.
void CVRKTradeImpl::SetFileName(const std::string& folder, const std::string& name, bool dated,
                                const std::string& extension)
{
    CVRKFileImpl::SetFileName(folder, name, dated, extension);
    if (!Open(true))
        return;
    m_loading = true;
    // OnRecord counts this up during ReadAll, so it starts from zero for each file; a count left
    // from an earlier file would mark a sound one as damaged.
    m_offSlot = 0;
    ReadAll();
    m_loading = false;
    // Told before the file is laid out anew, so the copy holds it as it was found.
    const bool damaged = GetBytesPassedOver() > 0 || m_offSlot > 0;
    if (damaged) {
        std::string what;
        if (GetBytesPassedOver() > 0)
            what = VRK::Base::CountText(GetBytesPassedOver(), "byte", "bytes") + " that are no trade were passed over";
        if (m_offSlot > 0)
            what +=
                (what.empty() ? "" : ", ") +
                VRK::Base::CountText(m_offSlot, "trade not in its own slot is", "trades not in their own slots are") +
                " left out";
        VRK::Base::ReportDamagedFileWithCopy(
            GetFullPath(),
            what + "; " + VRK::Base::CountText(TradeCount(), "trade read is", "trades read are") + " loaded");
    }

    const std::int64_t size = GetSize();
    {
        // Held only for the look at the map, since CopyTrades takes the same lock itself during
        // the rewrite. An empty file, or one that gave no trades and showed no damage, needs no
        // new layout; a damaged one goes on even with no trades left.
        CScopedLock guard(m_tradeLock);
        if (size == 0 || (m_trades.empty() && !damaged))
            return;
    }
    const std::int64_t length = TradeSlotSize();
    // A trade set aside stays in the file until the rewrite leaves it out: the file is laid
    // out anew even when its length happens to fit.
    if (damaged || size != (static_cast<std::int64_t>(GetTradeCounter()) + 1) * length) {
        // The expected length counts slot 0 as well: with the highest number 3 and slots of 1,000
        // bytes it is 4,000 bytes. Gaps between numbers do no harm, because the highest number
        // decides and not the count of trades.
        const bool rewritten = RewriteFile();
        VRK::Util::CVRKLog::Print("Trade file #C has #l bytes, not a whole slot per trade: #C", false,
                                  GetFullPath().c_str(), static_cast<long long>(size),
                                  rewritten ? "rewritten" : "not rewritten, the file stays as it is");
        // Numbers handed out from now on go behind every slot of the file as it stays, so
        // no new trade lands on the slot of one set aside.
        if (!rewritten && m_offSlot > 0) {
            // Rounds up, so a partly filled last slot counts too: 4,500 bytes in slots of 1,000
            // give 5 slots, 0 to 4, the counter rises to at least 4 and the next number is 5. The
            // cap is applied before the cast to 32 bits; a file that reaches it puts the counter
            // at kMaxRecordIndex, and WriteTrade refuses the number that follows.
            const auto slots = static_cast<std::int32_t>(
                std::min<std::int64_t>((size + length - 1) / length, VRK::Base::kMaxRecordIndex + 1));
            std::int32_t seen = m_tradeCounter.load(std::memory_order_relaxed);
            // Only ever raises the counter. A failed exchange loads the current value into seen,
            // and the loop ends once that is high enough.
            while (slots - 1 > seen && !m_tradeCounter.compare_exchange_weak(seen, slots - 1)) {
            }
        }
    }
}

// Worked out on the first call and kept.
std::int64_t CVRKTradeImpl::TradeSlotSize()
{
    // Every trade is written exact, its texts at their full widths, so each has this size.
    if (m_slotSize == 0) {
        CTagValueMessage message;
        // Named with its class so that an override of EncodeTrade in a derived store can't change
        // the size. An empty trade will do, because the exact form has the same fields with or
        // without a master record.
        CVRKTradeImpl::EncodeTrade(message, MakeEmptyTrade(), true, kTradeMessageCode, true);
        message.Finish();
        m_slotSize = static_cast<std::int64_t>(message.GetSize());
    }
    return m_slotSize;
}

bool CVRKTradeImpl::RewriteFile()
{
    // The trades go to a new file that replaces the old one only once it is whole on the
    // disk: a full disk or a crash here leaves the file as it was, read again at the next
    // start.
    if (!BeginRewrite())
        return false;
    // Works on a copy, so m_tradeLock is not held while the trades are encoded and written to the
    // disk.
    const TradeMap trades = CopyTrades();
    CTagValueMessage message;
    bool ok = true;
    for (const auto& [number, trade] : trades) {
        if (!IsSlotNumber(number)) {
            LogBadSlot(number, GetFullPath(), "VRK::KORV::CVRKTradeImpl::RewriteFile", __LINE__);
            // A number without a slot does not fail the rewrite: the trade is logged and left out
            // of the new file but stays in memory.
            continue;
        }
        // One message serves all the trades, so the fields of the one before have to be removed
        // first.
        message.ResetBody();
        EncodeTrade(message, trade, true, kTradeMessageCode, true);
        // The first failed write ends the loop, as a new file lacking even one trade must not
        // replace the old one.
        if (!WriteRecordAtNoFlush(message, number)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        VRK::Util::CVRKLog::Log(("Trade file not rewritten, it stays as it was: " + GetFullPath()).c_str(), 0,
                                "VRK::KORV::CVRKTradeImpl::RewriteFile", __LINE__);
        // Every path after a successful BeginRewrite ends in either AbortRewrite or CommitRewrite;
        // a new early return has to keep to that.
        AbortRewrite();
        return false;
    }
    return CommitRewrite();
}

void CVRKTradeImpl::FreeBlockData(VRK::Base::QRFBlock* block) { FreePooledRecordData(block); }

// Returns true on every path: a record that can't be used is logged and skipped, and is not
// reported as a failure.
bool CVRKTradeImpl::OnRecord(CTagValueReader& reader)
{
    // A slot whose write was cut short would read as a trade of no quantity and no price.
    if (!VRK::Base::IsWholeRecord(reader)) {
        const std::string text = "Trade record skipped, not a whole slot, at byte " +
                                 std::to_string(GetRecordOffset()) + " of " + GetFullPath();
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CVRKTradeImpl::OnRecord", __LINE__);
        return true;
    }
    TradeRecord record = MakeEmptyTrade();
    // A virtual call: in the derived stores it also files the trade under the login id. It starts
    // from an empty trade, so fields the record lacks keep their empty values, unless the same
    // number was stored before.
    OnTradeMessage(reader, record);
    if (!IsSlotNumber(record.KORVTradeID)) {
        LogBadSlot(record.KORVTradeID, GetFullPath(), "VRK::KORV::CVRKTradeImpl::OnRecord", __LINE__);
        ++m_offSlot;
        return true;
    }
    // A trade whose number is not its slot's (a damaged byte) is set aside: taken as its
    // number, it would hide the trade of that slot, and the next write of that number would
    // land over the trade whose slot it is.
    const std::int64_t slot = TradeSlotSize();
    // Both the length and the place have to fit. With slots of 1,000 bytes and a header offset of
    // 0, trade 7 has to start at byte 7,000; found at byte 3,000 it is set aside, as that is the
    // slot of trade 3.
    if (reader.GetEnd() != slot || GetRecordOffset() != GetHeaderOffset() + std::int64_t{record.KORVTradeID} * slot) {
        const std::string text = "Trade record skipped, number " + std::to_string(record.KORVTradeID) +
                                 " lies at byte " + std::to_string(GetRecordOffset()) + " of " + GetFullPath();
        VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CVRKTradeImpl::OnRecord", __LINE__);
        ++m_offSlot;
        return true;
    }
    // Leaves the counter at the highest number loaded, whatever the order of the records, so that
    // NextSequence goes on behind it.
    std::int32_t seen = m_tradeCounter.load(std::memory_order_relaxed);
    while (record.KORVTradeID > seen && !m_tradeCounter.compare_exchange_weak(seen, record.KORVTradeID)) {
    }
    StoreTrade(record);
    return true;
}

void CVRKTradeImpl::SetAsyncWriter(VRK::Base::CVRKQRFWriteAsync* writer) { m_asyncWriter = writer; }

// Writes the key group, the contract part in one of three forms, then the trade's own fields. The
// file uses the exact form, in which compact has no effect. The result is false if one field could
// not be added, though the others are still tried.
bool CVRKTradeImpl::EncodeTrade(CTagValueMessage& m, const TradeRecord& r, bool exact, std::uint16_t code, bool compact)
{
    bool ok = m.Add(Tag::MessageCode, code);
    ok &= AddTextField(m, Tag::UserID, r.UserID, exact);
    ok &= m.Add(Tag::KORVTradeID, static_cast<std::int32_t>(r.KORVTradeID));
    ok &= m.Add(Tag::KORVOrderID, static_cast<std::int32_t>(r.KORVOrderID));
    ok &= AddTextField(m, Tag::ExchangeTradeID, r.ExchangeTradeID, exact);
    ok &= AddTextField(m, Tag::ExchangeOrderID, r.ExchangeOrderID, exact);
    // Closes the key group, which DecodeTradeKey reads by itself to find the stored trade before
    // the other fields are decoded.
    ok &= m.AddEnd();

    const MasterRecord* master = r.Master;
    if (exact && master) {
        // The block is filled from a local copy of the master record, so its fields all come from
        // one read.
        const MasterRecord contract = MasterRecordGuard::Read(master);
        ok &= AddContractBlock(m, contract, r, true, true);
    } else if (exact) {
        // Without a master record the trade's own copies fill the same fields, which keeps the
        // slot size unchanged.
        ok &= AddContractBlock(m, r, r, true, true);
    } else if (master && compact && master->RecordNo != 0) {
        // The short form: the master record's number stands in for the whole contract block. A
        // record number of 0 names no record, so such a trade takes the full block below.
        ok &= m.Add(Tag::MasterRecordNumber, static_cast<std::int32_t>(master->RecordNo));
    } else {
        // The form for messages that are neither exact nor able to use the number; the last
        // argument leaves ScriptName out.
        ok &= AddContractBlock(m, r, r, false, false);
    }

    ok &= m.Add(Tag::ExchangeTradeTime, static_cast<std::int64_t>(r.ExchangeTradeTime));
    ok &= m.Add(Tag::OrderID, static_cast<std::int32_t>(r.OrderID));
    ok &= m.Add(Tag::OrderTime, static_cast<std::int64_t>(r.OrderTime));
    ok &= m.Add(Tag::ExchangeOrderTime, static_cast<std::int64_t>(r.ExchangeOrderTime));
    ok &= m.Add(Tag::Side, static_cast<std::uint8_t>(r.Side));
    ok &= m.Add(Tag::OrderType, static_cast<std::uint8_t>(r.OrderType));
    ok &= m.Add(Tag::ProductType, static_cast<std::int32_t>(r.ProductType));
    ok &= m.Add(Tag::TradedQuantity, static_cast<std::int32_t>(r.Quantity));
    ok &= m.Add(Tag::PendingQuantity, static_cast<std::int32_t>(r.PendingQuantity));
    ok &= m.Add(Tag::Volume, static_cast<std::int32_t>(r.Volume));
    ok &= m.Add(Tag::Price, static_cast<double>(r.Price));
    ok &= m.Add(Tag::Field40155, static_cast<double>(r.Field40155));
    ok &= AddTextField(m, Tag::ManagerID, r.ManagerID, exact);
    ok &= AddTextField(m, Tag::ClientID, r.ClientID, exact);
    ok &= AddTextField(m, Tag::Field55191, r.Field55191, exact);
    ok &= AddTextField(m, Tag::MemberID, r.MemberID, exact);
    ok &= AddTextField(m, Tag::CTCLID, r.CTCLID, exact);
    ok &= AddTextField(m, Tag::ReferenceText, r.ReferenceText, exact);
    ok &= m.Add(Tag::Field20068, static_cast<std::int32_t>(r.Field20068));
    ok &= AddTextField(m, Tag::StrategyName, r.StrategyName, exact);
    ok &= m.Add(Tag::Field20081, static_cast<std::int32_t>(r.Field20081));
    ok &= m.Add(Tag::Field20082, static_cast<std::int32_t>(r.Field20082));
    ok &= AddTextField(m, Tag::PluginID, r.PluginID, exact);
    ok &= m.Add(Tag::Sequence, static_cast<std::int32_t>(r.Sequence));
    ok &= m.Add(Tag::OpenClose, static_cast<std::uint8_t>(r.OpenClose));
    ok &= m.Add(Tag::Feature, static_cast<std::int32_t>(r.Feature));
    ok &= AddTextField(m, Tag::TerminalInfo, r.TerminalInfo, exact);
    ok &= AddTextField(m, Tag::Pancard, r.Pancard, exact);
    ok &= AddTextField(m, Tag::Field55328, r.Field55328, exact);
    ok &= m.Add(Tag::Field11115, static_cast<std::uint16_t>(r.Field11115));
    // The short form has no contract block, so this is where it carries 55329.
    ok &= AddTextField(m, Tag::Field55329, r.Field55329, exact);
    ok &= AddTextField(m, Tag::ReferenceText, r.ReferenceText, exact);
    ok &= m.Add(Tag::Field40210, static_cast<double>(r.Field40210));
    return ok;
}

// Fields that are not in the message keep what the record already holds, which is why the key is
// decoded and the stored trade copied in first.
void CVRKTradeImpl::DecodeTrade(CTagValueReader& reader, TradeRecord& record)
{
    ReadFields(reader, kTradeFields, &record);
    record.ProductType = NormalisedProductType(record.ProductType);
    // Looked up only after the fields are read, since exchange and security id may have come with
    // this very message. A master record already set is kept, and without a lookup the trade
    // simply goes without one.
    if (!record.Master && m_master)
        record.Master = m_master->FindContract(FieldText(record.Exchange), FieldText(record.SecurityID));
}

// False has two meanings here: the key group could not be read, or no trade is stored under its
// number.
bool CVRKTradeImpl::DecodeTradeKey(CTagValueReader& reader, TradeRecord& record)
{
    return ReadGroupFields(reader, kTradeKeyFields, &record) && FindTrade(record);
}

// The order matters: FindTrade copies the stored trade over the record, so run after DecodeTrade
// it would wipe out the new values. A message with only a new price for a stored trade 12 thus
// yields trade 12 complete, with that price. The result tells whether the trade was known, not
// whether decoding went well.
bool CVRKTradeImpl::OnTradeMessage(CTagValueReader& reader, TradeRecord& record)
{
    const bool found = DecodeTradeKey(reader, record);
    DecodeTrade(reader, record);
    return found;
}

bool CVRKTradeImpl::FindTrade(TradeRecord& record)
{
    // 0 stands for no number given, so it is not searched for. When nothing is found the record is
    // left as it was.
    if (record.KORVTradeID == 0)
        return false;
    CScopedLock guard(m_tradeLock);
    const auto it = m_trades.find(std::int32_t{record.KORVTradeID});
    if (it == m_trades.end())
        return false;
    CopyTradeProper(record, it->second);
    return true;
}

void CVRKTradeImpl::StoreTrade(const TradeRecord& record)
{
    CScopedLock guard(m_tradeLock);
    StoreTradeNoLock(record);
}

// The caller has to hold m_tradeLock. A new entry starts as an empty trade and takes only the
// trade proper; for a number already stored, the trade proper is replaced and the rest of the
// entry is left alone.
void CVRKTradeImpl::StoreTradeNoLock(const TradeRecord& record)
{
    auto [it, inserted] = m_trades.try_emplace(std::int32_t{record.KORVTradeID}, MakeEmptyTrade());
    CopyTradeProper(it->second, record);
}

// The counter and the file stay as they are, so numbers already handed out are not given out
// again.
void CVRKTradeImpl::Clear()
{
    CScopedLock guard(m_tradeLock);
    m_trades.clear();
}

// fetch_add returns the value before the addition, hence the + 1: with 57 as the highest number
// loaded the first call gives 58, and two threads calling at once get different numbers.
std::int32_t CVRKTradeImpl::NextSequence() { return m_tradeCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

bool CVRKTradeImpl::WriteTrade(const TradeRecord& record)
{
    if (!IsSlotNumber(record.KORVTradeID)) {
        LogBadSlot(record.KORVTradeID, GetFullPath(), "VRK::KORV::CVRKTradeImpl::WriteTrade", __LINE__);
        return false;
    }
    CTagValueMessage message;
    // Encoded before the lock is taken, so writers wait for each other only during the file write
    // itself.
    EncodeTrade(message, record, true, kTradeMessageCode, true);
    CScopedLock guard(m_writeLock);
    return WriteRecordAt(message, record.KORVTradeID);
}

std::size_t CVRKTradeImpl::TradeCount() const
{
    CScopedLock guard(m_tradeLock);
    return m_trades.size();
}

CVRKTradeImpl::TradeMap CVRKTradeImpl::CopyTrades() const
{
    CScopedLock guard(m_tradeLock);
    return m_trades;
}

// ---- CVRKTrade ----------------------------------------------------------------------

TradeRecord* TradeRecordPool::Allocate()
{
    // m_used starts out equal to kChunk, so the first call makes the first chunk. The new records
    // are not initialised, so the caller has to fill every byte it will read. When the vector
    // grows it moves only the pointers to the chunks, and record addresses stay good.
    if (m_used == kChunk) {
        m_chunks.push_back(std::make_unique_for_overwrite<TradeRecord[]>(kChunk));
        m_used = 0;
    }
    return &m_chunks.back()[m_used++];
}

// Good for one step back after Allocate, before another record is handed out. If that record
// opened a new chunk, m_used falls to 0 and the next Allocate reuses the chunk's first record.
void TradeRecordPool::DropLast()
{
    if (m_used > 0)
        --m_used;
}

// Frees every record, so pointers handed out before are dead afterwards. Setting m_used to kChunk
// makes the next Allocate add a chunk instead of reaching into an empty vector.
void TradeRecordPool::Clear()
{
    m_chunks.clear();
    m_used = kChunk;
}

namespace {

std::string_view KeyText(const char* field, std::size_t size)
{
    // The length is bounded by the field, so a text that fills it to the last byte needs no
    // terminator. Bytes behind a terminator don't count, just as in the strncmp calls of
    // TradeKeyEqual; the set relies on equal keys having equal hashes.
    return std::string_view(field, ::strnlen(field, size));
}

}  // namespace

std::size_t TradeKeyHashOf(const TradeRecord& t)
{
    const std::hash<std::string_view> hash;
    // Multiplying between the steps makes the position of a text count, so an order number and a
    // trade number that change places are mixed differently. Overflow just wraps, as the type is
    // unsigned.
    std::size_t h = hash(KeyText(t.Exchange, sizeof t.Exchange));
    h = h * 1'000'003u ^ hash(KeyText(t.ExchangeOrderID, sizeof t.ExchangeOrderID));
    h = h * 1'000'003u ^ hash(KeyText(t.ExchangeTradeID, sizeof t.ExchangeTradeID));
    return h;
}

bool TradeKeyEqual::operator()(const TradeKeyRef& a, const TradeKeyRef& b) const noexcept
{
    const TradeRecord& x = *a.Trade;
    const TradeRecord& y = *b.Trade;
    // The stored hashes are compared first, so two keys with different hashes are told apart
    // without comparing any text.
    return a.Hash == b.Hash && std::strncmp(x.ExchangeTradeID, y.ExchangeTradeID, sizeof x.ExchangeTradeID) == 0 &&
           std::strncmp(x.ExchangeOrderID, y.ExchangeOrderID, sizeof x.ExchangeOrderID) == 0 &&
           std::strncmp(x.Exchange, y.Exchange, sizeof x.Exchange) == 0;
}

CVRKTrade::CVRKTrade(const IContractLookup* master) : CVRKTradeImpl(master) { m_keys.reserve(kExpectedTradesPerDay); }

// Applies to messages that arrive from now on; trades already filed stay under the owner they were
// given.
void CVRKTrade::SetLoginId(const std::string& loginId)
{
    CScopedLock guard(m_ownerLock);
    m_loginId = loginId;
}

bool CVRKTrade::OnTradeMessage(CTagValueReader& reader, TradeRecord& record)
{
    // Both this result and that of AddTrade are dropped: the method returns true for a repeated
    // trade as well.
    CVRKTradeImpl::OnTradeMessage(reader, record);
    std::string owner;
    {
        // The id is copied and the lock released before AddTrade, which takes the same lock
        // itself.
        CScopedLock guard(m_ownerLock);
        owner = m_loginId;
    }
    AddTrade(owner, record);
    return true;
}

void CVRKTrade::Clear()
{
    CScopedLock guard(m_ownerLock);
    // The pool has to stay along with the keys, because m_keys points into its records.
    m_owners.clear();
}

bool CVRKTrade::AddTrade(const std::string& owner, const TradeRecord& record)
{
    CScopedLock guard(m_ownerLock);
    // The record is placed in the pool before the duplicate test because the key points at it and
    // has to keep pointing at the same address for as long as it is in the set.
    TradeRecord* kept = m_pool.Allocate();
    CopyTradeProper(*kept, record);
    // Pool memory is not initialised, and a record given back by DropLast still holds old data, so
    // the part behind the trade proper is zeroed here.
    std::memset(reinterpret_cast<std::uint8_t*>(kept) + kTradeProperSize, 0, kTradeRecordSize - kTradeProperSize);
    if (!m_keys.insert(TradeKeyRef{TradeKeyHashOf(*kept), kept}).second) {
        // The set took no pointer to this record, so it can go back to the pool.
        m_pool.DropLast();
        return false;
    }
    // When another exchange trade comes with a number the owner already has, it takes over the
    // entry; the earlier record lives on as the holder of its key.
    m_owners[owner][std::int32_t{record.KORVTradeID}] = kept;
    return true;
}

bool CVRKTrade::ModifyTrade(const std::string& owner, std::int32_t tradeId,
                            const std::function<void(TradeRecord&)>& change)
{
    CScopedLock guard(m_ownerLock);
    const auto owned = m_owners.find(owner);
    if (owned == m_owners.end())
        return false;
    const auto it = owned->second.find(tradeId);
    if (it == owned->second.end())
        return false;
    // The stored record holds its key in the key set, so the key fields stay.
    TradeRecord changed = *it->second;
    // Works on a copy, so the stored trade is untouched if change throws. It runs with the lock
    // held, and other users of the store wait until it returns.
    change(changed);
    // The set keeps a hash taken from these three texts. Were they to change in the stored record,
    // the hash would no longer match it and a repeat of the trade would go unrecognised.
    std::memcpy(changed.Exchange, it->second->Exchange, sizeof changed.Exchange);
    std::memcpy(changed.ExchangeOrderID, it->second->ExchangeOrderID, sizeof changed.ExchangeOrderID);
    std::memcpy(changed.ExchangeTradeID, it->second->ExchangeTradeID, sizeof changed.ExchangeTradeID);
    CopyTradeProper(*it->second, changed);
    return true;
}

CVRKTradeImpl::TradeMap CVRKTrade::CopyOwnerTrades(const std::string& owner) const
{
    CScopedLock guard(m_ownerLock);
    TradeMap copy;
    // Uses find because operator[] would add an entry for an unknown owner; such an owner gets an
    // empty map. Records are copied by value, so the caller can use them after the lock is gone.
    const auto it = m_owners.find(owner);
    if (it != m_owners.end()) {
        for (const auto& [number, trade] : it->second)
            copy.emplace(number, *trade);
    }
    return copy;
}

// ---- CVRKPositionTrade --------------------------------------------------------------

void CVRKPositionTrade::SetLoginId(const std::string& loginId)
{
    CScopedLock guard(m_userLock);
    m_loginId = loginId;
}

// As in CVRKTrade, the login id is copied out first because AddTrade takes m_userLock itself.
// There is no test for repeats here: a trade sent again replaces the one under its number.
bool CVRKPositionTrade::OnTradeMessage(CTagValueReader& reader, TradeRecord& record)
{
    CVRKTradeImpl::OnTradeMessage(reader, record);
    std::string user;
    {
        CScopedLock guard(m_userLock);
        user = m_loginId;
    }
    AddTrade(user, record);
    return true;
}

void CVRKPositionTrade::Clear()
{
    CScopedLock guard(m_userLock);
    m_users.clear();
}

void CVRKPositionTrade::AddTrade(const std::string& loginId, const TradeRecord& record)
{
    CScopedLock guard(m_userLock);
    // The user's map is made on first use. The new entry starts as an empty trade, so whatever
    // CopyTradeProper does not fill is still defined.
    auto [it, inserted] = m_users[loginId].try_emplace(std::int32_t{record.KORVTradeID}, MakeEmptyTrade());
    CopyTradeProper(it->second, record);
}

CVRKTradeImpl::TradeMap CVRKPositionTrade::CopyUserTrades(const std::string& loginId) const
{
    CScopedLock guard(m_userLock);
    const auto it = m_users.find(loginId);
    return it == m_users.end() ? TradeMap{} : it->second;
}

}  // namespace VRK::KORV
