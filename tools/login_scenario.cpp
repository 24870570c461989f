/*
 * Plays the server's side of a terminal's log-in and of the downloads that follow it, for a
 * generated market. The constructor encodes the master, symbol, volatility and underlying records
 * once; trades, positions and closing prices are encoded on demand. OnPacket passes a request to
 * the broker desk or to Answer, while OnPacketSlices serves master requests straight from shared
 * buffers. Settings that can change while the server runs, such as drops, cuts and log-in ids,
 * share m_lock; the encoded records stay as the constructor left them and are read without it.
 */
#include "tools/login_scenario.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/master/master_store.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/symbol_info_store.h"
#include "base/records/trade_store.h"
#include "base/records/underlying_master_store.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/wire/message_codes.h"
#include "tools/demo_market.h"

namespace VRK::Loopback {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

// Codes the scenario answers (the client's catalogue names them too).
constexpr std::uint16_t kNotImplemented = 17;
constexpr std::uint16_t kPreLogin = 143, kPreLoginReply = 144;
constexpr std::uint16_t kPasswordReset = 395, kPasswordResetReply = 397;
constexpr std::uint16_t kLogin = 210, kLoginReply = 211;
constexpr std::uint16_t kLogout = VRK::Net::MSG_LOGOUT_REPLY;  // the request and its answer share the code
constexpr std::uint16_t kPermissions = 276, kPermissionsReply = 277;
constexpr std::uint16_t kGatewayStates = VRK::Net::MSG_GATEWAY_STATUS;
constexpr std::int32_t kGatewayOpen = 4;
constexpr std::uint16_t kSystemTime = 375, kSystemTimeReply = 376;
// Downloads of this shape use three codes: the request, the record and a closing reply without
// data. Two holidays asked for with 60079 come back as 60080, 60080, 60081.
constexpr std::uint16_t kHolidays = 60079, kHolidayRecord = 60080, kHolidaysReply = 60081;
constexpr std::uint16_t kMasterTime = 60047, kMasterTimeRecord = 60046, kMasterTimeReply = 60048;
constexpr std::uint16_t kSymbolTime = 60074, kSymbolTimeRecord = 60073, kSymbolTimeReply = 60075;
constexpr std::uint16_t kClosingPrices = 60069, kClosingPricesReply = 60071;
constexpr std::uint16_t kVolatilityTime = 60092, kVolatilityTimeRecord = 60091, kVolatilityTimeReply = 60093;
constexpr std::uint16_t kUnderlyingTime = 60115, kUnderlyingTimeReply = 60116;
constexpr std::uint16_t kUnderlyingRequest = 60112;
constexpr std::uint16_t kTradeDownload = 8110, kTradeRecord = 8111, kTradeDownloadReply = 8112;
constexpr std::uint16_t kLiveTrade = 9101;
constexpr std::uint16_t kServerPosition = VRK::Net::MSG_SERVER_POSITIONS;
constexpr std::uint16_t kEodStart = VRK::Net::MSG_EOD_POSITIONS_START;
constexpr std::uint16_t kEodPosition = VRK::Net::MSG_EOD_POSITION;
constexpr std::uint16_t kEodEnd = VRK::Net::MSG_NETPOSITION_RECALC;
constexpr std::int32_t kPositionProductType = 3;
constexpr std::uint8_t kPositionDecimals = 2;
constexpr std::uint16_t kErrorReports = 505, kErrorReportRow = 506, kErrorReportsReply = 507;
constexpr std::uint16_t kSlicing = 446, kSlicingReply = 448;
constexpr std::uint16_t kPluginList = 9213, kPluginListReply = 9214;
constexpr std::uint16_t kPluginUpdate = 9225, kPluginFile = 6003, kPluginUpdateReply = 9226;
// A chunk's length is passed as a 16-bit number, so this must stay at or below 65535.
constexpr std::size_t kPluginChunk = 16'000;
constexpr std::uint16_t kMasterFull = 7000, kMasterFullStep = 7002;
// The constructor writes the update record's code over the one EncodeSecurity gave the record.
// Records of a full download keep the encoder's code, so no constant stands for it here.
constexpr std::uint16_t kMasterUpdate = 8127, kMasterUpdateRecord = 8128, kMasterUpdateStep = 8129;
constexpr std::uint16_t kSymbolInfoRequest = 372, kSymbolInfoStep = 374;
constexpr std::uint16_t kVolatilityRequest = 60088, kVolatilityStep = 60090;

constexpr std::uint16_t kCodeOffset = 13;  // the message code's value in a plain packet

// Finish has to come before the data and size are read. The result is a copy, so the caller can
// reset the same message and encode the next record into it without touching packets made earlier.
Packet Bytes(CTagValueMessage& message)
{
    message.Finish();
    return Packet(message.GetData(), message.GetData() + message.GetSize());
}

// The terminal id of the exchange's gateway, numbered from 1 in segment order.
std::string GatewayTerminalId(std::int32_t number) { return "CTCL" + std::to_string(number); }

Packet CodeOnly(std::uint16_t code)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    return Bytes(message);
}

// Fills a fixed text field and keeps it terminated: at most N - 1 bytes are copied over a zeroed
// field. In a field of 8, a text of 10 characters keeps its first 7. Zeroing first also removes
// what a longer earlier text would leave behind.
template <std::size_t N>
void Put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Ends one batch of a download. The done flag is 1 when nothing is left for the exchange and 0
// when the client has to ask again from its last sequence.
Packet Step(std::uint16_t code, const std::string& exchange, bool done)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    message.Add(Tag::DownloadDone, static_cast<std::uint8_t>(done ? 1 : 0));
    message.AddStdString(Tag::Exchange, exchange);
    return Bytes(message);
}

// A text field of a plain request (empty when it is absent).
std::string TextOf(const Packet& bytes, std::uint16_t tag)
{
    std::string text;
    CTagValueReader reader(bytes.data(), bytes.size());
    // A packet that cannot be framed gives the same empty text as one without the tag, so callers
    // cannot tell the two apart.
    if (!reader.Frame())
        return text;
    // The loop runs to the end of the packet, so a tag that occurs more than once is read each
    // time.
    while (reader.NextTag())
        if (reader.GetTag() == tag)
            reader.GetStdString(text);
    return text;
}

// The request's exchange and last sequence.
void ReadRequest(const Packet& bytes, std::string& exchange, std::int32_t& sequence)
{
    // Both outputs keep the caller's values when their tags are absent or the packet cannot be
    // framed. The callers start with an empty exchange and sequence 0, which reads as a request
    // from the first record.
    CTagValueReader reader(bytes.data(), bytes.size());
    if (!reader.Frame())
        return;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::Exchange)
            reader.GetStdString(exchange);
        else if (reader.GetTag() == Tag::Sequence)
            reader.Get(Tag::Sequence, sequence);
    }
}

// Contract i of the generated market, as its master record names it: every record the
// scenario sends about the contract (the master, trades, positions) takes its names from
// here, so they never disagree. With equity series an equity carries its master number as
// its series in the expiry field. With a clock for the futures' expiries, a future carries
// its expiry there: the monthly expiry (i - 1) / 50 months ahead, so a symbol's futures,
// 50 numbers apart, differ by it.
struct ScenarioContract {
    std::string SecurityID, Symbol, ScriptID, SecurityType, Series;
    std::int64_t ExpiryClose = 0;
};

// Numbers divisible by 3 are stock futures, the others equities. Contract 1 is the equity SYM2-1,
// contract 50 the equity SYM1-50. With a clock, contract 3 is the future SYM4-3 at month (3 - 1) /
// 50 = 0, and contract 153 is SYM4-153 at month 152 / 50 = 3. A clock of 0 means that futures get
// no expiry.
ScenarioContract ContractOf(int i, bool equitySeries = false, std::int64_t futureClock = 0)
{
    const std::string symbol = "SYM" + std::to_string(1 + i % 50);
    const bool equity = i % 3 != 0;
    ScenarioContract contract{std::to_string(i), symbol, symbol + "-" + std::to_string(i), equity ? "EQ" : "FUTSTK",
                              equitySeries && equity ? std::to_string(i) : std::string()};
    if (!equity && futureClock != 0) {
        const DemoExpiry expiry = DemoMonthlyExpiry(futureClock, (i - 1) / 50);
        contract.Series = expiry.Text;
        contract.ExpiryClose = expiry.Close;
    }
    return contract;
}

// The exchange's session, in which the day's trades fall: 09:15 to 15:30.
constexpr std::int64_t kSessionOpenSeconds = (9 * 60 + 15) * 60;
// 375 minutes. The open is 33300 seconds after midnight, so the close falls at 33300 + 22500 =
// 55800, which is 15:30.
constexpr std::int64_t kSessionMinutes = 6 * 60 + 15;
// Carried positions stand at the previous day's close.
constexpr std::int64_t kSessionCloseSeconds = kSessionOpenSeconds + kSessionMinutes * 60;

// Midnight of the clock's local date, counted as the exchange's times are (the wall clock
// written as UTC seconds).
std::int64_t WallClockDay(std::int64_t clock)
{
    // The local year, month and day are turned back into seconds as if they were UTC, so a local
    // date of 2 January 1970 gives 86400 in any time zone. If the local conversion fails, the
    // clock is rounded down to a UTC midnight instead.
    std::tm fields{};
    if (!VRK::Util::LocalTime64(clock, fields))
        return clock / VRK::Util::kSecondsPerDay * VRK::Util::kSecondsPerDay;
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    return VRK::Util::MakeTime64Utc(fields);
}

// The quantities and amounts of a position, in the tags 431 and 9108 share.
void AddPositionFigures(CTagValueMessage& message, const ScenarioPosition& p, std::int64_t time)
{
    // Amounts are quantity times price, and the net amount is sales less purchases. Buying 50 at
    // 110 gives a net of 50, a net amount of -5500 and a net average of -5500 / -50 = 110. Selling
    // 40 at 113.5 gives -40, 4540 and 4540 / 40 = 113.5, so the average is positive on both sides.
    // A flat position gets 0 to avoid dividing by zero.
    const double buyAmount = p.BuyQty * p.BuyPrice, sellAmount = p.SellQty * p.SellPrice;
    const std::int32_t net = p.BuyQty - p.SellQty;
    message.Add(Tag::ServerRecordNumber, p.RecordNo);
    message.Add(Tag::Deleted, static_cast<std::uint8_t>(p.Deleted ? 1 : 0));
    message.Add(Tag::BuyQuantity, p.BuyQty);
    message.Add(Tag::SellQuantity, p.SellQty);
    message.Add(Tag::NetQuantity, net);
    message.Add(Tag::Multiplier, 1.0);
    message.Add(Tag::BuyAmount, buyAmount);
    message.Add(Tag::SellAmount, sellAmount);
    message.Add(Tag::BuyAverage, p.BuyPrice);
    message.Add(Tag::SellAverage, p.SellPrice);
    message.Add(Tag::NetAmount, sellAmount - buyAmount);
    message.Add(Tag::NetAverage, net == 0 ? 0.0 : (sellAmount - buyAmount) / -net);
    message.Add(Tag::DateTime, time);
    message.Add(Tag::ProductType, kPositionProductType);
    message.Add(Tag::OpenClose, std::uint8_t{0});
}

}  // namespace

// Sets flags and nothing else. The records are built in the scenario's constructor, so this has to
// run on the options before they are handed over.
void UseDemoMarket(LoginMarketOptions& options)
{
    options.IndexDerivatives = true;
    options.EquitySeries = true;
    options.FutureExpiries = true;
}

void AddDemoPositions(LoginMarketOptions& options)
{
    // Quoted contracts (security ids within the broadcast server's first hundred), apart
    // from the traded ones (1 to 10); carried ones on "EQ" contracts, whose names match.
    options.ServerPositions = {{.Contract = 12, .RecordNo = 1, .BuyQty = 50, .BuyPrice = 110.0}};
    options.EodPositions = {{.Contract = 13, .RecordNo = 1, .BuyQty = 100, .BuyPrice = 111.0},
                            {.Contract = 14, .RecordNo = 2, .SellQty = 40, .SellPrice = 113.5}};
}

namespace {

// Keeps the order of the options' segments, without their contract counts.
std::vector<std::string> SegmentNames(const LoginMarketOptions& options)
{
    std::vector<std::string> names;
    for (const auto& [segment, count] : options.Segments)
        names.push_back(segment);
    return names;
}

}  // namespace

// Encodes the market once, so that requests need only pick out finished packets. The desk's
// segment names are read from m_options because the parameter has already been moved from;
// m_options must therefore stay declared before m_desk in the class.
CLoginScenario::CLoginScenario(LoginMarketOptions options)
    : m_options(std::move(options)), m_desk(SegmentNames(m_options))
{
    // A clock of 0 in the options means the present time. A fixed clock gives the same trade and
    // position times on each run.
    m_tradeDay = WallClockDay(m_options.TradeDayClock != 0 ? m_options.TradeDayClock
                                                           : static_cast<std::int64_t>(std::time(nullptr)));
    m_broadcastAddress = m_options.BroadcastAddress;
    // ContractOf treats a clock of 0 as no expiries, so the clock is taken from the options or the
    // present time only when futures should carry them. It is read once here, and the master and
    // the trades then name the same expiry even if the program runs past midnight.
    if (m_options.FutureExpiries)
        m_futureClock = m_options.IndexDerivativesClock != 0 ? m_options.IndexDerivativesClock
                                                             : static_cast<std::int64_t>(std::time(nullptr));
    VRK::KORV::CVRKMasterImpl masterEncoder;
    VRK::KORV::CVRKSymbolInfo symbolEncoder;
    VRK::KORV::CVRKOptVolatilityImpl volatilityEncoder;
    VRK::KORV::CVRKUnderLineMasterImpl underlyingEncoder;
    // One message serves for every record built below. It is reset before each encoding, or the
    // fields of the previous record would stay in front of the new ones.
    CTagValueMessage message;
    for (const auto& [segment, count] : m_options.Segments) {
        auto& masters = m_masters[segment];
        masters.reserve(static_cast<std::size_t>(count));
        // Numbers start at 1 and become both record number and sequence, so the record with
        // sequence i sits at index i - 1. MasterSlices relies on this when it takes the client's
        // last sequence as the index of the next record.
        for (int i = 1; i <= count; ++i) {
            const ScenarioContract contract = ContractOf(i, m_options.EquitySeries, m_futureClock);
            VRK::KORV::MasterRecord record{};
            record.RecordNo = i;
            record.Sequence = i;
            Put(record.Exchange, segment);
            Put(record.SecurityID, contract.SecurityID);
            Put(record.SecurityType, contract.SecurityType);
            Put(record.Symbol, contract.Symbol);
            Put(record.ExpiryDate, contract.Series);
            // Only futures built with a clock have a closing time here; equities leave the expiry
            // time and the monthly mark at zero.
            if (contract.ExpiryClose != 0) {
                record.ExpiryTime = contract.ExpiryClose;
                record.MonthlyExpiry = 1;
            }
            Put(record.ScriptID, contract.ScriptID);
            // Every 25th contract names another exchange for its quotes: in NSECM, contracts 25,
            // 50 and 75 are quoted on NSECM_ALT under their own number.
            Put(record.QuoteExchange, i % 25 == 0 ? segment + "_ALT" : segment);
            Put(record.QuoteSecurityID, std::to_string(i));
            record.TickSize = 0.05;
            // The previous close the loopback broadcast server quotes for this contract.
            record.PrevClose = 99.0 + (i - 1) % 1000;
            record.Multiplier = 1;
            record.PriceDecimals = 2;
            record.UpdateStamp = m_options.MasterStamp;
            message.ResetBody();
            masterEncoder.EncodeSecurity(message, record, false);
            masters.push_back(Bytes(message));
        }
        // Runs after the generated contracts because the index contracts take the numbers that
        // follow. With 100 generated contracts the first index contract gets sequence 101.
        if (m_options.IndexDerivatives)
            AddIndexDerivatives(segment, masters);
        // Sequences run from 1 without gaps, as AnswerSequenced needs. Odd records belong to NIFTY
        // and even ones to BANKNIFTY.
        for (int i = 1; i <= m_options.SymbolInfoPerSegment; ++i) {
            VRK::KORV::SymbolInfoRecord record{};
            record.recordNumber = i;
            record.sequence = i;
            Put(record.exchange, segment);
            Put(record.indexName, i % 2 ? "NIFTY" : "BANKNIFTY");
            Put(record.symbol, "SYM" + std::to_string(i));
            Put(record.series, "EQ");
            record.token = i;
            message.ResetBody();
            symbolEncoder.EncodeRecord(message, &record, false);
            m_symbolInfo[segment].push_back(Bytes(message));
        }
        for (int i = 1; i <= m_options.VolatilityPerSegment; ++i) {
            VRK::KORV::OptVolatilityRecord record{};
            record.recordNumber = i;
            record.sequence = i;
            record.time = m_options.MasterStamp;
            Put(record.exchange, segment);
            Put(record.symbol, "SYM" + std::to_string(i));
            // The values differ by record and by position, so a mix-up of either shows: record 1
            // holds 0.1, 0.2, 0.3 and so on, record 2 starts at 0.2.
            for (int v = 0; v < VRK::KORV::kOptVolatilityValues; ++v)
                record.values[v] = 0.1 * (v + i);
            message.ResetBody();
            volatilityEncoder.EncodeRecord(message, &record, false);
            m_volatility[segment].push_back(Bytes(message));
        }
    }
    // The underlyings belong to the first segment alone. Without segments the name falls back to
    // NSECM, as it does for trades and positions.
    const std::string first = m_options.Segments.empty() ? std::string("NSECM") : m_options.Segments.front().first;
    for (int i = 1; i <= m_options.Underlyings; ++i) {
        VRK::KORV::UnderlyingRecord record{};
        record.recordNumber = i;
        record.sequence = i;
        Put(record.exchange, first);
        Put(record.instrumentType, "FUTSTK");
        Put(record.symbol, "SYM" + std::to_string(i));
        Put(record.series, "XX");
        record.stamp = m_options.MasterStamp;
        // The first leg points from the future to the equity with the same symbol in the same
        // segment.
        Put(record.legs[0].exchange, first);
        Put(record.legs[0].instrumentType, "EQ");
        Put(record.legs[0].symbol, "SYM" + std::to_string(i));
        Put(record.legs[0].series, "EQ");
        message.ResetBody();
        underlyingEncoder.EncodeUnderlying(message, record, false);
        m_underlyings.push_back(Bytes(message));
    }    for (const auto& [segment, records] : m_masters) {
        // Joins a segment's records into one run of bytes, so that a range of records can be sent
        // as a single slice.
        MasterBuffers& buffers = m_masterBuffers[segment];
        auto full = std::make_shared<Packet>();
        std::size_t total = 0;
        for (const Packet& record : records)
            total += record.size();
        // The total size is known beforehand, so the buffer is allocated once and does not grow
        // while the records are copied in.
        full->reserve(total);
        buffers.Starts.reserve(records.size() + 1);
        for (const Packet& record : records) {
            // Starts[i] is the offset at which record i begins, and one more entry after the loop
            // marks the end. Records of 200, 210 and 190 bytes give 0, 200, 410, 600. Records i to
            // j - 1 are then Starts[j] - Starts[i] bytes long, with no special case for the last
            // one.
            buffers.Starts.push_back(full->size());
            full->insert(full->end(), record.begin(), record.end());
        }
        buffers.Starts.push_back(full->size());
        // Updates differ from the full download only in the message code. The code has the same
        // width in both, so it is overwritten in place in a copy and the offsets in Starts fit
        // both buffers. This relies on the encoder writing the code as the first value of each
        // record.
        auto updates = std::make_shared<Packet>(*full);
        for (std::size_t i = 0; i + 1 < buffers.Starts.size(); ++i)
            std::memcpy(updates->data() + buffers.Starts[i] + kCodeOffset, &kMasterUpdateRecord,
                        sizeof kMasterUpdateRecord);
        // The files are filled before the buffers are moved into the struct; after the moves, full
        // and updates are null and could not be read.
        buffers.FullFile = std::make_shared<const BufferFile>(*full);
        buffers.UpdatesFile = std::make_shared<const BufferFile>(*updates);
        buffers.Full = std::move(full);
        buffers.Updates = std::move(updates);
    }
}

// Copies the bytes into an anonymous memory file, so that a sender can work from a descriptor. On
// failure fd is -1 and the object still exists; the same bytes remain available in the buffer a
// slice carries beside the descriptor.
CLoginScenario::BufferFile::BufferFile(const Packet& bytes)
{
    fd = ::memfd_create("korvu-loopback-master", MFD_CLOEXEC);
    if (fd < 0)
        return;
    // One call may write less than asked, so the loop goes on from the bytes already written.
    // pwrite takes its position as an argument and leaves the file's own offset at 0.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        // An interrupted call has written nothing and is repeated. Any other error, or a write of
        // 0 bytes, gives the file up, since a partly filled one must not be used.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

// The object owns the descriptor. A slice copies only its number, so the scenario's buffers must
// outlive the slices made from them.
CLoginScenario::BufferFile::~BufferFile()
{
    if (fd >= 0)
        ::close(fd);
}

// Belongs to no session: the caller sends the packet to whichever connections should restart, with
// the text shown as the reason.
Packet MakeRestartRequest(const std::string& text)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, VRK::Net::MSG_RESTART_REQUEST);
    message.AddStdString(Tag::RejectText, text);
    return Bytes(message);
}

// Speaks first with a connect status that has no fields besides its code. The connection number
// makes no difference.
std::vector<Packet> CLoginScenario::OnSessionStart(int) { return {CodeOnly(kCodeConnectStatus)}; }

// Stays in force until it is switched off, unlike a drop or a cut, which is used up by one
// request. It applies to requests that arrive afterwards.
void CLoginScenario::SetNotImplemented(std::uint16_t requestCode, bool on)
{
    std::lock_guard guard(m_lock);
    if (on)
        m_notImplemented.insert(requestCode);
    else
        m_notImplemented.erase(requestCode);
}

// Returns a copy taken under the lock, because a session may be storing a new password at the same
// moment. The text is empty until a reset with the right code has come in.
std::string CLoginScenario::ResetPassword() const
{
    std::lock_guard guard(m_lock);
    return m_resetPassword;
}

// The address is read at each log-in, so a change reaches the log-ins that follow; terminals
// already logged in keep the one they were given.
void CLoginScenario::SetBroadcastAddress(const std::string& address)
{
    std::lock_guard guard(m_lock);
    m_broadcastAddress = address;
}

// Queues a shortened answer for one later request with this code and exchange. Symbol-info,
// volatility and closing-price answers look at the queue; master downloads do not.
void CLoginScenario::CutNextAnswer(std::uint16_t requestCode, const std::string& exchange, int records)
{
    std::lock_guard guard(m_lock);
    m_cuts.push_back({requestCode, exchange, records});
}

// Lowers the record count when a cut is waiting, and returns whether the answer is to be
// completed. With 10 records and a cut at 4, the count becomes 4 and the result false. With 3
// records and the same cut, the count stays 3 but the result is still false, so the closing packet
// is left out.
bool CLoginScenario::TakeCut(std::uint16_t requestCode, const std::string& exchange, int& records)
{
    std::lock_guard guard(m_lock);
    for (auto cut = m_cuts.begin(); cut != m_cuts.end(); ++cut) {
        if (cut->requestCode != requestCode || cut->exchange != exchange)
            continue;
        records = std::min(records, cut->records);
        // The oldest matching cut is used up here. Erasing invalidates the iterator, so the method
        // returns at once and does not go on looping.
        m_cuts.erase(cut);
        return false;
    }
    return true;
}

// Counts the index contracts as well as the generated ones, over all segments.
int CLoginScenario::MasterCount() const
{
    std::size_t count = 0;
    for (const auto& [segment, records] : m_masters)
        count += records.size();
    return static_cast<int>(count);
}

// Appends the demo's index contracts that belong to this segment; for a segment that has none, the
// masters are left as they are. The order in which DemoIndexContracts gives them decides their
// numbers.
void CLoginScenario::AddIndexDerivatives(const std::string& segment, std::vector<Packet>& masters) const
{
    const std::int64_t now =
        m_options.IndexDerivativesClock != 0 ? m_options.IndexDerivativesClock : static_cast<std::int64_t>(std::time(nullptr));
    VRK::KORV::CVRKMasterImpl encoder;
    CTagValueMessage message;
    for (const DemoContract& contract : DemoIndexContracts(now)) {
        if (contract.Exchange != segment)
            continue;
        // Counts on from the records already there, which keeps the sequence equal to the index
        // plus one across both kinds of contract.
        const int number = static_cast<int>(masters.size()) + 1;
        VRK::KORV::MasterRecord record{};
        record.RecordNo = number;
        record.Sequence = number;
        Put(record.Exchange, segment);
        Put(record.SecurityID, contract.SecurityID);
        Put(record.SecurityType, contract.SecurityType);
        Put(record.Symbol, contract.Symbol);
        Put(record.ExpiryDate, contract.ExpiryDate);
        Put(record.OptionType, contract.OptionType);
        record.ExpiryTime = contract.ExpiryTime;
        record.StrikePrice = contract.Strike;
        std::string name = contract.Symbol;
        // The index itself is named by its symbol alone. Its derivatives add expiry and option
        // type, and below also the strike when there is one.
        if (contract.SecurityType != "INDEX") {
            name += " " + contract.ExpiryDate + " " + contract.OptionType;
            record.MonthlyExpiry = 1;
        }
        if (contract.Strike > 0) {
            // The buffer has the size of the record's field, so snprintf cuts an overlong strike
            // to what the field can hold and terminates it. A strike of 19500 reads 19500.00.
            char strike[sizeof record.StrikeText];
            std::snprintf(strike, sizeof strike, "%.2f", contract.Strike);
            Put(record.StrikeText, strike);
            name += " " + std::string(strike);
        }
        Put(record.ScriptID, name);
        Put(record.ScriptName, name);
        Put(record.QuoteExchange, segment);
        Put(record.QuoteSecurityID, contract.SecurityID);
        record.TickSize = 0.05;
        // The close comes from the function that also makes the broadcast server's demo quotes,
        // here at tick 0, so the master does not need a price rule of its own.
        record.PrevClose = DemoIndexQuote(contract, now, 0).Close;
        record.Multiplier = contract.Lot;
        record.QtyMultiplier = contract.Lot;
        record.PriceDecimals = 2;
        record.UpdateStamp = m_options.MasterStamp;
        message.ResetBody();
        encoder.EncodeSecurity(message, record, false);
        masters.push_back(Bytes(message));
    }
}

// Asked once the answer has been made. A log-out closes the line by itself and leaves a waiting
// drop for that code untouched; for other codes the erase both finds the drop and uses it up, so
// the next such request is answered normally.
bool CLoginScenario::CloseAfter(const ReceivedPacket& packet)
{
    const std::uint16_t code = CodeOf(packet);
    std::lock_guard guard(m_lock);
    return code == kLogout || m_drops.erase(code) > 0;
}

// Asking twice for the same code before the request arrives still gives a single drop, because
// CloseAfter removes the code as a whole.
void CLoginScenario::DropOnNext(std::uint16_t requestCode)
{
    std::lock_guard guard(m_lock);
    m_drops.insert(requestCode);
}

// Uses the code the server has already read, if there is one, and otherwise takes it from the
// packet itself. A packet that cannot be framed gives 0, for which Answer has no case and returns
// nothing.
std::uint16_t CLoginScenario::CodeOf(const ReceivedPacket& packet)
{
    if (packet.code != 0)
        return packet.code;
    CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
    return reader.Frame() ? reader.GetCode() : 0;
}

// Builds trade n entirely from its number, so the same n gives the same trade in the download and
// live. Trade 3 is contract 1 + 3 % 10 = 4, a buy of 30 at 103 at 09:18; trade 10 is contract 1, a
// sale of 100 at 110. The minute wraps after 375 trades: trade 374 falls at 15:29 and trade 375 at
// 09:15 again.
VRK::KORV::TradeRecord CLoginScenario::MakeTrade(int n) const
{
    const std::string& user = m_options.LoginId;
    const ScenarioContract contract = ContractOf(1 + n % 10, m_options.EquitySeries, m_futureClock);
    VRK::KORV::TradeRecord trade{};
    Put(trade.UserID, user);
    trade.KORVTradeID = n;
    trade.KORVOrderID = n;
    Put(trade.ExchangeTradeID, "T" + std::to_string(n));
    Put(trade.ExchangeOrderID, "O" + std::to_string(n));
    // n minutes into the session of the market's day.
    trade.ExchangeTradeTime = m_tradeDay + kSessionOpenSeconds + 60 * (n % kSessionMinutes);
    Put(trade.Exchange, m_options.Segments.empty() ? "NSECM" : m_options.Segments.front().first);
    Put(trade.SecurityID, contract.SecurityID);
    Put(trade.SecurityType, contract.SecurityType);
    Put(trade.Symbol, contract.Symbol);
    Put(trade.ExpiryDate, contract.Series);
    Put(trade.ScriptID, contract.ScriptID);
    trade.Quantity = 10 * n;
    trade.Price = 100.0 + n;
    // Buys and sells in turn, so the day's positions are open and the quotes move their M2M.
    trade.Side = n % 2 != 0 ? 1 : 2;
    trade.ProductType = 3;
    Put(trade.ClientID, user);
    trade.Multiplier = 1;
    return trade;
}

// Carries the same record as the download's trade n and differs in the message code. A number up
// to the configured trade count therefore repeats the ids of a downloaded trade.
Packet CLoginScenario::MakeLiveTrade(int n) const
{
    VRK::KORV::CVRKTradeImpl encoder;
    CTagValueMessage message;
    encoder.EncodeTrade(message, MakeTrade(n), false, kLiveTrade, false);
    return Bytes(message);
}

// The contract is named by id, type, symbol and script id. Series and expiry are not part of this
// message, so ContractOf is asked without them.
Packet CLoginScenario::MakeServerPosition(const ScenarioPosition& position) const
{
    const ScenarioContract contract = ContractOf(position.Contract);
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kServerPosition);
    // The server's position is the day's.
    AddPositionFigures(message, position, m_tradeDay + kSessionOpenSeconds);
    message.AddStdString(Tag::Exchange, m_options.Segments.empty() ? "NSECM" : m_options.Segments.front().first);
    message.AddStdString(Tag::SecurityID, contract.SecurityID);
    message.AddStdString(Tag::SecurityType, contract.SecurityType);
    message.AddStdString(Tag::Symbol, contract.Symbol);
    // The client id comes first: an empty user id takes it.
    message.AddStdString(Tag::ClientID, m_options.LoginId);
    message.AddStdString(Tag::UserID, m_options.LoginId);
    // The added X makes a script id that the generated contracts do not have, for a position whose
    // name matches no master.
    message.AddStdString(Tag::ScriptID, position.ForeignScriptId ? contract.ScriptID + "X" : contract.ScriptID);
    message.Add(Tag::ServerValue1, position.RecordNo);
    return Bytes(message);
}

// Shares its figures with the server position but is dated one day before the trade day, at 15:30.
// It names the contract by its parts and sends no script id.
Packet CLoginScenario::MakeEodPosition(const ScenarioPosition& position) const
{
    const ScenarioContract contract = ContractOf(position.Contract);
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kEodPosition);
    // Carried from the close of the day before.
    AddPositionFigures(message, position, m_tradeDay - VRK::Util::kSecondsPerDay + kSessionCloseSeconds);
    message.AddStdString(Tag::Exchange, m_options.Segments.empty() ? "NSECM" : m_options.Segments.front().first);
    message.AddStdString(Tag::SecurityID, contract.SecurityID);
    message.AddStdString(Tag::SecurityType, contract.SecurityType);
    message.AddStdString(Tag::Symbol, contract.Symbol);
    // The market's script ids read symbol-series with the master number as the series, so
    // an "EQ" contract's display name (symbol, "-", series) finds its master by name.
    message.AddStdString(Tag::ExpiryDate, std::to_string(position.Contract));
    message.Add(Tag::StrikePrice, 0.0);
    message.Add(Tag::PriceDecimals, kPositionDecimals);
    message.AddStdString(Tag::ClientID, m_options.LoginId);
    message.AddStdString(Tag::UserID, m_options.LoginId);
    return Bytes(message);
}

// Checks the codes marked as not implemented before anything else, so the mark also covers
// requests the broker desk would handle. What remains goes to the desk if it handles the code and
// to Answer if not.
std::vector<Packet> CLoginScenario::OnPacket(const ReceivedPacket& packet)
{
    const std::uint16_t code = CodeOf(packet);
    {
        std::lock_guard guard(m_lock);
        if (m_notImplemented.count(code) != 0) {
            CTagValueMessage message;
            // The message code appears twice: first the answer's own, 17, then the code of the
            // request it refuses.
            message.Add(Tag::MessageCode, kNotImplemented);
            message.Add(Tag::MessageCode, code);
            return {Bytes(message)};
        }
    }
    // The server sends all the answers in one write.
    std::vector<Packet> answers;
    if (CBrokerDesk::Handles(code)) {
        std::string loginId;
        {
            // The lock covers only the look-up. Answer takes the same lock itself, and holding a
            // plain mutex across that call would block the thread for good. A connection without
            // an accepted log-in passes an empty id to the desk.
            std::lock_guard guard(m_lock);
            const auto found = m_loginIds.find(packet.connection);
            loginId = found != m_loginIds.end() ? found->second : std::string();
        }
        answers = m_desk.Answer(code, packet.bytes, loginId);
    } else {
        answers = Answer(code, packet.bytes, packet.connection);
    }
    return answers;
}

// Builds the answers in the order in which they are sent; many cases depend on a closing packet
// coming last. The message is shared by the cases, so each new packet starts with begin or
// ResetBody.
std::vector<Packet> CLoginScenario::Answer(std::uint16_t code, const Packet& bytes, int connection)
{
    std::vector<Packet> out;
    CTagValueMessage message;
    const auto begin = [&](std::uint16_t reply) {
        message.ResetBody();
        message.Add(Tag::MessageCode, reply);
    };
    // Puts the segments into one record packet, each with its exchange and stamp and closed by an
    // end mark, and follows it with the closing reply. The three stamp requests differ only in
    // their codes.
    const auto timeStamps = [&](std::uint16_t record, std::uint16_t reply) {
        begin(record);
        for (const auto& [segment, count] : m_options.Segments) {
            message.AddStdString(Tag::Exchange, segment);
            message.Add(Tag::DateTime, m_options.MasterStamp);
            message.AddEnd();
        }
        out.push_back(Bytes(message));
        out.push_back(CodeOnly(reply));
    };
    switch (code) {
    // A contact in the request is answered with a one-time-password notice. Without one, the
    // configured question is asked as a second factor, and if there is no question the reply is a
    // bare acceptance.
    case kPreLogin: {
        const std::string contact = TextOf(bytes, Tag::PreLoginText);
        begin(kPreLoginReply);
        message.Add(Tag::Accepted, std::uint8_t{1});
        if (!contact.empty()) {
            message.AddStdString(Tag::MessageText, "OTP sent to " + contact);
        } else if (!m_options.SecondFactorQuestion.empty()) {
            message.Add(Tag::SecondFactorKind, std::uint8_t{1});
            message.AddStdString(Tag::MessageText, m_options.SecondFactorQuestion);
        }
        out.push_back(Bytes(message));
        break;
    }
    // Only a matching code stores the new password, where ResetPassword() reads it. The log-in
    // case does not look at it, so a changed password has no effect on which log-ins are accepted.
    case kPasswordReset: {
        const bool good = TextOf(bytes, Tag::OneTimeCode) == m_options.ResetCode;
        if (good) {
            std::lock_guard guard(m_lock);
            m_resetPassword = TextOf(bytes, Tag::NewPassword);
        }
        begin(kPasswordResetReply);
        message.Add(Tag::Accepted, static_cast<std::uint8_t>(good ? 1 : 0));
        message.Add(Tag::ResetAccepted, static_cast<std::uint8_t>(good ? 1 : 0));
        message.AddStdString(Tag::MessageText, good ? "Password changed" : "Invalid OTP");
        out.push_back(Bytes(message));
        break;
    }
    case kLogin: {
        std::string broadcast;
        {
            // Copied under the lock, since SetBroadcastAddress may be called from another thread
            // while the reply is being built.
            std::lock_guard guard(m_lock);
            broadcast = m_broadcastAddress;
        }
        begin(kLoginReply);
        // An empty RefusePassword switches this check off. Without the first test, a log-in that
        // has no password field would read as empty text, equal the empty setting and be refused.
        const bool refusedPassword =
            !m_options.RefusePassword.empty() && TextOf(bytes, Tag::Password) == m_options.RefusePassword;
        if (m_options.RefuseLogin || refusedPassword) {
            message.Add(Tag::Accepted, std::uint8_t{0});
            message.Add(Tag::RejectCode, std::uint16_t{7});
            message.AddStdString(Tag::MessageText, "Invalid password");
            message.AddStdString(Tag::ServerName, m_options.ServerName);
            out.push_back(Bytes(message));
            break;
        }
        {
            // The session's rights follow the user it logged in as.
            std::lock_guard guard(m_lock);
            // Stored after both refusals have been ruled out, so a refused log-in does not change
            // the connection's user. Permissions and the broker desk follow this id, while trades
            // and positions carry the LoginId of the options.
            m_loginIds[connection] = TextOf(bytes, Tag::UserID);
        }
        message.Add(Tag::Accepted, std::uint8_t{1});
        message.Add(Tag::UserTypeByte, m_options.UserType);
        message.Add(Tag::OrderID, std::int32_t{1000});
        message.Add(Tag::MagicSign, std::int32_t{77});
        message.Add(Tag::ServerStart, m_options.ServerStartStamp);
        message.AddStdString(Tag::DataServerHost, broadcast);
        message.AddStdString(Tag::MessageText, "Login accepted");
        message.AddStdString(Tag::ServerName, m_options.ServerName);
        message.AddStdString(Tag::DisplayText, m_options.LoginId + " on " + m_options.ServerName);
        out.push_back(Bytes(message));
        break;
    }
    // The code is sent back as the answer; CloseAfter then ends the connection for this same code.
    case kLogout:
        out.push_back(CodeOnly(kLogout));
        break;
    case kCodeHeartBeat:
        // The terminal counts a server that stays silent for three of its heart-beat
        // cycles as dead: a logged-in session with nothing to say must still answer.
        out.push_back(CodeOnly(kCodeHeartBeat));
        break;
    // Returns the client's own time unchanged beside the server's, so the client can compare the
    // two. One reading serves as both receive and transmit time, and a request without a time gets
    // 0 back.
    case kSystemTime: {
        std::int64_t sent = 0;
        CTagValueReader reader(bytes.data(), bytes.size());
        if (reader.Frame())
            while (reader.NextTag())
                if (reader.GetTag() == Tag::RequestTime)
                    reader.Get(Tag::RequestTime, sent);
        const std::int64_t now = VRK::Util::GetEpochNanoseconds(true);
        begin(kSystemTimeReply);
        message.Add(Tag::RequestTime, sent);
        message.Add(Tag::ReceiveTime, now);
        message.Add(Tag::TransmitTime, now);
        out.push_back(Bytes(message));
        break;
    }
    case kPermissions: {
        // The rows name the user the session logged in as, whoever that is.
        std::string user = m_options.LoginId;
        {
            std::lock_guard guard(m_lock);
            // Falls back to the configured user when the connection has not logged in or did so
            // without a user id.
            if (const auto found = m_loginIds.find(connection); found != m_loginIds.end() && !found->second.empty())
                user = found->second;
        }
        begin(kPermissionsReply);
        for (const auto& [segment, count] : m_options.Segments) {
            message.AddStdString(Tag::UserID, user);
            message.AddStdString(Tag::Exchange, segment);
            message.Add(Tag::PermissionTradable, std::uint8_t{1});
            message.Add(Tag::PermissionEnabled, std::uint8_t{1});
            message.AddEnd();
        }
        out.push_back(Bytes(message));
        // The exchanges' gateways are open: a record each, as the broker's server reports
        // them once the user's exchanges are known.
        begin(kGatewayStates);
        // Numbers the gateways from 1, and the terminal id is made from the same number: the
        // second segment gets record 2 and CTCL2.
        std::int32_t record = 0;
        for (const auto& [segment, count] : m_options.Segments) {
            message.Add(Tag::ServerRecordNumber, ++record);
            message.Add(Tag::GatewayState, kGatewayOpen);
            message.AddStdString(Tag::UserID, GatewayTerminalId(record));
            message.AddStdString(Tag::Exchange, segment);
            message.AddEnd();
        }
        out.push_back(Bytes(message));
        break;
    }
    case kHolidays:
        for (int i = 0; i < m_options.Holidays; ++i) {
            begin(kHolidayRecord);
            message.AddStdString(Tag::Exchange, m_options.Segments.empty() ? "NSECM" : m_options.Segments[0].first);
            message.Add(Tag::GroupKey, std::int32_t{1});
            // Holidays fall on consecutive days: the first at 1700000000, the second 86400 seconds
            // later. The 64-bit start makes the whole sum 64 bits wide.
            message.Add(Tag::DateTime, std::int64_t{1'700'000'000} + i * 86'400);
            message.AddStdString(Tag::Field55352, "Holiday " + std::to_string(i));
            message.AddStdString(Tag::DayStatus, "Closed");
            out.push_back(Bytes(message));
        }
        out.push_back(CodeOnly(kHolidaysReply));
        break;
    case kMasterTime:
        timeStamps(kMasterTimeRecord, kMasterTimeReply);
        break;
    case kSymbolTime:
        timeStamps(kSymbolTimeRecord, kSymbolTimeReply);
        break;
    case kVolatilityTime:
        timeStamps(kVolatilityTimeRecord, kVolatilityTimeReply);
        break;
    case kClosingPrices:
        AnswerClosingPrices(bytes, out);
        break;
    // One stamp stands for the whole underlying table, so there are no groups per exchange and no
    // separate closing packet.
    case kUnderlyingTime:
        begin(kUnderlyingTimeReply);
        message.Add(Tag::DateTime, m_options.MasterStamp);
        out.push_back(Bytes(message));
        break;
    case kUnderlyingRequest:
        // The whole table goes out whatever the request asks for, and no step packet follows.
        out = m_underlyings;
        break;
    case kMasterFull:
    case kMasterUpdate:
        AnswerMaster(code, bytes, out);
        break;
    case kSymbolInfoRequest:
    case kVolatilityRequest:
        AnswerSequenced(code, bytes, out);
        break;
    // The order matters to the terminal's day: trades, their closing reply, the server's
    // positions, then the carried positions between their start and end codes. With no carried
    // positions, neither the start nor the end code is sent.
    case kTradeDownload: {
        VRK::KORV::CVRKTradeImpl encoder;
        for (int n = 1; n <= m_options.Trades; ++n) {
            message.ResetBody();
            encoder.EncodeTrade(message, MakeTrade(n), false, kTradeRecord, false);
            out.push_back(Bytes(message));
        }
        out.push_back(CodeOnly(kTradeDownloadReply));
        // The day's positions are in: the server's own positions, then the carried ones.
        for (const ScenarioPosition& position : m_options.ServerPositions)
            out.push_back(MakeServerPosition(position));
        if (!m_options.EodPositions.empty()) {
            out.push_back(CodeOnly(kEodStart));
            for (const ScenarioPosition& position : m_options.EodPositions)
                out.push_back(MakeEodPosition(position));
            out.push_back(CodeOnly(kEodEnd));
        }
        break;
    }
    case kSlicing:
        out.push_back(CodeOnly(kSlicingReply));
        break;
    case VRK::Net::MSG_ACCESS_PROPERTY_REQUEST:
        // No access properties on this server; "ADMIN"'s download waits for the end.
        out.push_back(CodeOnly(VRK::Net::MSG_ACCESS_PROPERTY_RESPONSE));
        break;
    case kPluginList:
        AnswerPluginList(out);
        break;
    case kPluginUpdate:
        AnswerPluginUpdate(bytes, out);
        break;
    case kErrorReports:
        for (int n = 1; n <= m_options.ErrorReports; ++n) {
            begin(kErrorReportRow);
            message.Add(Tag::ServerRecordNumber, std::int32_t{n});
            message.AddStdString(Tag::Exchange, m_options.Segments.front().first);
            message.AddStdString(Tag::UserID, m_options.LoginId);
            message.AddStdString(Tag::Field55352, "14-12-2026 09:30:0" + std::to_string(n % 10));
            message.AddStdString(Tag::ImportPath, "/imports/margin_" + std::to_string(n) + ".csv");
            message.AddStdString(Tag::ImportType, "Margin");
            message.AddStdString(Tag::RejectText, "column count, line " + std::to_string(n));
            message.AddStdString(Tag::ReportServerName, m_options.ServerName);
            message.AddStdString(Tag::Status, "Failed");
            message.AddStdString(Tag::Template, "Default");
            message.AddStdString(Tag::DllName, "RMSFileImport");
            out.push_back(Bytes(message));
        }
        out.push_back(CodeOnly(kErrorReportsReply));
        break;
    // Requests without a case get no answer, and the connection stays open.
    default:
        break;
    }
    return out;
}

// Lists the plug-ins in one packet, as name, version and MD5 checksum in turn. No end mark
// separates them, so that order is what tells one file from the next. The checksum covers the
// configured bytes, so a file marked as corrupt in transit will not match it once received.
void CLoginScenario::AnswerPluginList(std::vector<Packet>& out) const
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kPluginListReply);
    for (const auto& file : m_options.PluginFiles) {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(file.Bytes.data(), file.Bytes.size(), sum, &length, EVP_md5(), nullptr);
        message.AddStdString(Tag::DllList, file.Name);
        message.AddStdString(Tag::FileVersion, file.Version);
        message.AddBytes(Tag::FileChecksum, sum, static_cast<std::uint16_t>(length));
    }
    out.push_back(Bytes(message));
}

void CLoginScenario::AnswerPluginUpdate(const Packet& bytes, std::vector<Packet>& out) const
{
    std::string list;
    CTagValueReader reader(bytes.data(), bytes.size());
    if (reader.Frame())
        while (reader.NextTag())
            if (reader.GetTag() == Tag::DllList)
                reader.GetStdString(list);
    CTagValueMessage message;
    for (const auto& file : m_options.PluginFiles) {
        // Commas are put round both the list and the name so that only whole names match: in
        // ",a.dll,ba.dll," the name "a.dll" is found once, as the first entry and not inside
        // "ba.dll".
        const std::string wanted = "," + list + ",";
        if (wanted.find("," + file.Name + ",") == std::string::npos)
            continue;
        // Works on a copy, so flipping the last byte leaves the configured file and its listed
        // checksum as they were.
        std::vector<std::uint8_t> sent = file.Bytes;
        if (file.CorruptInTransit && !sent.empty())
            sent.back() ^= 0xFF;
        // A file of 40000 bytes goes out as 16000, 16000 and 8000. The second condition lets an
        // empty file through once, as a packet that has a name and no data.
        for (std::size_t at = 0; at < sent.size() || at == 0; at += kPluginChunk) {
            const std::size_t length = std::min(kPluginChunk, sent.size() - at);
            message.ResetBody();
            message.Add(Tag::MessageCode, kPluginFile);
            // Only a file's first packet has the name. Later chunks belong to the file named last,
            // so the packets of two files must not be mixed.
            if (at == 0)
                message.AddStdString(Tag::FileName, file.Name);
            if (length > 0)
                message.AddBytes(Tag::Data, sent.data() + at, static_cast<std::uint16_t>(length));
            out.push_back(Bytes(message));
            if (sent.empty())
                break;
        }
    }
    // Sent even when no name in the list matched, so the client learns that the update is over.
    out.push_back(CodeOnly(kPluginUpdateReply));
}

// Answers a master request with two slices: the records, taken from the shared buffer without
// copying, and a step packet that says whether the segment is complete.
std::vector<PacketSlice> CLoginScenario::MasterSlices(std::uint16_t code, const Packet& bytes) const
{
    std::string exchange;
    std::int32_t after = 0;
    ReadRequest(bytes, exchange, after);
    auto packet = [](Packet bytes) {
        // The length is read before the bytes are moved into the shared packet, after which the
        // parameter would be empty.
        const std::size_t length = bytes.size();
        return PacketSlice{std::make_shared<const Packet>(std::move(bytes)), 0, length};
    };
    const auto found = m_masterBuffers.find(exchange);
    // An unknown exchange gets a step marked as done and no records, so the client does not ask
    // for it again and again.
    if (found == m_masterBuffers.end())
        return {packet(Step(code == kMasterUpdate ? kMasterUpdateStep : kMasterFullStep, exchange, true))};
    // Records carry their sequence in order, so the next one is at index `after`.
    const MasterBuffers& buffers = found->second;
    // Starts has one entry more than there are records, the end offset, and so is not empty even
    // for a segment without contracts.
    const std::size_t count = buffers.Starts.size() - 1;
    // Keeps the index within the records: a negative sequence starts at 0, and one beyond the last
    // record gives an empty slice that is marked as done.
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(after, 0)), count);
    // The full request answers every record at once; updates come in batches.
    const std::size_t to =
        code == kMasterFull ? count : std::min(count, from + static_cast<std::size_t>(m_options.MasterBatch));
    const auto& records = code == kMasterUpdate ? buffers.Updates : buffers.Full;
    const auto& file = code == kMasterUpdate ? buffers.UpdatesFile : buffers.FullFile;
    // With 100 records and batches of 40, updates after 0 and after 40 bring 40 records each with
    // the done flag at 0, and the one after 80 brings the last 20 with the flag at 1. Both the
    // buffer and its file descriptor are passed on, and the offset is valid for either.
    return {PacketSlice{records, buffers.Starts[from], buffers.Starts[to] - buffers.Starts[from], file->fd},
            packet(Step(code == kMasterUpdate ? kMasterUpdateStep : kMasterFullStep, exchange, to == count))};
}

// Copies the slices into packets for callers that come through OnPacket. All the records of a
// batch end up joined in one packet, followed by the step.
void CLoginScenario::AnswerMaster(std::uint16_t code, const Packet& bytes, std::vector<Packet>& out) const
{
    for (const PacketSlice& slice : MasterSlices(code, bytes)) {
        const auto begin = slice.buffer->begin() + static_cast<std::ptrdiff_t>(slice.offset);
        out.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(slice.length));
    }
}

// Takes master requests past OnPacket to spare the copies. It therefore has to repeat OnPacket's
// checks: a code the broker desk handles or one marked as not implemented goes the ordinary way.
std::vector<PacketSlice> CLoginScenario::OnPacketSlices(const ReceivedPacket& packet)
{
    const std::uint16_t code = CodeOf(packet);
    bool master = (code == kMasterFull || code == kMasterUpdate) && !CBrokerDesk::Handles(code);
    {
        std::lock_guard guard(m_lock);
        // CloseAfter, asked next, closes the line on it.
        if (m_drops.count(code) != 0)
            return {};
        master = master && m_notImplemented.count(code) == 0;
    }
    return master ? MasterSlices(code, packet.bytes) : IAccessScenario::OnPacketSlices(packet);
}

// Serves symbol info and volatilities, which share one scheme: everything after the client's last
// sequence, then a step marked as done. There are no batches here, so one request is enough unless
// a cut is waiting.
void CLoginScenario::AnswerSequenced(std::uint16_t code, const Packet& bytes, std::vector<Packet>& out)
{
    std::string exchange;
    std::int32_t after = 0;
    ReadRequest(bytes, exchange, after);
    const auto& table = code == kSymbolInfoRequest ? m_symbolInfo : m_volatility;
    const auto found = table.find(exchange);
    // An empty list that outlives the call, so that the reference below has something to refer to
    // when the exchange is unknown.
    static const std::vector<Packet> kNone;
    const std::vector<Packet>& records = found == table.end() ? kNone : found->second;
    // Records carry their sequence in order, so the next one is at index `after`.
    const std::size_t from = std::min(static_cast<std::size_t>(std::max(after, 0)), records.size());
    int count = static_cast<int>(records.size() - from);
    // A cut leaves out the step as well as the remaining records, so the client sees a download
    // that has not ended. Its next request, with the last sequence it received, continues from
    // there: after 4 of 10 records it gets the other 6.
    const bool whole = TakeCut(code, exchange, count);
    for (std::size_t i = from; i < from + static_cast<std::size_t>(count); ++i)
        out.push_back(records[i]);
    if (whole)
        out.push_back(Step(code == kSymbolInfoRequest ? kSymbolInfoStep : kVolatilityStep, exchange, true));
}

// Reads the request's groups first, then answers each exchange for one day. The map sorts the
// exchanges by name, so the answers come in that order and not in the order of the request.
void CLoginScenario::AnswerClosingPrices(const Packet& bytes, std::vector<Packet>& out)
{
    // The newest day the client asked for, per exchange, and the stamp it holds for it.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> days;
    CTagValueReader reader(bytes.data(), bytes.size());
    std::string exchange;
    std::int64_t groupDay = 0, groupHeld = 0;
    if (reader.Frame()) {
        while (reader.NextTag()) {
            if (reader.GetTag() == Tag::Exchange) {
                reader.GetStdString(exchange);
            } else if (reader.GetTag() == Tag::DateTime) {
                reader.Get(Tag::DateTime, groupDay);
            } else if (reader.GetTag() == Tag::FileStamp) {
                reader.Get(Tag::FileStamp, groupHeld);
            } else if (reader.GetTag() == Tag::GroupEnd) {
                // A new entry starts with day 0. Of several groups for one exchange the latest day
                // wins, and for equal days the later group replaces the earlier one together with
                // its stamp.
                auto& newest = days[exchange];
                if (groupDay >= newest.first)
                    newest = {groupDay, groupHeld};
            }
        }
    }
    VRK::KORV::CVRKBhavCopyImpl encoder;
    CTagValueMessage message;
    for (const auto& [segment, asked] : days) {
        const auto [day, held] = asked;
        // A day the client holds whole is not sent again.
        if (held == m_options.ClosingStamp)
            continue;
        // The day starts again with its header record, which carries the day's stamp.
        VRK::KORV::BhavCopyRecord header{};
        // Record number and sequence stay 0 in the header, which sets it apart from the price
        // records, numbered from 1.
        Put(header.exchange, segment);
        header.day = day;
        header.v50018 = m_options.ClosingStamp;
        message.ResetBody();
        encoder.EncodeRecord(message, &header, false);
        out.push_back(Bytes(message));
        int count = m_options.ClosingPricesPerSegment;
        const bool whole = TakeCut(kClosingPrices, segment, count);
        for (int i = 1; i <= count; ++i) {
            VRK::KORV::BhavCopyRecord record{};
            record.recordNumber = i;
            record.sequence = i;
            Put(record.exchange, segment);
            Put(record.instrumentType, "EQ");
            Put(record.symbol, "SYM" + std::to_string(i));
            Put(record.series, "EQ");
            Put(record.securityId, std::to_string(i));
            // The price figure travels in the strike field here: 101 for the first record, 102 for
            // the second.
            record.strikePrice = 100.0 + i;
            record.day = day;
            message.ResetBody();
            encoder.EncodeRecord(message, &record, false);
            out.push_back(Bytes(message));
        }
        // A cut ends the entire answer: later exchanges are not sent and the closing reply is left
        // out, so the download stays open for the client.
        if (!whole)
            return;
    }
    // Also sent when no exchange was asked for or the client already holds each day, so a request
    // that brings no records still ends.
    out.push_back(CodeOnly(kClosingPricesReply));
}

}  // namespace VRK::Loopback
