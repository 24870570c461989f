#include "net/api_server/api_order_server.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/number_util.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "net/access/access_globals.h"
#include "net/api_server/order_validation.h"
#include "net/api_server/server_framing.h"
#include "net/api_server/server_seams.h"
#include "net/wire/message_codes.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::KORV::MasterRecord;
using VRK::KORV::OrderRecord;
using VRK::Platform::ConnectionId;
using VRK::Platform::HandleResult;

namespace {

constexpr std::uint16_t kCodeLogin = 101;
constexpr std::uint16_t kCodeRefused = 12;
constexpr std::uint16_t kCodeSubscribe = 5000;
constexpr std::uint16_t kCodeSubscriptionsKept = 5007;
constexpr std::uint16_t kCodeMasterRequest = 7000;
constexpr std::uint16_t kCodeMasterEnd = 7002;
constexpr std::uint16_t kCodeOrderList = 8000;
constexpr std::uint16_t kCodeOrderListItem = 8001;
constexpr std::uint16_t kCodeOrderListEnd = 8002;
constexpr std::uint16_t kCodeTradeList = 8110;
constexpr std::uint16_t kCodeTradeListEnd = 8112;
constexpr std::uint16_t kCodeNewOrder = 9000;
constexpr std::uint16_t kCodeModifyOrder = 9002;
constexpr std::uint16_t kCodeCancelOrder = 9003;
constexpr std::uint16_t kCodeStrategyOffer = 9158;
constexpr std::uint8_t kOrderTypeMarket = 1;
constexpr std::uint8_t kOrderTypeLimit = 2;
constexpr std::uint8_t kCancelRequested = 1;
constexpr std::size_t kClientIdChars = 20;
constexpr std::size_t kKeyChars = 48;
constexpr const char* kOrderErrorCaption = "API Order Error";
constexpr const char* kOrderErrorPrefix = "API Order Error - ";

void Log(const std::string& text, int line) { AccessLog(text.c_str(), 0, "CaServer", line); }

template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string FieldText(const char* field, std::size_t max) { return std::string(field, ::strnlen(field, max)); }

}  // namespace

CaServer::CaServer(ApiServerSettings settings, IServerMasterData& masters, IServerMarketData& market,
                   IApiOrderServices& orders, IServerNotices* notices)
    : m_settings(std::move(settings)),
      m_masters(masters),
      m_market(market),
      m_orders(orders),
      m_notices(notices),
      m_box(notices),
      m_enableOrderPlace(m_settings.EnableOrderPlace),
      m_faults(Log, m_settings.Timeouts.Clock),
      m_refusals(Log, m_settings.Timeouts.Clock)
{
    m_server.SetMaxSendQueue(m_settings.MaxSendQueue);
    if (!m_settings.UpdateFolder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(m_settings.UpdateFolder, error);
        if (error)
            Log("Cannot create " + m_settings.UpdateFolder + ": " + error.message(), __LINE__);
    }
}

CaServer::~CaServer() { m_server.Stop(); }

bool CaServer::Start()
{
    const ServerListenPlace place =
        ServerListenAddress(m_settings.BindAddress, m_settings.OpenToNetwork, "API order server");
    const std::string& address = place.Address;
    m_openToNetwork = place.OpenToNetwork;
    LimitServerKit(m_server, place,
                   {m_settings.MaxConnections, m_settings.MaxConnectionsPerPeer, m_settings.MaxQueuedBytes,
                    m_settings.Timeouts});
    if (!m_server.Start(address, m_settings.Port)) {
        const std::string text = "API Server Start failed on " + address + ":" + std::to_string(m_settings.Port) +
                                 ": " + m_server.GetLastErrorText();
        Log(text, __LINE__);
        m_box.Show("KORVU", "API Server Start failed.\nPlease Check Port may in use.");
        return false;
    }
    Log("API Server Start Success on Port: " + std::to_string(m_server.Port()), __LINE__);
    if (place.OpenToNetwork)
        Log("API Server port " + std::to_string(m_server.Port()) + " is open to the network on " + address, __LINE__);
    return true;
}

HandleResult CaServer::OnAccept(VRK::Platform::CTcpPullServer& server, ConnectionId connection)
{
    SendServerCode(server, connection, MSG_CONNECT_STATUS);
    return HandleResult::Ok;
}

HandleResult CaServer::OnReceive(VRK::Platform::CTcpPullServer& server, ConnectionId connection, int)
{
    CConnectionPullBuffer source(server, connection);
    std::string fault;
    const auto result = FrameServerMessages(
        source, [&](CTagValueReader& reader) { OnMessage(connection, reader); }, fault,
        [&](const std::string& text) {
            Fault(connection, "API client " + std::to_string(connection) + ": " + text, __LINE__);
        });
    if (result == ServerFrameResult::Close) {
        Fault(connection, "API client " + std::to_string(connection) + " closed: " + fault, __LINE__);
        server.Disconnect(connection);
    }
    return HandleResult::Ok;
}

void CaServer::Fault(ConnectionId connection, const std::string& text, int line)
{
    m_faults.Fault(connection, text, line);
}

void CaServer::OnRefuse(VRK::Platform::CTcpPullServer&, const std::string& peer, VRK::Platform::RefuseReason reason)
{
    // Another user's reconnect loop is refused thousands of times a second.
    m_refusals.Fault(static_cast<std::uint64_t>(reason), ServerRefusalText("API order server", peer, reason),
                     __LINE__);
}

void CaServer::OnAcceptPaused(VRK::Platform::CTcpPullServer&, int errorCode)
{
    AccessLog("API order server stops taking connections for a while: the program is out of descriptors or memory",
              errorCode, "CaServer::OnAcceptPaused", __LINE__);
}

HandleResult CaServer::OnClose(VRK::Platform::CTcpPullServer&, ConnectionId connection, VRK::Platform::SocketOperation,
                               int errorCode)
{
    if (const std::string why = ServerCloseReason(errorCode); !why.empty())
        Fault(connection, "API client " + std::to_string(connection) + " closed: " + why, __LINE__);
    m_faults.Closed(connection);
    std::lock_guard guard(m_lock);
    m_loggedIn.erase(connection);
    // The current client's seat is free again once its connection is gone.
    if (m_currentClient == connection)
        m_currentClient = 0;
    return HandleResult::Ok;
}

ConnectionId CaServer::CurrentClient() const
{
    std::lock_guard guard(m_lock);
    return m_currentClient;
}

bool CaServer::OnMessage(ConnectionId connection, CTagValueReader& reader)
{
    const std::uint16_t code = reader.GetCode();
    if (code == kCodeLogin) {
        Login(connection);
        return true;
    }
    if (code == MSG_CONNECT_STATUS || code == MSG_HEARTBEAT)
        return true;
    bool current = false;
    {
        std::lock_guard guard(m_lock);
        current = connection == m_currentClient && m_loggedIn.count(connection) != 0;
    }
    if (!current) {
        Fault(connection,
              "API client " + std::to_string(connection) + " sent code " + std::to_string(code) +
                  " without being the logged-in client: dropped",
              __LINE__);
        return true;
    }
    switch (code) {
    case kCodeSubscribe:
        SubscribeDepth(reader);
        break;
    case kCodeSubscriptionsKept:
        break;
    case kCodeMasterRequest:
        MasterDownload(reader);
        break;
    case kCodeOrderList:
        ListOrders();
        break;
    case kCodeTradeList:
        ListTrades();
        break;
    case kCodeNewOrder:
        if (m_enableOrderPlace)
            ValidateOrder(reader);
        else if (m_notices != nullptr)
            m_notices->PostNotification("Order Error", "API Order Future not Available.");
        break;
    case kCodeModifyOrder:
        ModifyOrder(reader);
        break;
    case kCodeCancelOrder:
        CancelOrder(reader);
        break;
    default:
        reader.SkipValue();
        break;
    }
    return true;
}

void CaServer::Login(ConnectionId connection)
{
    CTagValueMessage reply;
    reply.Add(Tag::MessageCode, kCodeLogin);
    reply.Add(Tag::DateTime, std::int64_t{0});
    for (const std::string& exchange : m_masters.UserExchangeList())
        reply.AddString(Tag::Exchange, CutText(exchange, kKeyChars));
    reply.AddEnd();
    SendServerMessage(m_server, connection, reply);
    bool refused = false;
    {
        std::lock_guard guard(m_lock);
        if (m_currentClient == 0) {
            m_currentClient = connection;
            m_loggedIn.insert(connection);
        } else {
            refused = true;
        }
    }
    // It spoke the protocol: the login deadline is met. Only the client in the seat is served
    // while quiet; one refused the seat is closed once idle.
    m_server.MarkLoggedIn(connection);
    if (!refused) {
        m_server.SetServed(connection, true);
        return;
    }
    CTagValueMessage busy;
    busy.Add(Tag::MessageCode, kCodeRefused);
    busy.Add(Tag::RejectCode, kApiOtherClientCurrent);
    SendServerMessage(m_server, connection, busy);
}

bool CaServer::SendToCurrent(CTagValueMessage& message)
{
    const ConnectionId current = CurrentClient();
    return current != 0 && SendServerMessage(m_server, current, message);
}

bool CaServer::IsUserExchange(std::string_view exchange) const
{
    for (const std::string& own : m_masters.UserExchangeList())
        if (CutText(own, kKeyChars) == exchange)
            return true;
    return false;
}

void CaServer::SubscribeDepth(CTagValueReader& reader)
{
    std::string exchange, security;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::Exchange)
            exchange = ReadClientText(reader, kKeyChars);
        else if (reader.GetTag() == Tag::SecurityID)
            security = ReadClientText(reader, kKeyChars);
    }
    if (exchange.empty() || security.empty())
        return;
    if (!IsUserExchange(exchange)) {
        Fault(CurrentClient(), "API client asked for depth on an exchange the user does not have", __LINE__);
        return;
    }
    if (m_market.BroadcastConnected())
        m_market.AddDepthRequest(MakeContractKey(exchange, security));
}

void CaServer::MasterDownload(CTagValueReader& reader)
{
    std::int32_t clientSequence = 0;
    std::string exchange;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Sequence:
            reader.Get(Tag::Sequence, clientSequence);
            continue;
        case Tag::Exchange:
            exchange = ReadClientText(reader, kKeyChars);
            continue;
        case Tag::GroupEnd:
            break;
        default:
            continue;
        }
        std::int32_t last = 0;
        const bool known = m_masters.LastSequence(exchange, last);
        if (!IsUserExchange(exchange)) {
            Fault(CurrentClient(), "API client asked for the master of an exchange the user does not have", __LINE__);
        } else if (known && clientSequence != last) {
            // The store walks its buckets of 1,000 sequence numbers from the client's one up:
            // records newer than the client's, in sequence order, withdrawn ones left out.
            std::vector<const MasterRecord*> newer;
            m_masters.ForEachSecurity(exchange, [&](const MasterRecord& record) {
                if (record.Sequence > clientSequence && record.Deleted != 1)
                    newer.push_back(&record);
                return true;
            });
            std::stable_sort(newer.begin(), newer.end(),
                             [](const MasterRecord* a, const MasterRecord* b) { return a->Sequence < b->Sequence; });
            CTagValueMessage message;
            for (const MasterRecord* record : newer) {
                message.ResetBody();
                m_masters.EncodeSecurity(message, *record);
                if (!SendToCurrent(message))
                    return;
            }
        }
        clientSequence = 0;
        exchange.clear();
    }
    CTagValueMessage end;
    end.Add(Tag::MessageCode, kCodeMasterEnd);
    SendToCurrent(end);
    m_masters.LogMasterResponseEnd();
}

void CaServer::ListOrders()
{
    OrderTable orders;
    {
        std::lock_guard guard(m_lock);
        orders = m_orderTable;
    }
    CTagValueMessage message;
    for (const auto& [number, order] : orders) {
        message.ResetBody();
        m_codec.EncodeOrder(message, order, nullptr, true, kCodeOrderListItem);
        SendToCurrent(message);
    }
    CTagValueMessage end;
    end.Add(Tag::MessageCode, kCodeOrderListEnd);
    SendToCurrent(end);
}

void CaServer::ListTrades()
{
    TradeTable trades;
    {
        std::lock_guard guard(m_lock);
        trades = m_tradeTable;
    }
    const ConnectionId current = CurrentClient();
    for (const auto& [key, bytes] : trades)
        m_server.Send(current, bytes.data(), static_cast<int>(bytes.size()));
    CTagValueMessage end;
    end.Add(Tag::MessageCode, kCodeTradeListEnd);
    SendToCurrent(end);
}

void CaServer::ModifyOrder(CTagValueReader& reader)
{
    std::uint8_t orderType = 0;
    std::int32_t number = 0, quantity = 0, unused = 0, field20015 = 0;
    double price = 0.0, trigger = 0.0;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::OrderType:
            reader.Get(Tag::OrderType, orderType);
            break;
        case Tag::KORVOrderID:
            reader.Get(Tag::KORVOrderID, number);
            break;
        case Tag::OrderQuantity:
            reader.Get(Tag::OrderQuantity, quantity);
            break;
        case Tag::TradedQuantity:
            reader.Get(Tag::TradedQuantity, unused);
            break;
        case Tag::Field20015:
            reader.Get(Tag::Field20015, field20015);
            break;
        case Tag::Price:
            reader.Get(Tag::Price, price);
            break;
        case Tag::TriggerPrice:
            reader.Get(Tag::TriggerPrice, trigger);
            break;
        default:
            break;
        }
    }
    OrderRecord order;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_orderTable.find(number);
        if (it == m_orderTable.end())
            return;
        OrderRecord& entry = it->second;
        if (!IsUserExchange(FieldText(entry.Exchange, kKeyChars)))
            return;
        entry.OrderType = orderType;
        entry.Price = price;
        entry.Quantity = quantity;
        entry.Field20015 = field20015;
        entry.TriggerPrice = (orderType == kOrderTypeMarket || orderType == kOrderTypeLimit) ? 0.0 : trigger;
        order = entry;
    }
    CTagValueMessage request;
    request.Add(Tag::MessageCode, kCodeModifyOrder);
    request.Add(Tag::KORVOrderID, order.KORVOrderID);
    request.Add(Tag::OrderQuantity, order.Quantity);
    request.Add(Tag::Price, order.Price);
    request.Add(Tag::Field20015, order.Field20015);
    request.Add(Tag::TradedQuantity, order.TradedQuantity);
    request.Add(Tag::OrderType, order.OrderType);
    request.Add(Tag::UserType, order.UserType);
    request.Add(Tag::TriggerPrice, order.TriggerPrice);
    request.Add(Tag::Field104, order.Field104);
    request.Add(Tag::ExchangeTime, order.ExchangeTime);
    CTagValueMessage changed;
    m_codec.EncodeOrder(changed, order, nullptr, true, kCodeModifyOrder);
    m_orders.PluginDataSend(changed);
    m_orders.SendToAccess(request);
}

void CaServer::CancelOrder(CTagValueReader& reader)
{
    std::int32_t number = 0;
    std::string userId;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::KORVOrderID)
            reader.Get(Tag::KORVOrderID, number);
        else if (reader.GetTag() == Tag::UserID)
            userId = ReadClientText(reader, kClientIdChars);
    }
    if (number != 0)
        m_orders.UpdateOrderState(number, userId);
}

void CaServer::ValidateOrder(CTagValueReader& reader)
{
    OrderRecord order = VRK::KORV::MakeEmptyOrder();
    order.Quantity = INT_MIN;  // tells an absent quantity from a sent one
    m_codec.DecodeOrderNumbers(reader, order);
    m_codec.DecodeOrder(reader, order);
    if (order.Quantity == INT_MIN)
        order.Quantity = 1;
    const std::string exchange = FieldText(order.Exchange, kKeyChars);
    const std::string security = FieldText(order.SecurityID, kKeyChars);
    MasterRecord master{};
    if (!m_masters.FindSecurity(exchange, security, master))
        return;  // a contract we do not know is no order
    if (!IsUserExchange(exchange)) {
        Log(kOrderErrorPrefix + std::string("exchange ") + exchange + " is not one of the user's exchanges", __LINE__);
        return;
    }
    ApiOrderCheck check;
    check.UserType = m_orders.UserType();
    check.LoginId = m_orders.LoginId();
    check.ClientId = FieldText(order.ClientID, kClientIdChars);
    check.Exchange = exchange;
    const std::string segment = VRK::Util::TextAfterColonCopy(exchange);
    if (check.UserType == kUserTypeDealer)
        check.ClientEntryExchanges = m_orders.ClientEntryExchanges(check.ClientId);
    if (check.UserType == kUserTypeClient)
        check.ClientExchangePermitted = m_orders.ClientExchangePermitted(segment);
    std::string types;
    if (m_orders.ExchangeOrderTypes(segment, types))
        check.OrderTypes = types;
    check.OrderType = order.OrderType;
    check.Quantity = order.Quantity;
    check.QtyMultiplier = master.QtyMultiplier;
    const std::string error = ValidateApiOrder(check);
    if (!error.empty()) {
        Log(kOrderErrorPrefix + error, __LINE__);
        m_box.Show(kOrderErrorCaption, error);
        return;
    }
    order.Price = VRK::Util::RoundToTick(master.PriceDecimals, order.Price, master.TickSize, false);
    order.TriggerPrice = VRK::Util::RoundToTick(master.PriceDecimals, order.TriggerPrice, master.TickSize, false);
    // The placed order is built afresh: only what the API may set comes from the client.
    OrderRecord placed = VRK::KORV::MakeEmptyOrder();
    CopyText(placed.UserID, CutText(m_orders.LoginId(), kClientIdChars));
    std::memcpy(placed.Exchange, master.Exchange, sizeof placed.Exchange);
    std::memcpy(placed.SecurityID, master.SecurityID, sizeof placed.SecurityID);
    std::memcpy(placed.SecurityType, master.SecurityType, sizeof placed.SecurityType);
    std::memcpy(placed.Symbol, master.Symbol, sizeof placed.Symbol);
    std::memcpy(placed.ExpiryDate, master.ExpiryDate, sizeof placed.ExpiryDate);
    std::memcpy(placed.OptionType, master.OptionType, sizeof placed.OptionType);
    std::memcpy(placed.ScriptID, master.ScriptID, sizeof placed.ScriptID);
    std::memcpy(placed.Field55443, master.Field55443, sizeof placed.Field55443);
    placed.StrikePrice = master.StrikePrice;
    placed.Multiplier = master.Multiplier;
    placed.QtyMultiplier = master.QtyMultiplier;
    placed.TickSize = master.TickSize;
    placed.PriceDecimals = master.PriceDecimals;
    placed.Side = order.Side;
    placed.Quantity = order.Quantity;
    placed.Price = order.Price;
    placed.TriggerPrice = order.TriggerPrice;
    std::memcpy(placed.ClientID, order.ClientID, sizeof placed.ClientID);
    placed.ClientID[kClientIdChars] = 0;
    placed.Field104 = order.Field104;
    placed.OrderType = order.OrderType;
    std::memcpy(placed.ReferenceText, order.ReferenceText, sizeof placed.ReferenceText);
    std::memcpy(placed.StrategyName, order.StrategyName, sizeof placed.StrategyName);
    placed.CancelState = kCancelRequested;
    PlaceOrder(placed);
}

void CaServer::PlaceOrder(OrderRecord& order)
{
    CTagValueMessage message;
    if (order.StrategyName[0] != 0) {
        // A strategy order is offered to the plug-ins first; only one that takes it goes on.
        m_codec.EncodeOrder(message, order, nullptr, true, kCodeStrategyOffer);
        if (m_orders.PluginDataSend(message) == 0)
            return;
        message.ResetBody();
    }
    order.KORVOrderID = m_orders.GetOrderNo();
    m_codec.EncodeOrder(message, order, nullptr, true, kCodeNewOrder);
    m_orders.PluginDataSend(message);
    m_orders.SendToAccess(message);
}

}  // namespace VRK::Net
