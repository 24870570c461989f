#include "net/orders/trade_messages.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "base/code_tables.h"
#include "base/master/master_index.h"
#include "base/master/master_store.h"
#include "base/records/record_tags.h"
#include "base/records/trade_store.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;
using VRK::KORV::TradeRecord;
namespace Tag = VRK::KORV::Tag;

// A number of the field's own width into a field of a packed record.
#define KORVU_READ_INTO(record, field)                        \
    do {                                                      \
        std::remove_cvref_t<decltype(record.field)> value_{}; \
        if (reader.Get(value_))                               \
            record.field = value_;                            \
    } while (0)

namespace {

// The five price fields of a contract that code 8126 may carry.
constexpr std::uint16_t kPriceTags[] = {Tag::UpperBand, Tag::LowerBand, Tag::ClosePrice, Tag::PrevOpenInterest};

constexpr std::size_t kContractNameChars = 64;
constexpr std::int32_t kInstrumentClassEquity = 1;
constexpr char kUnmatchedContractMark = '~';

std::string SelectedServerOf(const SessionHub* net)
{
    return net != nullptr ? net->Login().SelectedServer() : std::string();
}

// The trade proper of a record as its own heap copy, the tail zero.
std::unique_ptr<LogQueueItem> PositionTradeItem(const TradeRecord& trade)
{
    TradeRecord copy = VRK::KORV::MakeEmptyTrade();
    VRK::KORV::CopyTradeProper(copy, trade);
    auto item = std::make_unique<LogQueueItem>();
    item->Kind = LOG_QUEUE_POSITION_TRADE;
    item->Payload = copy;
    return item;
}

std::string TrimmedNumber(double value)
{
    std::ostringstream text;
    text.precision(6);
    text << std::fixed << value;
    std::string s = text.str();
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

}  // namespace

SessionTradeKey MakeSessionTradeKey(const TradeRecord& trade)
{
    return SessionTradeKey{FieldText(trade.SecurityID), FieldText(trade.Exchange), FieldText(trade.ExchangeOrderID),
                           FieldText(trade.ExchangeTradeID), trade.ExchangeTradeTime};
}

void ComputeMergedNet(EodPositionRecord& p)
{
    p.NetQuantity = p.BuyQuantity - p.SellQuantity;
    p.NetAmount = p.SellAmount - p.BuyAmount;
    p.BuyAmountCopy = p.BuyAmount;
    p.SellAmountCopy = p.SellAmount;
    const double divisor = static_cast<double>(p.SellQuantity - p.BuyQuantity) * p.Multiplier;
    p.NetAveragePrice = divisor == 0.0 ? 0.0 : p.NetAmount / divisor;
    p.BuyQuantity = p.SellQuantity = p.ServerNetQuantity = 0;
    p.BuyAmount = p.SellAmount = 0;
    p.BuyAverage = p.SellAverage = p.ServerNetAmount = p.ServerNetAverage = 0;
}

CTradeMessages::CTradeMessages(TradeMessagesContext context) : m_ctx(std::move(context)) {}

// ---- trade path ---------------------------------------------------------------------------

void CTradeMessages::OnTrade(CTagValueReader& reader, bool live)
{
    if (m_ctx.Trades == nullptr)
        return;
    TradeRecord trade = VRK::KORV::MakeEmptyTrade();
    m_ctx.Trades->DecodeTradeKey(reader, trade);
    m_ctx.Trades->DecodeTrade(reader, trade);
    // The contract is linked before the trade is filed, so the stored copy carries the
    // master's strike and expiry too.
    LinkMaster(trade);
    m_ctx.Trades->AddTrade(SelectedServerOf(m_ctx.Net), trade);

    bool fresh = false;
    {
        std::lock_guard guard(m_lock);
        fresh = m_sessionTrades.insert(MakeSessionTradeKey(trade)).second;
    }
    if (fresh && m_ctx.Positions != nullptr)
        m_ctx.Positions->OnTrade(trade, VRK::KORV::kPositionViewLive);
    if (m_ctx.Net != nullptr && m_ctx.Net->LocalTrade() && m_ctx.ManualTrades != nullptr)
        m_ctx.ManualTrades->InsertTradeIfNew(trade);
    if (live && m_ctx.Net != nullptr && !m_ctx.Net->TradeDownloadActive())
        m_ctx.Net->SetNewTradeArrived(true);
}

void CTradeMessages::LinkMaster(TradeRecord& trade) const
{
    if (trade.Master != nullptr || m_ctx.Masters == nullptr)
        return;
    const std::string exchange = FieldText(trade.Exchange);
    VRK::KORV::CVRKMaster* store = m_ctx.Masters->Find(exchange);
    if (store == nullptr || !store->IsOpen())
        return;
    const VRK::KORV::MasterRecord* contract = store->FindSecurityByText(exchange, FieldText(trade.SecurityID));
    if (contract == nullptr)
        return;
    trade.Master = contract;
    if (trade.StrikePrice != contract->StrikePrice)
        trade.StrikePrice = contract->StrikePrice;
    if (std::strncmp(trade.ExpiryDate, contract->ExpiryDate, sizeof trade.ExpiryDate) != 0)
        SetField(trade.ExpiryDate, FieldText(contract->ExpiryDate));
}

void CTradeMessages::ClearSessionTrades()
{
    std::lock_guard guard(m_lock);
    m_sessionTrades.clear();
}

std::size_t CTradeMessages::SessionTradeCount() const
{
    std::lock_guard guard(m_lock);
    return m_sessionTrades.size();
}

// ---- position trades and stored trades -------------------------------------------------------

void CTradeMessages::OnPositionTrade(CTagValueReader& reader)
{
    if (m_ctx.PositionTrades == nullptr)
        return;
    TradeRecord trade = VRK::KORV::MakeEmptyTrade();
    m_ctx.PositionTrades->DecodeTradeKey(reader, trade);
    m_ctx.PositionTrades->DecodeTrade(reader, trade);
    m_ctx.PositionTrades->AddTrade(SelectedServerOf(m_ctx.Net), trade);
    // Before the login reply the main frame learns of each one.
    if (m_ctx.Session != nullptr && !m_ctx.Session->LoggedIn && m_ctx.PushEvent)
        m_ctx.PushEvent(PositionTradeItem(trade));
}

void CTradeMessages::OnTradeClientChange(CTagValueReader& reader)
{
    if (m_ctx.Trades == nullptr)
        return;
    const std::string owner = SelectedServerOf(m_ctx.Net);
    std::int32_t tradeId = 0;
    bool found = false;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::KORVTradeID:
            found = reader.Get(Tag::KORVTradeID, tradeId) && m_ctx.Trades->ModifyTrade(owner, tradeId, [](TradeRecord&) {});
            break;
        case Tag::ClientID: {
            std::string client;
            if (ReadText(reader, client, sizeof(TradeRecord::ClientID) - 1) && found)
                m_ctx.Trades->ModifyTrade(owner, tradeId, [&](TradeRecord& t) { SetField(t.ClientID, client); });
            break;
        }
        default:
            break;  // 20011 and anything else are passed over
        }
    }
}

// ---- contract prices --------------------------------------------------------------------------

void CTradeMessages::OnContractPrices(CTagValueReader& reader)
{
    if (m_ctx.Masters == nullptr)
        return;
    struct Prices {
        double values[4] = {};
        bool present[4] = {};
        std::int64_t stamp = 0;
        bool hasStamp = false;
        std::string exchange, security;
        VRK::KORV::CVRKMaster* store = nullptr;
    } p;

    const auto finishRecord = [&] {
        if (p.store != nullptr) {
            if (const VRK::KORV::MasterRecord* record = p.store->FindSecurityByText(p.exchange, p.security)) {
                // Only what the update carries changes; the rest of the contract stays.
                p.store->ChangeRecord(record, [&](VRK::KORV::MasterRecord& m) {
                    // The record is packed: its prices are assigned by name, never through
                    // a pointer that would claim an alignment they lack.
                    if (p.present[0])
                        m.UpperBand = p.values[0];
                    if (p.present[1])
                        m.LowerBand = p.values[1];
                    if (p.present[2])
                        m.PrevClose = p.values[2];
                    if (p.present[3])
                        m.PrevOpenInterest = p.values[3];
                    if (p.hasStamp)
                        m.UpdateStamp = p.stamp;
                });
            }
        }
        // Each record stands alone: nothing of one contract's update reaches the next.
        p = Prices{};
    };

    bool open = false;
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        open = true;
        switch (tag) {
        case Tag::UpdateStamp:
            p.hasStamp = reader.Get(Tag::UpdateStamp, p.stamp);
            break;
        case Tag::Exchange:
            if (ReadText(reader, p.exchange, VRK::KORV::kMasterKeyTextWidth))
                p.store = m_ctx.Masters->Find(p.exchange);
            break;
        case Tag::SecurityID:
            ReadText(reader, p.security, VRK::KORV::kMasterKeyTextWidth);
            break;
        case Tag::GroupEnd:
            finishRecord();
            open = false;
            break;
        default:
            for (int i = 0; i < 4; ++i)
                if (tag == kPriceTags[i])
                    p.present[i] = reader.Get(p.values[i]);
            break;
        }
    }
    if (open)
        finishRecord();
}

// ---- trade history ----------------------------------------------------------------------------

void CTradeMessages::OnTradeHistoryItem(CTagValueReader& reader)
{
    TradeRecord trade = VRK::KORV::MakeEmptyTrade();
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Side:
            KORVU_READ_INTO(trade, Side);
            break;
        case Tag::OrderType:
            KORVU_READ_INTO(trade, OrderType);
            break;
        case Tag::OpenClose:
            KORVU_READ_INTO(trade, OpenClose);
            break;
        case Tag::KORVTradeID:
            KORVU_READ_INTO(trade, KORVTradeID);
            break;
        case Tag::KORVOrderID:
            KORVU_READ_INTO(trade, KORVOrderID);
            break;
        case Tag::OrderID:
            KORVU_READ_INTO(trade, OrderID);
            break;
        case Tag::PendingQuantity:
            KORVU_READ_INTO(trade, PendingQuantity);
            break;
        case Tag::TradedQuantity:
            KORVU_READ_INTO(trade, Quantity);
            break;
        case Tag::Field20068:
            KORVU_READ_INTO(trade, Field20068);
            break;
        case Tag::ProductType:
            KORVU_READ_INTO(trade, ProductType);
            break;
        case Tag::Price:
            KORVU_READ_INTO(trade, Price);
            break;
        case Tag::StrikePrice:
            KORVU_READ_INTO(trade, StrikePrice);
            break;
        case Tag::Multiplier:
            KORVU_READ_INTO(trade, Multiplier);
            break;
        case Tag::OrderTime:
            KORVU_READ_INTO(trade, OrderTime);
            break;
        case Tag::ExchangeOrderTime:
            KORVU_READ_INTO(trade, ExchangeOrderTime);
            break;
        case Tag::ExchangeTradeTime:
            KORVU_READ_INTO(trade, ExchangeTradeTime);
            break;
        case Tag::UserID:
            ReadTextField(reader, trade.UserID);
            break;
        case Tag::Exchange:
            ReadTextField(reader, trade.Exchange);
            break;
        case Tag::CTCLID:
            ReadTextField(reader, trade.CTCLID);
            break;
        case Tag::ManagerID:
            ReadTextField(reader, trade.ManagerID);
            break;
        case Tag::ExchangeOrderID:
            ReadTextField(reader, trade.ExchangeOrderID);
            break;
        case Tag::ExchangeTradeID:
            ReadTextField(reader, trade.ExchangeTradeID);
            break;
        case Tag::ClientID:
            ReadTextField(reader, trade.ClientID);
            break;
        case Tag::Symbol:
            ReadTextField(reader, trade.Symbol);
            break;
        case Tag::SecurityID:
            ReadTextField(reader, trade.SecurityID);
            break;
        case Tag::SecurityType:
            ReadTextField(reader, trade.SecurityType);
            break;
        case Tag::OptionType:
            ReadTextField(reader, trade.OptionType);
            break;
        case Tag::ReferenceText:
            ReadTextField(reader, trade.ReferenceText);
            break;
        case Tag::MemberID:
            ReadTextField(reader, trade.MemberID);
            break;
        case Tag::ExpiryDate:
            ReadTextField(reader, trade.ExpiryDate);
            break;
        case Tag::Field55328:
            ReadTextField(reader, trade.Field55328);
            break;
        case Tag::OrderTimeText: {
            std::int64_t time = trade.OrderTime;
            VRK::KORV::ReadTimeText(reader, time);
            trade.OrderTime = time;
            break;
        }
        case Tag::ExchangeOrderTimeText: {
            std::int64_t time = trade.ExchangeOrderTime;
            VRK::KORV::ReadTimeText(reader, time);
            trade.ExchangeOrderTime = time;
            break;
        }
        case Tag::ExchangeTradeTimeText: {
            std::int64_t time = trade.ExchangeTradeTime;
            VRK::KORV::ReadTimeText(reader, time);
            trade.ExchangeTradeTime = time;
            break;
        }
        case Tag::MessageText: {
            std::string unused;
            ReadText(reader, unused);
            break;
        }
        default:
            break;
        }
    }
    if (m_ctx.ManualTrades == nullptr)
        return;
    m_ctx.ManualTrades->ReconcileWithMaster(trade);
    m_ctx.ManualTrades->InsertTradeIfNew(trade);
}

// ---- end-of-day positions ---------------------------------------------------------------------

void CTradeMessages::OnEodPositionsStart(CTagValueReader& reader)
{
    while (reader.NextTag()) {
    }
    {
        std::lock_guard guard(m_lock);
        m_eodPositions.clear();
    }
    if (m_ctx.PositionMessages != nullptr)
        m_ctx.PositionMessages->RecalcTotals();
    std::lock_guard guard(m_lock);
    m_eodPositionsOn = true;
}

std::string CTradeMessages::ContractName(const EodPositionRecord& p) const
{
    std::string name;
    if (m_ctx.ContractName) {
        name = m_ctx.ContractName(p);
    } else {
        name = FieldText(p.Symbol);
        if (p.ExpiryDate[0] != 0)
            name += " " + FieldText(p.ExpiryDate);
        if (p.OptionType[0] != 0)
            name += " " + FieldText(p.OptionType) + " " + TrimmedNumber(p.StrikePrice);
    }
    if (name.size() > kContractNameChars)
        name.resize(kContractNameChars);
    return name;
}

void CTradeMessages::MatchEodContract(EodPositionRecord& p) const
{
    if (p.SecurityID[0] == kUnmatchedContractMark)
        return;
    const std::string name = ContractName(p);
    const VRK::KORV::MasterRecord* contract = nullptr;
    if (m_ctx.Masters != nullptr) {
        VRK::KORV::CVRKMaster* store = m_ctx.Masters->Find(FieldText(p.Exchange));
        if (store != nullptr && !store->IsLoading())
            contract = store->Indexes().FindName(name);
    }
    if (contract == nullptr) {
        // Marked, so the contract is not looked for again.
        const std::string rest = name.empty() ? FieldText(p.SecurityID) : name;
        SetField(p.SecurityID, std::string(1, kUnmatchedContractMark) + rest);
        return;
    }
    p.Master = contract;
    if (std::strncmp(p.SecurityID, contract->SecurityID, sizeof p.SecurityID) != 0)
        SetField(p.SecurityID, FieldText(contract->SecurityID));
    if (p.StrikePrice != contract->StrikePrice)
        p.StrikePrice = contract->StrikePrice;
    if (std::strncmp(p.ExpiryDate, contract->ExpiryDate, sizeof p.ExpiryDate) != 0)
        SetField(p.ExpiryDate, FieldText(contract->ExpiryDate));
    if (std::strncmp(p.OptionType, contract->OptionType, sizeof p.OptionType) != 0)
        SetField(p.OptionType, FieldText(contract->OptionType));
    SetField(p.SecondSymbol, FieldText(contract->SecondSymbol));
}

void CTradeMessages::OnEodPosition(CTagValueReader& reader)
{
    EodPositionRecord p;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ServerRecordNumber:
            ReadValue(reader, p.RecordNumber);
            break;
        case Tag::Deleted:
            ReadValue(reader, p.Deleted);
            break;
        case Tag::Exchange:
            ReadTextField(reader, p.Exchange);
            break;
        case Tag::SecurityID:
            ReadTextField(reader, p.SecurityID);
            break;
        case Tag::SecurityType:
            ReadTextField(reader, p.InstrumentType);
            break;
        case Tag::Symbol:
            ReadTextField(reader, p.Symbol);
            break;
        case Tag::ExpiryDate:
            ReadTextField(reader, p.ExpiryDate);
            break;
        case Tag::OptionType:
            ReadTextField(reader, p.OptionType);
            break;
        case Tag::StrikePrice:
            ReadValue(reader, p.StrikePrice);
            break;
        case Tag::PriceDecimals:
            ReadValue(reader, p.PriceDecimals);
            break;
        case Tag::UserID:
            ReadTextField(reader, p.UserID);
            if (p.UserID[0] == 0)
                std::memcpy(p.UserID, p.ClientID, sizeof p.UserID);
            break;
        case Tag::ClientID:
            ReadTextField(reader, p.ClientID);
            break;
        case Tag::ManagerID:
            ReadTextField(reader, p.ManagerID);
            break;
        case Tag::MemberID:
            ReadTextField(reader, p.MemberID);
            break;
        case Tag::ReferenceText:
            ReadTextField(reader, p.ReferenceText);
            break;
        case Tag::StrategyName:
            ReadTextField(reader, p.StrategyName);
            break;
        case Tag::PluginID:
            ReadTextField(reader, p.PluginID);
            break;
        case Tag::BuyQuantity:
            ReadValue(reader, p.BuyQuantity);
            break;
        case Tag::SellQuantity:
            ReadValue(reader, p.SellQuantity);
            break;
        case Tag::NetQuantity:
            ReadValue(reader, p.ServerNetQuantity);
            break;
        case Tag::Multiplier:
            ReadValue(reader, p.Multiplier);
            break;
        case Tag::BuyAmount:
            ReadValue(reader, p.BuyAmount);
            break;
        case Tag::SellAmount:
            ReadValue(reader, p.SellAmount);
            break;
        case Tag::BuyAverage:
            ReadValue(reader, p.BuyAverage);
            break;
        case Tag::SellAverage:
            ReadValue(reader, p.SellAverage);
            break;
        case Tag::NetAmount:
            ReadValue(reader, p.ServerNetAmount);
            break;
        case Tag::NetAverage:
            ReadValue(reader, p.ServerNetAverage);
            break;
        case Tag::DateTime:
            ReadValue(reader, p.Time);
            break;
        case Tag::ProductType:
            ReadValue(reader, p.ProductType);
            break;
        case Tag::OpenClose:
            ReadValue(reader, p.OpenClose);
            break;
        default:
            break;
        }
    }
    MatchEodContract(p);
    if (m_ctx.Net != nullptr && m_ctx.Net->MergeExpiry())
        ComputeMergedNet(p);
    const std::string type = FieldText(p.InstrumentType);
    p.InstrumentClass = type == "EQUITY" ? kInstrumentClassEquity : VRK::Base::InstrumentClassFromText(type);

    {
        std::lock_guard guard(m_lock);
        if (m_eodPositionsOn) {
            m_eodPositions[p.RecordNumber] = p;
            return;
        }
    }
    if (m_ctx.PositionMessages != nullptr)
        m_ctx.PositionMessages->OnEOD(p, true);
}

std::map<std::int32_t, EodPositionRecord> CTradeMessages::EodPositions() const
{
    std::lock_guard guard(m_lock);
    return m_eodPositions;
}

std::vector<EodPositionRecord> CTradeMessages::TakeEodPositions()
{
    std::lock_guard guard(m_lock);
    std::vector<EodPositionRecord> positions;
    positions.reserve(m_eodPositions.size());
    for (auto& [number, position] : m_eodPositions)
        positions.push_back(position);
    m_eodPositions.clear();
    m_eodPositionsOn = false;
    return positions;
}

bool CTradeMessages::EodPositionsOn() const
{
    std::lock_guard guard(m_lock);
    return m_eodPositionsOn;
}

// ---- use balance ------------------------------------------------------------------------------

void CTradeMessages::OnUseBalance(CTagValueReader& reader)
{
    double value = 0;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::UseBalance)
            reader.Get(Tag::UseBalance, value);
    if (m_ctx.Net != nullptr)
        m_ctx.Net->AddUseBalance(value);
}

// ---- rows -------------------------------------------------------------------------------------

void CTradeMessages::Register(CAccessDispatch& dispatch)
{
    dispatch.GetServices().LiveTrade = [this](CTagValueReader& reader) { OnTrade(reader, true); };
    dispatch.Register(MSG_TRADE_DOWNLOAD_RECORD, "trade download record",
                      [this](CTagValueReader& reader) { OnTrade(reader, false); });
    dispatch.Register(MSG_POSITION_TRADE, "position trade", [this](CTagValueReader& r) { OnPositionTrade(r); });
    dispatch.Register(MSG_TRADE_CLIENT_CHANGE, "trade client change",
                      [this](CTagValueReader& r) { OnTradeClientChange(r); });
    dispatch.Register(MSG_CONTRACT_PRICES, "contract prices", [this](CTagValueReader& r) { OnContractPrices(r); });
    dispatch.Register(MSG_EOD_POSITIONS_START, "end-of-day positions start",
                      [this](CTagValueReader& r) { OnEodPositionsStart(r); });
    dispatch.Register(MSG_EOD_POSITION, "end-of-day position", [this](CTagValueReader& r) { OnEodPosition(r); });
    dispatch.Register(MSG_TRADE_HISTORY_ITEM, "trade history item", [this](CTagValueReader& r) {
        // Only while the log-in waits for the trade history and local trades are kept.
        if (m_ctx.Net != nullptr && m_ctx.Net->TradeHistoryWait() && m_ctx.Net->LocalTrade())
            OnTradeHistoryItem(r);
    });
    dispatch.Register(MSG_USE_BALANCE, "use balance", [this](CTagValueReader& r) {
        if (m_ctx.Net != nullptr && m_ctx.Net->UseBalanceRequested())
            OnUseBalance(r);
    });
    dispatch.RegisterIgnored({9103, 9154});
    if (IPositionMessages* positions = m_ctx.PositionMessages) {
        dispatch.Register(MSG_SERVER_POSITIONS, "server positions",
                          [positions](CTagValueReader& r) { positions->ApplyServerPositions(r); });
        dispatch.Register(MSG_POSITION_HISTORY, "position history",
                          [positions](CTagValueReader& r) { positions->ApplyPositionHistory(r); });
    }
}

}  // namespace VRK::Net
