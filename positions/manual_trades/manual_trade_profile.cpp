#include "positions/manual_trades/manual_trade_profile.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/code_tables.h"
#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/records/bhav_copy_store.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/message_codes.h"
#include "positions/position_notice_sink.h"
#include "positions/position_notices.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kDaySeconds = 86'400;
// Trade times up to this are whole seconds; above it, nanoseconds.
constexpr std::int64_t kLargestSecondsTime = 100'000'000'000;
// The last second whose nanoseconds, with a day to spare, still fit: carried trades are
// stamped just after a range's end, and a range open to the end of time stops here.
constexpr std::int64_t kLatestStampSeconds = std::numeric_limits<std::int64_t>::max() / kNsPerSecond - kDaySeconds;
constexpr std::int32_t kFeatureExternal = 14;
constexpr std::int32_t kFeatureLocal = 15;
constexpr std::int32_t kFeatureCarryForward = 16;
constexpr std::int32_t kFeatureBonusSplit = 17;
constexpr std::uint8_t kSideBuy = 1;
constexpr std::uint8_t kSideSell = 2;
constexpr std::uint8_t kOpenCloseLimit = 12;
constexpr std::uint8_t kDefaultOrderType = 2;
constexpr std::int32_t kUserTypeManager = 2;
constexpr std::int32_t kUserTypeClient = 3;
constexpr std::int32_t kUserTypeBranch = 14;
constexpr double kPriceTolerance = 1e-8;
constexpr std::size_t kNameWidth = 32;
constexpr std::size_t kContractWidth = 48;
constexpr std::size_t kIdWidth = 50;
constexpr std::size_t kActionDateChars = 11;
constexpr const char* kFolder = "Data/Profile/ManualTrade";
constexpr const char* kProcessing = "Processing...";
constexpr const char* kView = "View";

std::int64_t TimeSeconds(std::int64_t time) { return time <= kLargestSecondsTime ? time : time / kNsPerSecond; }
// Seconds beyond what nanoseconds can hold (a damaged record's time) stop at the ends.
std::int64_t TimeNanoseconds(std::int64_t time)
{
    if (time > kLargestSecondsTime)
        return time;
    std::int64_t nanoseconds = 0;
    if (__builtin_mul_overflow(time, kNsPerSecond, &nanoseconds))
        return time < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return nanoseconds;
}
std::int64_t DayOf(std::int64_t tradeTime) { return TimeSeconds(tradeTime) / kDaySeconds * kDaySeconds; }

bool NearlyEqual(double a, double b)
{
    const double d = std::fabs(a - b);
    return d <= kPriceTolerance || d <= std::max(std::fabs(a), std::fabs(b)) * kPriceTolerance;
}

template <std::size_t N>
std::string_view Text(const char (&field)[N])
{
    return FieldText(field, N);
}

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string StrikeText(double strike)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2lf", strike);
    return buffer;
}

// ":" + date (11 characters) + Exchange and Symbol run together.
void SplitActionKey(std::string_view key, std::string& date, std::string& contract)
{
    const auto colon = key.find(':');
    const std::string_view rest = colon == std::string_view::npos ? key : key.substr(colon + 1);
    date = Trim(rest.substr(0, std::min(kActionDateChars, rest.size())));
    contract = Trim(rest.size() > kActionDateChars ? rest.substr(kActionDateChars) : std::string_view{});
}

std::string ExchangeSymbol(const TradeRecord& t) { return std::string(Text(t.Exchange)) + std::string(Text(t.Symbol)); }

std::int64_t DefaultNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CManualTradeProfile::CManualTradeProfile(INetPositionEngine* engine, NowNs now)
    : m_engine(engine), m_now(now ? std::move(now) : NowNs(DefaultNow))
{
    const std::int64_t start = m_now();
    m_earliestTime = start;
    m_purgeHorizon = start - kManualTradePurgeAgeNs;
    SetClock([this] { return m_now() / kNsPerSecond; });
}

CManualTradeProfile::~CManualTradeProfile()
{
    // The auto-import worker is the one thing that runs on its own.
    StopAutoImport();
    Close();
}

void CManualTradeProfile::SetEngine(INetPositionEngine* engine)
{
    std::lock_guard lock(m_mutex);
    m_engine = engine;
}
void CManualTradeProfile::SetNoticeSink(IPositionNoticeSink* sink)
{
    std::lock_guard lock(m_mutex);
    m_notices = sink;
}
void CManualTradeProfile::SetContractLookup(const IContractLookup* lookup)
{
    std::lock_guard lock(m_mutex);
    m_contracts = lookup;
}
void CManualTradeProfile::SetLocalTradeSwitch(LocalTradeSwitch localTrade)
{
    std::lock_guard lock(m_mutex);
    m_localTrade = std::move(localTrade);
}
void CManualTradeProfile::SetDeleteDataView(IDeleteDataView* view)
{
    std::lock_guard lock(m_mutex);
    m_view = view;
}
void CManualTradeProfile::SetTradeListener(IManualTradeListener* listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = listener;
}
void CManualTradeProfile::SetBhavCopyLookup(BhavCopyLookup lookup)
{
    std::lock_guard lock(m_mutex);
    m_bhavCopy = std::move(lookup);
}
void CManualTradeProfile::SetTradeDownloadSession(const VRK::Net::SessionHub* session)
{
    std::lock_guard lock(m_mutex);
    m_tradeDownload = session;
}
void CManualTradeProfile::SetRootFolder(const std::string& root)
{
    std::lock_guard lock(m_mutex);
    m_root = root;
}
void CManualTradeProfile::SetConversionValues(ConversionValues values)
{
    std::lock_guard lock(m_mutex);
    m_conversion = std::move(values);
}

std::int64_t CManualTradeProfile::NowNanoseconds() const { return m_now(); }

// ---------------------------------------------------------------- load, save, backup

bool CManualTradeProfile::Load(const std::string& name)
{
    const bool opened = LoadLocked(name);
    IManualTradeListener* listener = nullptr;
    {
        std::lock_guard lock(m_mutex);
        listener = m_listener;
    }
    if (listener != nullptr)
        listener->OnTradesLoaded();
    return opened;
}

bool CManualTradeProfile::LoadLocked(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_loadStarted = true;
    m_loadName = name;
    if (m_localTrade.Flag) {
        ILocalTradeSwitchOwner* owner = m_localTrade.Owner;
        const std::int32_t type = owner != nullptr ? owner->UserType() : 0;
        const bool switchesOn = type == kUserTypeManager || type == kUserTypeClient || type == kUserTypeBranch;
        if (switchesOn && !owner->StoredValueFound()) {
            m_localTrade.Flag->store(true);
            owner->StoreSwitchedOn();
        }
    }
    // Off: nothing opens now; switching it on later in the run opens the file then
    // (OpenAfterSwitchOn).
    if (!m_localTrade.Flag || !m_localTrade.Flag->load())
        return true;
    return IsOpen() || OpenLocked();
}

bool CManualTradeProfile::OpenAfterSwitchOn()
{
    bool opened = false;
    IManualTradeListener* listener = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (IsOpen())
            return true;
        // Before the log-in's load the load itself opens the file.
        if (!m_loadStarted || !m_localTrade.Flag || !m_localTrade.Flag->load())
            return false;
        opened = OpenLocked();
        listener = m_listener;
    }
    if (listener != nullptr)
        listener->OnTradesLoaded();
    return opened;
}

bool CManualTradeProfile::OpenLocked()
{
    m_loading = true;
    // Trades taken while no file was open are held in memory only: the file's trades are
    // read first, then these follow into slots of their own.
    TradeMap held;
    held.swap(m_trades);
    const std::int32_t heldNext = m_nextRecord;
    m_nextRecord = 0;
    const std::filesystem::path folder = std::filesystem::path(m_root) / kFolder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    SetFileName(folder.string() + "/", m_loadName, false);
    const bool opened = Open(true, "r+b", "w+b", VRK::Base::kShareDenyWrite);
    if (opened) {
        m_tradesSetAside = 0;
        ReadAll();
        // Told before the file is compacted, so the copy holds it as it was found: the
        // compaction leaves out what was passed over and what was set aside.
        if (GetBytesPassedOver() > 0 || m_tradesSetAside > 0) {
            std::string what;
            if (GetBytesPassedOver() > 0)
                what = VRK::Base::CountText(GetBytesPassedOver(), "byte", "bytes") + " that are no trade were passed over; ";
            if (m_tradesSetAside > 0)
                what += VRK::Base::CountText(static_cast<std::uint64_t>(m_tradesSetAside), "trade torn or out of its place is",
                                             "trades torn or out of their places are") +
                        " set aside; ";
            VRK::Base::ReportDamagedFileWithCopy(
                GetFullPath(), what + VRK::Base::CountText(m_trades.size(), "trade read is", "trades read are") + " loaded");
        }
        FeedStoredTrades();
        for (auto& [key, trade] : held) {
            if (m_trades.count(trade) != 0) {
                // The file's trade of this key is in the positions now; the held one leaves.
                if (!trade.Deleted) {
                    TradeRecord out = trade;
                    out.Quantity = -out.Quantity;
                    Feed(out);
                }
                continue;
            }
            TradeRecord record = trade;
            record.KORVTradeID = m_nextRecord++;
            record.Field5029 = 0;
            m_trades.insert_or_assign(record, record);
            m_positionKeys.insert_or_assign(ManualTradePositionKey(record), record);
            WriteLocked(record);
        }
    } else {
        m_trades.swap(held);
        m_nextRecord = heldNext;
    }
    m_loading = false;
    return opened;
}

// Called by ReadAll inside Load, which holds m_mutex.
bool CManualTradeProfile::OnRecord(VRK::Base::CTagValueReader& reader)
{
    if (reader.GetCode() != kManualTradeCode && reader.GetCode() != VRK::Net::MSG_POSITION_TRADE)
        return true;
    constexpr auto kSlot = static_cast<std::int64_t>(kManualTradeSlotSize);
    const std::int64_t offset = GetRecordOffset();
    // A slot whose write was cut short would read as a trade of no quantity and no price.
    if (reader.GetEnd() != kManualTradeSlotSize || !VRK::Base::IsWholeRecord(reader)) {
        VRK::Util::CVRKLog::Log(("Manual trade record skipped, not a whole slot, at byte " + std::to_string(offset) +
                                 " of " + GetFullPath())
                                    .c_str(),
                                0, "VRK::KORV::CManualTradeProfile::OnRecord", __LINE__);
        ++m_tradesSetAside;
        return true;
    }
    TradeRecord t = DecodeManualTradeFields(reader);
    // A trade whose number is not its slot's (a damaged byte) is set aside: its next save
    // would land in the slot its number names, over another trade.
    if (offset % kSlot != 0 || std::int64_t{t.KORVTradeID} != offset / kSlot) {
        VRK::Util::CVRKLog::Log(("Manual trade record skipped, number " + std::to_string(t.KORVTradeID) +
                                 " lies at byte " + std::to_string(offset) + " of " + GetFullPath())
                                    .c_str(),
                                0, "VRK::KORV::CManualTradeProfile::OnRecord", __LINE__);
        ++m_tradesSetAside;
        return true;
    }
    ++m_nextRecord;
    if (t.Deleted && TimeNanoseconds(t.ExchangeTradeTime) <= m_purgeHorizon)
        return true;
    if (t.Quantity < 0)
        t.Quantity = -t.Quantity;
    ReconcileLocked(t);
    m_trades.insert_or_assign(t, t);
    m_positionKeys.insert_or_assign(ManualTradePositionKey(t), t);
    return true;
}

void CManualTradeProfile::ReconcileWithMaster(TradeRecord& record)
{
    std::lock_guard lock(m_mutex);
    ReconcileLocked(record);
}

void CManualTradeProfile::ReconcileLocked(TradeRecord& t)
{
    if (t.Multiplier <= 0)
        t.Multiplier = 1;
    if (t.SecurityID[0] != '~')
        MarkIfExpiredLocked(t);
    if (t.SecurityID[0] != '~' && t.Master == nullptr) {
        LinkMaster(t);
        const MasterRecord* master = t.Master;
        if (master && std::strncmp(master->Symbol, t.Symbol, kNameWidth) == 0) {
            if (!NearlyEqual(t.StrikePrice, master->StrikePrice)) {
                t.StrikePrice = master->StrikePrice;
                t.Field5029 = 1;
            }
            if (std::strncmp(t.ExpiryDate, master->ExpiryDate, kNameWidth) != 0) {
                std::memcpy(t.ExpiryDate, master->ExpiryDate, sizeof t.ExpiryDate);
                t.Field5029 = 1;
            }
        }
    }
    if (t.OpenClose >= kOpenCloseLimit)
        t.OpenClose = 0;
    if (t.ExchangeTradeTime != 0 && t.ExchangeTradeTime < m_earliestTime)
        m_earliestTime = t.ExchangeTradeTime;
    if (t.ExchangeTradeTime > m_latestTime)
        m_latestTime = t.ExchangeTradeTime;
}

void CManualTradeProfile::LinkMaster(TradeRecord& t) const
{
    if (t.Master == nullptr && m_contracts)
        t.Master = m_contracts->FindContract(Text(t.Exchange), Text(t.SecurityID));
}

void CManualTradeProfile::MarkIfExpired(TradeRecord& record) { MarkIfExpiredLocked(record); }

// Reads only the clock: callable without the lock (the importers' worker).
void CManualTradeProfile::MarkIfExpiredLocked(TradeRecord& t) const
{
    const std::string_view type = Text(t.SecurityType);
    if (type.substr(0, 3) != "OPT" && type.substr(0, 3) != "FUT")
        return;
    const std::int64_t expiry = VRK::Util::ParseDateTime(Text(t.ExpiryDate), "ddMMMyyyy", false);
    // An expiry that does not read as a date says nothing about expiry.
    if (expiry <= 0 || expiry + kDaySeconds >= NowNanoseconds() / kNsPerSecond)
        return;
    std::string id = "~";
    id.append(type).append(Text(t.Symbol)).append(Text(t.ExpiryDate)).append(Text(t.OptionType));
    id.append(StrikeText(t.StrikePrice));
    SetText(t.SecurityID, std::string_view(id).substr(0, kContractWidth));
}

void CManualTradeProfile::FeedStoredTrades()
{
    const std::int64_t slot = BuildManualTradeSlot(MakeEmptyTrade()).GetSize();
    const auto count = static_cast<std::int64_t>(m_trades.size());
    const std::int64_t size = GetSize();
    if (size != count * slot || m_nextRecord != count) {
        // The new file is written beside the old one and takes its name only when whole;
        // the old one stays as the stamped backup. The trades take their new slot numbers
        // only then: while the old file stays, each keeps the slot it holds there, and new
        // trades go after every slot of it.
        bool rewritten = false;
        if (BeginRewrite()) {
            std::int32_t number = 0;
            for (const auto& [key, record] : m_trades) {
                TradeRecord renumbered = record;
                renumbered.KORVTradeID = number++;
                auto message = BuildManualTradeSlot(renumbered);
                WriteRecordAtNoFlush(message, renumbered.KORVTradeID);
            }
            rewritten = CommitRewrite();
        }
        if (rewritten) {
            std::int32_t number = 0;
            m_positionKeys.clear();
            for (auto& [key, record] : m_trades) {
                record.KORVTradeID = number++;
                m_positionKeys.insert_or_assign(ManualTradePositionKey(record), record);
            }
            m_nextRecord = number;
        } else {
            VRK::Util::CVRKLog::Log(("Manual trade file not compacted, it stays as it is: " + GetFullPath()).c_str(), 0,
                                    "CManualTradeProfile::FeedStoredTrades", __LINE__);
            std::int64_t next = (size + slot - 1) / slot;
            for (const auto& [key, record] : m_trades)
                next = std::max<std::int64_t>(next, std::int64_t{record.KORVTradeID} + 1);
            m_nextRecord = static_cast<std::int32_t>(std::max<std::int64_t>(next, m_nextRecord));
        }
    }
    for (const auto& [key, record] : m_trades) {
        if (record.Deleted)
            continue;
        m_clientIds.emplace(Text(record.ClientID));
        if (record.StrategyName[0])
            m_strategyNames.emplace(Text(record.StrategyName));
        Feed(record);
    }
}

void CManualTradeProfile::SaveDirtyTrades()
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, record] : m_trades) {
        if (!record.Field5029)
            continue;
        record.Field5029 = 0;
        auto message = BuildManualTradeSlot(record);
        WriteRecordAtNoFlush(message, record.KORVTradeID);
    }
    Flush();
}

bool CManualTradeProfile::BackupFile()
{
    std::lock_guard lock(m_mutex);
    if (!IsOpen())
        return false;
    Flush();
    const std::string target = GetBackupPath();
    std::error_code error;
    // A backup of this minute exists: it stays, and no second one is made.
    std::filesystem::copy_file(GetFullPath(), target, std::filesystem::copy_options::skip_existing, error);
    return !error && std::filesystem::is_regular_file(target, error);
}

std::int32_t CManualTradeProfile::NextRecordNumber()
{
    std::lock_guard lock(m_mutex);
    return m_nextRecord++;
}

void CManualTradeProfile::WriteTrade(const TradeRecord& record)
{
    std::lock_guard lock(m_mutex);
    WriteLocked(record);
}

void CManualTradeProfile::WriteLocked(const TradeRecord& record)
{
    if (!IsOpen()) {
        m_writeFailed = true;
        return;
    }
    auto message = BuildManualTradeSlot(record);
    if (!WriteRecordAt(message, record.KORVTradeID))
        m_writeFailed = true;
}

void CManualTradeProfile::NotifyPluginsManualTrade(const TradeRecord& record)
{
    IPositionNoticeSink* sink = nullptr;
    {
        std::lock_guard lock(m_mutex);
        sink = m_notices;
    }
    if (!sink)
        return;
    VRK::Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, kManualTradeNoticeCode);
    EncodeManualTrade(message, record, false);
    message.Finish();
    sink->SendNotice(message);
}

void CManualTradeProfile::SendNotices(const std::vector<Notice>& notices)
{
    for (const Notice& notice : notices) {
        if (notice.HasTrade) {
            NotifyPluginsManualTrade(notice.Trade);
        } else {
            IPositionNoticeSink* sink = nullptr;
            {
                std::lock_guard lock(m_mutex);
                sink = m_notices;
            }
            NotifyPluginsPositionChange(sink);
        }
    }
}

bool IsOwnTradeFeature(std::int32_t feature)
{
    return feature == kFeatureExternal || feature == kFeatureLocal || feature == kFeatureCarryForward ||
           feature == kFeatureBonusSplit;
}

void CManualTradeProfile::Feed(const TradeRecord& trade)
{
    if (!m_engine)
        return;
    m_engine->OnTrade(trade, kPositionViewManual);
    // A trade no server knows counts among the day's positions only through this store.
    if (IsOwnTradeFeature(trade.Feature))
        m_engine->OnTrade(trade, kPositionViewLive);
}

std::size_t CManualTradeProfile::TradeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_trades.size();
}
std::set<std::string> CManualTradeProfile::KnownClientIds() const
{
    std::lock_guard lock(m_mutex);
    return m_clientIds;
}
std::set<std::string> CManualTradeProfile::KnownStrategyNames() const
{
    std::lock_guard lock(m_mutex);
    return m_strategyNames;
}
std::vector<TradeRecord> CManualTradeProfile::CopyLiveTrades() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TradeRecord> out;
    out.reserve(m_trades.size());
    for (const auto& [key, record] : m_trades)
        if (!record.Deleted)
            out.push_back(record);
    return out;
}

void CManualTradeProfile::ForEachLiveTrade(const std::function<void(const TradeRecord&)>& each) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, record] : m_trades)
        if (!record.Deleted)
            each(record);
}

void CManualTradeProfile::TellListener(std::vector<TradeRecord> changed)
{
    if (changed.empty())
        return;
    IManualTradeListener* listener = nullptr;
    {
        std::lock_guard lock(m_mutex);
        listener = m_listener;
    }
    if (listener != nullptr)
        listener->OnTradesChanged(std::move(changed));
}

std::vector<TradeRecord> CManualTradeProfile::CarryForwardTrades() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TradeRecord> out;
    for (const auto& [key, record] : m_carryForward)
        out.push_back(record);
    return out;
}

// ---------------------------------------------------------------- operations

std::optional<TradeRecord> CManualTradeProfile::InsertTradeIfNew(const TradeRecord& trade)
{
    std::optional<TradeRecord> known;
    std::vector<TradeRecord> changed;
    {
        std::lock_guard lock(m_mutex);
        known = InsertLocked(trade);
        changed.swap(m_changed);
    }
    TellListener(std::move(changed));
    return known;
}

std::optional<TradeRecord> CManualTradeProfile::InsertLocked(const TradeRecord& trade)
{
    if (auto it = m_trades.find(trade); it != m_trades.end())
        return it->second;
    TradeRecord record = MakeEmptyTrade();
    CopyTradeProper(record, trade);
    record.KORVTradeID = m_nextRecord++;
    m_trades.insert_or_assign(record, record);
    WriteLocked(record);
    Feed(record);
    m_positionKeys.insert_or_assign(ManualTradePositionKey(record), record);
    m_changed.push_back(record);
    const bool downloading = m_tradeDownload != nullptr && m_tradeDownload->TradeDownloadActive();
    if (m_view && m_view->Exists() && !downloading) {
        const DeleteDataKinds kinds = m_view->ReadDataKind();
        const DeleteDataFilter filter = m_view->ReadFilter();
        if (kinds.AllData || kinds.LocalTrade) {
            MatchFilterLocked(record, true, filter);
            m_view->Redraw();
        }
    }
    return std::nullopt;
}

void CManualTradeProfile::StartAutoImport(AutoImportServices services)
{
    if (m_autoImport.Running())
        ClearDayTrades();
    if (services.Expiry == nullptr)
        services.Expiry = this;
    m_autoImport.Start(std::move(services));
}

void CManualTradeProfile::StopAutoImport() { m_autoImport.Stop(); }

void CManualTradeProfile::ClearDayTrades()
{
    std::lock_guard lock(m_mutex);
    m_dayTrades.clear();
}

bool CManualTradeProfile::TrackServerTrade(const TradeRecord& trade)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_dayTrades.count(trade))
            return false;
        m_dayTrades.insert_or_assign(trade, trade);
    }
    NotifyPluginsManualTrade(trade);
    return true;
}

bool CManualTradeProfile::AddVirtualTrade(const TradeRecord& trade)
{
    TradeRecord t = trade;
    std::vector<TradeRecord> changed;
    bool restored = false;
    {
        std::lock_guard lock(m_mutex);
        bool numbered = false;
        if (m_view && m_view->Exists() && m_view->ViewActive()) {
            const DeleteDataFilter filter = m_view->ReadFilter();
            const std::int64_t day = DayOf(t.ExchangeTradeTime);
            const bool inRange = day >= filter.From / kNsPerSecond && day <= filter.To / kNsPerSecond;
            if (day != 0 && inRange && !m_view->IsListed(t) && t.Feature == kFeatureExternal && !t.Deleted) {
                t.KORVTradeID = m_nextRecord++;
                numbered = true;
                MatchFilterLocked(t, true, filter);
                if (!m_view->ExternalTradeChecked())
                    m_view->SelectExternalTrade();
            }
        }
        auto it = m_trades.find(t);
        if (it != m_trades.end() || t.Deleted) {
            if (it == m_trades.end())
                return false;  // a deletion of a trade this store never held
            TradeRecord& stored = it->second;
            if (!(stored.Deleted && stored.Feature == kFeatureExternal))
                return false;
            stored.Deleted = 0;
            stored.Field5029 = 1;
            stored.Quantity = std::abs(stored.Quantity);
            changed.push_back(stored);
            restored = true;
        } else {
            t.Field5029 = 1;
            if (!numbered)
                t.KORVTradeID = m_nextRecord++;
            m_trades.insert_or_assign(t, t);
            m_positionKeys.insert_or_assign(ManualTradePositionKey(t), t);
            changed.push_back(t);
        }
    }
    TellListener(std::move(changed));
    if (restored)
        return true;
    NotifyPluginsManualTrade(t);
    return true;
}

ImportCommit CManualTradeProfile::CommitImportedTrades(const std::vector<TradeRecord>& trades)
{
    ImportCommit commit;
    commit.Stored.assign(trades.size(), false);
    std::vector<TradeRecord> changed;
    std::vector<Notice> notices;
    {
        std::lock_guard lock(m_mutex);
        // What the batch adds, so that a batch that does not reach the file leaves nothing.
        struct Revived {
            TradeMap::iterator At;
            TradeRecord Before;
        };
        std::vector<TradeRecord> added;
        std::vector<Revived> revived;
        std::vector<std::size_t> taken;
        const std::int32_t firstNumber = m_nextRecord;
        const bool open = IsOpen();
        // Where the file ends before the batch; unknown (-1) when the system cannot say, and
        // then a failed batch's slots are not cut off rather than cut at a wrong place.
        std::int64_t sizeBefore = -1;
        if (open) {
            sizeBefore = GetSize();
            std::error_code error;
            const auto onDisk = std::filesystem::file_size(GetFullPath(), error);
            if (error || sizeBefore < static_cast<std::int64_t>(onDisk))
                sizeBefore = -1;
        }
        bool written = open;
        for (std::size_t i = 0; i < trades.size(); ++i) {
            const TradeRecord& trade = trades[i];
            auto it = m_trades.find(trade);
            if (it != m_trades.end()) {
                TradeRecord& stored = it->second;
                // A deleted external trade imported again comes back, as AddVirtualTrade has it.
                if (trade.Deleted || !(stored.Deleted && stored.Feature == kFeatureExternal))
                    continue;
                revived.push_back({it, stored});
                stored.Deleted = 0;
                stored.Field5029 = 0;
                stored.Quantity = std::abs(stored.Quantity);
                if (open) {
                    auto message = BuildManualTradeSlot(stored);
                    written &= WriteRecordAtNoFlush(message, stored.KORVTradeID);
                }
                taken.push_back(i);
                continue;
            }
            if (trade.Deleted)
                continue;
            TradeRecord record = trade;
            record.Field5029 = 0;
            record.KORVTradeID = m_nextRecord++;
            m_trades.insert_or_assign(record, record);
            if (open) {
                auto message = BuildManualTradeSlot(record);
                written &= WriteRecordAtNoFlush(message, record.KORVTradeID);
            }
            added.push_back(record);
            taken.push_back(i);
        }
        if (taken.empty())
            return commit;
        if (open)
            written = Flush() && written;
        if (!written) {
            // Nothing of the batch stays: memory as before, and the file cut back to its old
            // end with the revived slots rewritten as they were (best effort: it just failed).
            for (const TradeRecord& record : added)
                m_trades.erase(record);
            for (Revived& r : revived)
                r.At->second = r.Before;
            m_nextRecord = firstNumber;
            if (open) {
                for (const Revived& r : revived) {
                    auto message = BuildManualTradeSlot(r.Before);
                    WriteRecordAtNoFlush(message, r.Before.KORVTradeID);
                }
                Flush();
                if (sizeBefore >= 0)
                    TruncateTo(sizeBefore);
                const int cause = GetLastWriteError();
                commit.Error = "the trade file " + GetFullPath() + " could not be written" +
                               (cause != 0 ? std::string(": ") + std::strerror(cause) : std::string());
            } else {
                commit.Error = "the trade file is not open (\"LocalTrade\" is off, or the file did not open at log-in)";
            }
            commit.Written = false;
            VRK::Util::CVRKLog::Log(("Imported trades not stored, " + commit.Error).c_str(), 0,
                                    "CManualTradeProfile::CommitImportedTrades", __LINE__);
            return commit;
        }
        for (std::size_t i : taken)
            commit.Stored[i] = true;
        commit.StoredCount = taken.size();
        for (const Revived& r : revived) {
            Feed(r.At->second);
            changed.push_back(r.At->second);
        }
        for (const TradeRecord& record : added) {
            Feed(record);
            m_positionKeys.insert_or_assign(ManualTradePositionKey(record), record);
            m_clientIds.emplace(Text(record.ClientID));
            if (record.StrategyName[0])
                m_strategyNames.emplace(Text(record.StrategyName));
            changed.push_back(record);
            notices.push_back({true, record});
        }
        ListNewExternalLocked(added);
    }
    TellListener(std::move(changed));
    SendNotices(notices);
    return commit;
}

void CManualTradeProfile::ListNewExternalLocked(std::vector<TradeRecord>& trades)
{
    if (!m_view || !m_view->Exists() || !m_view->ViewActive())
        return;
    const DeleteDataFilter filter = m_view->ReadFilter();
    for (TradeRecord& t : trades) {
        const std::int64_t day = DayOf(t.ExchangeTradeTime);
        const bool inRange = day >= filter.From / kNsPerSecond && day <= filter.To / kNsPerSecond;
        if (day == 0 || !inRange || m_view->IsListed(t) || t.Feature != kFeatureExternal)
            continue;
        MatchFilterLocked(t, true, filter);
        if (!m_view->ExternalTradeChecked())
            m_view->SelectExternalTrade();
    }
}

void CManualTradeProfile::SaveTrade(TradeRecord& trade, bool notify)
{
    std::vector<Notice> notices;
    std::vector<TradeRecord> changed;
    {
        std::lock_guard lock(m_mutex);
        SaveLocked(trade, notify, notices);
        changed.swap(m_changed);
    }
    TellListener(std::move(changed));
    SendNotices(notices);
}

void CManualTradeProfile::SaveLocked(TradeRecord& trade, bool notify, std::vector<Notice>& notices)
{
    LinkMaster(trade);
    auto it = m_trades.find(trade);
    if (it == m_trades.end()) {
        if (trade.Deleted)
            return;
        trade.Field5029 = 0;
        trade.KORVTradeID = m_nextRecord++;
        m_trades.insert_or_assign(trade, trade);
        m_positionKeys.insert_or_assign(ManualTradePositionKey(trade), trade);
        Feed(trade);
        LocalTradesChanged = true;
        WriteLocked(trade);
        m_changed.push_back(trade);
        if (notify)
            notices.push_back({true, trade});
        return;
    }
    TradeRecord& stored = it->second;
    if (stored.Deleted && trade.Deleted)
        return;  // already deleted: the positions hold nothing of it
    if (!stored.Deleted) {
        stored.Quantity = -stored.Quantity;
        Feed(stored);  // takes the old trade out of its position
    }
    if (trade.Deleted) {
        stored.Deleted = 1;
    } else {
        Feed(trade);
        // The slot belongs to the stored trade: a caller's number never moves it.
        const std::int32_t number = stored.KORVTradeID;
        stored = trade;
        stored.KORVTradeID = number;
    }
    stored.Field5029 = 0;
    WriteLocked(stored);
    m_changed.push_back(stored);
    if (notify)
        notices.push_back({true, stored});
    if (stored.Deleted && stored.Feature == kFeatureBonusSplit)
        m_trades.erase(it);
}

void CManualTradeProfile::AddOrRestoreTrade(const TradeRecord& trade)
{
    std::vector<TradeRecord> changed;
    {
        std::lock_guard lock(m_mutex);
        AddOrRestoreLocked(trade);
        changed.swap(m_changed);
    }
    TellListener(std::move(changed));
}

void CManualTradeProfile::AddOrRestoreLocked(const TradeRecord& trade)
{
    auto it = m_trades.find(trade);
    if (it == m_trades.end()) {
        TradeRecord record = MakeEmptyTrade();
        CopyTradeProper(record, trade);
        record.KORVTradeID = m_nextRecord++;
        if (record.SecurityID[0] != '~')
            MarkIfExpiredLocked(record);
        m_trades.insert_or_assign(record, record);
        WriteLocked(record);
        Feed(record);
        m_changed.push_back(record);
        return;
    }
    TradeRecord& stored = it->second;
    if (!stored.Deleted)
        return;
    const std::int32_t number = stored.KORVTradeID;
    CopyTradeProper(stored, trade);
    stored.KORVTradeID = number;
    stored.Deleted = 0;
    stored.Field5029 = 0;
    Feed(stored);
    WriteLocked(stored);
    m_changed.push_back(stored);
}

void CManualTradeProfile::SetTradesState(std::string_view exchange, std::string_view securityId,
                                         std::string_view exchangeOrderId, std::string_view exchangeTradeId,
                                         std::int64_t exchangeTradeTime, std::int32_t state)
{
    std::vector<TradeRecord> changed;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, t] : m_trades) {
            if (Text(t.Exchange) != exchange.substr(0, kContractWidth) ||
                Text(t.SecurityID) != securityId.substr(0, kContractWidth) ||
                Text(t.ExchangeOrderID) != exchangeOrderId.substr(0, kIdWidth) ||
                Text(t.ExchangeTradeID) != exchangeTradeId.substr(0, kIdWidth) ||
                t.ExchangeTradeTime != exchangeTradeTime)
                continue;
            // A deleted trade is in no position: it takes the state without a feed.
            if (!t.Deleted) {
                t.Quantity = -t.Quantity;
                Feed(t);
                t.Quantity = -t.Quantity;
            }
            t.TradeState = state;
            if (!t.Deleted)
                Feed(t);
            t.Field5029 = 1;
            WriteLocked(t);
            m_changed.push_back(t);
        }
        changed.swap(m_changed);
    }
    TellListener(std::move(changed));
    SendNotices({Notice{}});
}

TradeRecord CManualTradeProfile::GetTrade(const TradeRecord& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_trades.find(key);
    return it == m_trades.end() ? MakeEmptyTrade() : it->second;
}

void CManualTradeProfile::GetLocalTrades(std::string_view name, std::vector<TradeRecord>& list)
{
    std::lock_guard lock(m_mutex);
    const std::string_view wanted = name.substr(0, std::min(name.size(), kNameWidth));
    const bool all = wanted == "All";
    for (const auto& [key, t] : m_trades) {
        if (all || Text(t.Symbol) == wanted)
            list.push_back(t);
    }
}

TradeRecord CManualTradeProfile::ConvertStrategyName(const TradeRecord& trade, bool wholeRow)
{
    TradeRecord kept = MakeEmptyTrade();
    std::vector<TradeRecord> changed;
    {
        std::lock_guard lock(m_mutex);
        kept = ConvertLocked(trade, wholeRow);
        changed.swap(m_changed);
    }
    TellListener(std::move(changed));
    return kept;
}

TradeRecord CManualTradeProfile::ConvertLocked(const TradeRecord& trade, bool wholeRow)
{
    auto it = m_trades.find(trade);
    if (it == m_trades.end())
        return MakeEmptyTrade();
    TradeRecord& stored = it->second;
    const std::int32_t total = m_conversion.TradeQuantity > 0 ? m_conversion.TradeQuantity : stored.Quantity;
    const std::int32_t moved = wholeRow ? m_conversion.RowQuantity : m_conversion.Quantity;
    if (moved < 1 || moved > total)
        return MakeEmptyTrade();
    const TradeRecord kept = stored;
    m_scratch = kept;

    TradeRecord leaving = stored;
    leaving.Quantity = -moved;
    Feed(leaving);

    // The converted part is the stored trade itself under the new name, at its own price.
    TradeRecord converted = stored;
    converted.Quantity = moved;
    SetText(converted.StrategyName, m_conversion.StrategyName);
    if (moved == total)
        Feed(converted);
    m_positionKeys.insert_or_assign(ManualTradePositionKey(converted), converted);

    if (moved != total) {
        stored.Quantity = total - moved;
        stored.Volume = total - moved;
    }
    stored.Field5029 = 1;
    if (moved == total || m_conversion.SelectedRows > 1)
        SetText(stored.StrategyName, m_conversion.StrategyName);
    WriteLocked(stored);
    m_changed.push_back(stored);
    return kept;
}

std::map<std::string, TradeRecord> CManualTradeProfile::FindActionTrades(std::string_view actionKey)
{
    std::string date, contract;
    SplitActionKey(actionKey, date, contract);
    const std::int64_t day = VRK::Util::ParseDateTime(Upper(date), "dd-MMM-yyyy", true);
    std::map<std::string, TradeRecord> result;
    std::lock_guard lock(m_mutex);
    for (auto& [key, t] : m_trades) {
        if (t.SecurityID[0] == '~' || t.Deleted || DayOf(t.ExchangeTradeTime) != day)
            continue;
        t.Field5002 = 0;
        if (ExchangeSymbol(t) == contract)
            result.insert_or_assign(std::string(Text(t.ExchangeTradeID)), t);
    }
    return result;
}

std::vector<TradeRecord> CManualTradeProfile::FindTradesSince(std::int64_t actionDay, std::string_view exchangeSymbol)
{
    std::vector<TradeRecord> result;
    std::lock_guard lock(m_mutex);
    for (const auto& [key, t] : m_trades) {
        if (t.SecurityID[0] == '~' || t.Deleted || DayOf(t.ExchangeTradeTime) > actionDay)
            continue;
        const std::string_view exchange = Text(t.Exchange);
        const std::string_view symbol = Text(t.Symbol);
        if (exchange.size() + symbol.size() == exchangeSymbol.size() && exchangeSymbol.starts_with(exchange) &&
            exchangeSymbol.ends_with(symbol))
            result.push_back(t);
    }
    return result;
}

std::map<std::string, TradeRecord> CManualTradeProfile::FindTradesUpTo(std::string_view actionKey)
{
    std::string date, contract;
    SplitActionKey(actionKey, date, contract);
    std::int64_t day = VRK::Util::ParseDateTime(date, "yyyyMMdd", true);
    if (date.size() == kActionDateChars)
        day = VRK::Util::ParseDateTime(Upper(date), "dd-MMM-yyyy", true);
    std::map<std::string, TradeRecord> result;
    std::map<std::string, std::int64_t> net;
    std::lock_guard lock(m_mutex);
    for (const auto& [key, t] : m_trades) {
        if (t.SecurityID[0] == '~' || t.Deleted || DayOf(t.ExchangeTradeTime) > day || ExchangeSymbol(t) != contract)
            continue;
        std::string group = std::string(Text(t.Exchange)) + std::string(Text(t.SecurityID)) +
                            std::string(Text(t.ClientID)) + std::string(Text(t.ManagerID));
        const std::int64_t signedQty = t.Side == kSideSell ? -std::int64_t{t.Quantity} : t.Quantity;
        auto [at, added] = net.try_emplace(group, 0);
        if (added)
            result.insert_or_assign(group, t);
        at->second += signedQty;
    }
    for (auto& [group, t] : result) {
        const std::int64_t n = net[group];
        t.Quantity = static_cast<std::int32_t>(std::llabs(n));
        if (n > 0)
            t.Side = kSideBuy;
        else if (n < 0)
            t.Side = kSideSell;
    }
    return result;
}

bool CManualTradeProfile::MatchDeleteFilter(const TradeRecord& trade, bool addRow)
{
    std::lock_guard lock(m_mutex);
    if (!m_view || !m_view->Exists())
        return false;
    return MatchFilterLocked(trade, addRow, m_view->ReadFilter());
}

bool CManualTradeProfile::MatchFilterLocked(const TradeRecord& t, bool addRow, const DeleteDataFilter& f)
{
    const std::string& list = f.List;
    auto has = [&](const char* name) { return list.find(name) != std::string::npos; };
    auto same = [](std::string_view field, const std::string& value) { return field == Upper(value); };
    // Names the user gives (strategy, client) match in any letter case.
    auto sameName = [](std::string_view field, const std::string& value) {
        return field.size() == value.size() &&
               std::equal(field.begin(), field.end(), value.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
               });
    };
    std::string built = ".";
    auto check = [&](const char* name, bool matches) {
        if (has(name) && matches)
            built += name;
    };
    check("Exchange", same(Text(t.Exchange), f.Exchange));
    check("Security", same(Text(t.SecurityType), f.Security));
    check("Symbol", same(Text(t.Symbol), f.Symbol));
    check("Expiry", same(Text(t.ExpiryDate), f.Expiry));
    check("Option", same(Text(t.OptionType), f.Option));
    check("Strike", NearlyEqual(t.StrikePrice, f.Strike));
    check("Stratergy", sameName(Text(t.StrategyName), f.Strategy));
    check("Client", sameName(Text(t.ClientID), f.Client));
    if (has("Buy") || has("Sell")) {
        if (t.Side == kSideBuy)
            built += "Buy";
        else if (t.Side == kSideSell)
            built += "Sell";
    }
    const bool match = built == list;
    if (match && addRow && m_view)
        m_view->AddTradeRow(t);
    return match;
}

void CManualTradeProfile::ListTradesForDelete()
{
    std::lock_guard lock(m_mutex);
    if (!m_view)
        return;
    m_view->SetViewCaption(kProcessing);
    if (m_view->Exists()) {
        const DeleteDataFilter filter = m_view->ReadFilter();
        m_viewRange = filter;
        const DeleteDataKinds kinds = m_view->Kinds();
        const std::int64_t from = filter.From / kNsPerSecond;
        const std::int64_t to = filter.To / kNsPerSecond;
        for (auto& [key, t] : m_trades) {
            const std::int64_t day = DayOf(t.ExchangeTradeTime);
            if (day < from || day > to || t.Deleted)
                continue;
            if (VRK::Base::OrderTypeName(t.OrderType) == nullptr)
                t.OrderType = kDefaultOrderType;
            if (kinds.AllData)
                MatchFilterLocked(t, true, filter);
            else if (kinds.InternalTrade && t.Feature != kFeatureLocal && t.Feature != kFeatureExternal)
                m_view->AddTradeRow(t);
            else if (kinds.LocalTrade && t.Feature == kFeatureLocal)
                m_view->AddTradeRow(t);
            else if (kinds.ExternalTrade && t.Feature == kFeatureExternal)
                m_view->AddTradeRow(t);
            else if (kinds.DeleteExpiredTrade && Text(t.SecurityID).find('~') != std::string_view::npos)
                m_view->AddTradeRow(t);
        }
        m_view->Redraw();
    }
    m_view->ClearKinds();
    m_view->SetViewCaption(kView);
}

void CManualTradeProfile::ShowTradesForDelete()
{
    std::lock_guard lock(m_mutex);
    if (!m_view)
        return;
    m_view->SetViewCaption(kProcessing);
    m_carryForward.clear();
    m_pendingDeletion.clear();
    const DeleteDataFilter filter = m_view->ReadFilter();
    m_viewRange = filter;
    const std::int64_t toSeconds = std::min(filter.To / kNsPerSecond, kLatestStampSeconds);
    const std::int64_t queryDay = toSeconds / kDaySeconds * kDaySeconds;
    const std::int64_t orderTime = (toSeconds - VRK::Util::GetUtcOffsetSeconds()) * kNsPerSecond;
    std::int64_t tradeTime = toSeconds * kNsPerSecond + NowNanoseconds() / kNsPerSecond;

    for (auto& [key, t] : m_trades) {
        if (t.Deleted || t.ExchangeTradeTime < filter.From || t.ExchangeTradeTime > filter.To ||
            !MatchFilterLocked(t, false, filter))
            continue;
        if (m_bhavCopy) {
            BhavCopyRequest request;
            request.kind = 0;
            request.day = queryDay;
            request.exchange = Text(t.Exchange);
            request.series = Text(t.ExpiryDate);
            request.instrumentType = Text(t.SecurityType);
            request.symbol = Text(t.Symbol);
            request.optionType = Text(t.OptionType);
            if (t.StrikePrice > 0)
                request.keyText = StrikeText(t.StrikePrice);
            if (const BhavCopyRecord* found = m_bhavCopy(request)) {
                const double r1 = found->v40125, r2 = found->v40118;
                t.SettelmentRate = std::fabs(r1) <= kPriceTolerance ? r2 : r1;
                t.BhavCopy = std::fabs(r2) <= kPriceTolerance ? r1 : r2;
            }
        }
        m_pendingDeletion.push_back({std::string(Text(t.SecurityID)), std::string(Text(t.Exchange)),
                                     std::string(Text(t.ExchangeOrderID)), std::string(Text(t.ExchangeTradeID)),
                                     t.ExchangeTradeTime});
        auto it = m_carryForward.find(t);
        if (it == m_carryForward.end()) {
            TradeRecord c = t;
            c.KORVTradeID = 0;
            SetText(c.ExchangeOrderID, "");
            SetText(c.ExchangeTradeID, "");
            c.OrderTime = orderTime;
            c.ExchangeOrderTime = c.ExchangeTradeTime = tradeTime++;
            c.Feature = kFeatureCarryForward;
            c.Quantity = t.Side == kSideSell ? -t.Quantity : t.Quantity;
            m_carryForward.emplace(t, c);
        } else {
            it->second.Quantity += t.Side == kSideSell ? -t.Quantity : t.Quantity;
            it->second.SettelmentRate = t.SettelmentRate;
        }
    }
    for (auto it = m_carryForward.begin(); it != m_carryForward.end();) {
        TradeRecord& c = it->second;
        if (c.SecurityID[0] == '~' || c.Quantity == 0) {
            it = m_carryForward.erase(it);
            continue;
        }
        c.Side = c.Quantity < 0 ? kSideSell : kSideBuy;
        c.Quantity = std::abs(c.Quantity);
        m_view->AddTradeRow(c);
        ++it;
    }
    m_view->Redraw();
    m_view->SetHasRows(!m_carryForward.empty());
    m_view->ClearKinds();
    m_view->SetViewCaption(kView);
}

void CManualTradeProfile::UpdateCarryForwardRates(const std::vector<TradeRecord>& listed)
{
    std::lock_guard lock(m_mutex);
    std::map<std::int64_t, TradeRecord*> byTime;
    // The packed records' times are copied out: a map's key is taken by reference.
    for (auto& [key, entry] : m_carryForward)
        byTime[std::int64_t{entry.ExchangeTradeTime}] = &entry;
    for (const TradeRecord& row : listed) {
        auto found = byTime.find(std::int64_t{row.ExchangeTradeTime});
        if (found == byTime.end() || Text(found->second->SecurityID) != Text(row.SecurityID) ||
            Text(found->second->Exchange) != Text(row.Exchange))
            continue;
        found->second->SettelmentRate = row.SettelmentRate;
        found->second->BhavCopy = row.BhavCopy;
        found->second->Price = row.Price;
    }
}

bool CManualTradeProfile::CommitDeleteData()
{
    std::vector<Notice> notices;
    std::vector<TradeRecord> changed;
    bool written = true;
    {
        std::lock_guard lock(m_mutex);
        m_writeFailed = false;
        TradeRecord lookup = MakeEmptyTrade();
        for (const TradeKeyCopy& pending : m_pendingDeletion) {
            SetText(lookup.SecurityID, pending.SecurityID);
            SetText(lookup.Exchange, pending.Exchange);
            SetText(lookup.ExchangeOrderID, pending.ExchangeOrderID);
            SetText(lookup.ExchangeTradeID, pending.ExchangeTradeID);
            lookup.ExchangeTradeTime = pending.ExchangeTradeTime;
            auto it = m_trades.find(lookup);
            if (it == m_trades.end())
                continue;
            TradeRecord deleted = it->second;
            deleted.Deleted = 1;
            SaveLocked(deleted, false, notices);
        }
        const DeleteDataRate rate = m_view ? m_view->Rate() : DeleteDataRate::TradeRate;
        for (auto& [key, entry] : m_carryForward) {
            TradeRecord c = entry;
            if (rate == DeleteDataRate::SettelmentRate)
                c.Price = c.SettelmentRate;
            else if (rate == DeleteDataRate::BhavCopy)
                c.Price = c.BhavCopy;
            c.SettelmentRate = 0;
            c.BhavCopy = 0;
            InsertLocked(c);
            // The second save rewrites the slot the insert gave, never slot 0.
            if (auto stored = m_trades.find(c); stored != m_trades.end())
                c.KORVTradeID = stored->second.KORVTradeID;
            SaveLocked(c, false, notices);
        }
        m_carryForward.clear();
        m_pendingDeletion.clear();
        Flush();
        written = !m_writeFailed;
        changed.swap(m_changed);
    }
    TellListener(std::move(changed));
    notices.push_back(Notice{});
    SendNotices(notices);
    return written;
}

std::int64_t CManualTradeProfile::EarliestTradeTime() const
{
    std::lock_guard lock(m_mutex);
    return m_earliestTime;
}

std::int64_t CManualTradeProfile::LatestTradeTime() const
{
    std::lock_guard lock(m_mutex);
    return m_latestTime;
}

}  // namespace VRK::KORV
