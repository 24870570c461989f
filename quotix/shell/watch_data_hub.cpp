/*
 * Keeps the plug-in's in-memory tables of contracts, quotes, interest rates and net quantities,
 * and turns to the host for what they lack. A quote takes two steps: a lookup that misses sends a
 * request to the data feed, and the answer, once unpacked, fills the table for a later lookup.
 * Position changes are queued under their own lock, then applied to the quantity table and the
 * watch manager when the queue is drained. The manager holds a pointer back to the hub, so it is
 * made last and destroyed first. The rest builds a default watch from host queries, parses dates
 * and files contracts in a tree.
 */
#include "quotix/shell/watch_data_hub.h"

#include "quotix/shell/host_registry.h"
#include "quotix/shell/watch_grid_hooks.h"
#include "quotix/shell/watch_manager.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/log/vrk_log.h"
#include "base/number_util.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/master_record_codec.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {

namespace {

constexpr const char* kDefaultWatchIndex = "NIFTY 50";
constexpr const char* kCashSegment = "NSECM";
constexpr const char* kDerivativeSegment = "NSEFO";
constexpr const char* kIndexFutures[] = {"NIFTY", "BANKNIFTY", "FINNIFTY"};
constexpr int kKindSymbolConstituents = 3;
constexpr int kKindExpiries = 8;
// Serves futures and equities alike; for an equity the expiry text carries the second part of the
// constituent's entry.
constexpr int kKindAtExpiry = 9;

void Log(const char* text, int line) { Util::CVRKLog::Log(text, 0, "VRK::Quotix::CWatchDataHub", line); }

template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    // The array size bounds the length because a text that fills its field has no terminating
    // zero: a char[4] holding ABCD gives all four characters.
    return std::string(field, strnlen(field, N));
}

MasterRequest MakeRequest(int kind, const char* exchange, const char* instrument, const std::string& symbol,
                          const std::string& expiry = {})
{
    MasterRequest request;
    request.Kind = kind;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
    MasterRequest::SetText(request.InstrumentType, Util::Utf8ToUtf16(instrument));
    MasterRequest::SetText(request.Symbol, Util::Utf8ToUtf16(symbol));
    MasterRequest::SetText(request.Expiry, Util::Utf8ToUtf16(expiry));
    return request;
}

// One layout of ParseDateTime: where each part starts and how long it is.
struct DateLayout {
    std::string_view Name;
    int DayAt, DayLength, MonthAt, MonthLength, YearAt, YearLength;
    bool MonthName;
    // -1 marks a layout without a time. ParseDateTime tests HourAt alone, so a layout that sets it
    // must set all three.
    int HourAt = -1, MinuteAt = -1, SecondAt = -1;
};

// Offsets count from 0 in the name and the text alike: in dd-MMM-yyyy the day is at 0, the month
// at 3 and the year at 7. The name must be long enough to cover its last part, since ParseDateTime
// checks the text's length against the name.
constexpr DateLayout kLayouts[] = {
    {"ddMMMyyyy", 0, 2, 2, 3, 5, 4, true},
    {"dd MMM yyyy", 0, 2, 3, 3, 7, 4, true},
    {"dd-MMM-yyyy", 0, 2, 3, 3, 7, 4, true},
    {"dd-MMM-yy", 0, 2, 3, 3, 7, 2, true},
    {"dd MMMM yyyy", 0, 2, 3, 4, 8, 4, false},
    {"dd/MM/yyyy", 0, 2, 3, 2, 6, 4, false},
    {"dd-MM-yyyy", 0, 2, 3, 2, 6, 4, false},
    {"yyyy/MM/dd", 8, 2, 5, 2, 0, 4, false},
    {"yyyy-MM-dd", 8, 2, 5, 2, 0, 4, false},
    {"MM/dd/yyyy", 3, 2, 0, 2, 6, 4, false},
    {"MM-dd-yyyy", 3, 2, 0, 2, 6, 4, false},
    {"yyyyMMdd", 6, 2, 4, 2, 0, 4, false},
    {"dd/MM/yyyy HH:mm:ss", 0, 2, 3, 2, 6, 4, false, 11, 14, 17},
    {"yyyyMMdd-HH:mm:ss", 6, 2, 4, 2, 0, 4, false, 9, 12, 15},
};

// Leading blanks skipped, then digits up to the first other character; 0 without a digit.
int ReadPart(std::string_view text, int at, int length)
{
    // A part that starts beyond the text counts as 0; one that starts inside it but runs past the
    // end is shortened by substr.
    if (at < 0 || static_cast<std::size_t>(at) >= text.size())
        return 0;
    std::string_view part = text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    std::size_t i = 0;
    while (i < part.size() && part[i] == ' ')
        ++i;
    int value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
        value = value * 10 + (part[i] - '0');
    return value;
}

}  // namespace

// --- the hub ----------------------------------------------------------------------------

CWatchDataHub::CWatchDataHub(const UI::CHostApiTable& host) : m_host(host) { CreateWatchManager(); }

// Members are destroyed in reverse order of declaration, which would take the tables and locks
// before the manager. The explicit reset ends the manager while everything it can reach through
// its hub pointer still exists.
CWatchDataHub::~CWatchDataHub() { m_manager.reset(); }

void CWatchDataHub::CreateWatchManager()
{
    WatchManagerServices services;
    services.Host = &m_host;
    services.Hub = this;
    auto manager = std::make_unique<CWatchManager>(std::move(services));
    // The wiring gets a function rather than a pointer: m_manager is not set until the next
    // statement, and a later SetWatchManager may replace it, so Watches() has to be asked at the
    // time of use.
    manager->SetGridWiring(MakeWatchGridWiring(*this, [this] { return Watches(); }));
    m_manager = std::move(manager);
}

// The cast gives null for a manager of another class as well as for none; callers that need just
// the interface use GetWatchManager.
CWatchManager* CWatchDataHub::Watches() const { return dynamic_cast<CWatchManager*>(m_manager.get()); }

std::string CWatchDataHub::ProfileKey() { return "PLUGINDLLS\\Quotix\\Profile\\"; }
std::string CWatchDataHub::GlobalPropertyKey() { return "PLUGINDLLS\\Quotix\\GlobalPropery\\"; }

std::int32_t CWatchDataHub::RequestMaster(MasterRequest& request, std::vector<std::u16string>* list) const
{
    // The answer comes back inside the request as well as in the list: BuildDefaultWatch reads
    // request.Result after this call and passes no list when it wants a single record.
    return m_host.CallGetMasterRequest(request, list, kMasterLimit);
}

const MasterRecord* CWatchDataHub::StoreMaster(const MasterRecord& record)
{
    const ScriptKey key(FieldText(record.Exchange), FieldText(record.SecurityID));
    // std::map leaves existing entries in place as it grows, which lets m_lastMaster and
    // m_chainList hold plain pointers into it. Erasing an entry or moving to a container that
    // relocates its elements would leave them dangling.
    MasterRecord& kept = m_masters[key];
    std::memcpy(&kept, &record, sizeof kept);
    return &kept;
}

const MasterRecord* CWatchDataHub::FindMaster(const ScriptKey& key) const
{
    const auto found = m_masters.find(key);
    return found != m_masters.end() ? &found->second : nullptr;
}

const MasterRecord* CWatchDataHub::StoreChainMaster(const MasterRecord& record)
{
    const MasterRecord* kept = StoreMaster(record);
    m_lastMaster = kept;
    // The list is keyed by the kept address, so a second record of the same contract overwrites
    // its entry instead of adding one.
    m_chainList[kept] = FieldText(kept->Exchange);
    return kept;
}

double CWatchDataHub::GetInterestRate(const std::string& exchange, const std::string& instrument) const
{
    // Looked up with find, since operator[] would enter a rate of 0 for an unknown pair and hide
    // the default from then on.
    const auto byExchange = m_rates.find(exchange);
    if (byExchange == m_rates.end())
        return kDefaultInterestRate;
    const auto found = byExchange->second.find(instrument);
    return found != byExchange->second.end() ? found->second : kDefaultInterestRate;
}

void CWatchDataHub::SetInterestRate(const std::string& exchange, const std::string& instrument, double fraction)
{
    m_rates[exchange][instrument] = fraction;
}

void CWatchDataHub::LoadInterestRate(const std::string& exchange, const std::string& instrument)
{
    // Preset so that a host call that leaves the value alone yields the default. The host speaks
    // in per cent and the table in fractions: 6.5 is stored as 0.065.
    double percent = kDefaultInterestRate * 100.0;
    m_host.GetExchangeInterestRate(exchange, instrument, &percent);
    if (!std::isfinite(percent)) {
        Log(("Quotix: the host's rate of " + exchange + "/" + instrument + " is not a number; 10 % kept").c_str(),
            __LINE__);
        percent = kDefaultInterestRate * 100.0;
    }
    SetInterestRate(exchange, instrument, percent / 100.0);
}

std::unique_ptr<UI::CVRKPRegistry> CWatchDataHub::OpenRegistry(bool readOnly) const
{
    return std::make_unique<CHostRegistry>(m_host, false, readOnly);
}

std::int32_t CWatchDataHub::GetNetQty(const ScriptKey& key) const
{
    const auto found = m_netQty.find(key);
    return found != m_netQty.end() ? found->second : 0;
}

void CWatchDataHub::StoreBroadCastRecord(const BroadCastRecord& record)
{
    const ScriptKey key = record.GetKey();
    std::unique_lock lock(m_recordLock);
    if (key.IsEmpty()) {
        // The flag is read and set under the lock, so one thread logs even if several drop records
        // at once. The lock is released first so that logging does not hold up the other threads.
        const bool first = !m_emptyKeyLogged;
        m_emptyKeyLogged = true;
        lock.unlock();
        if (first)
            Log("Quotix: a quote snapshot without a contract key was dropped (logged once)", __LINE__);
        return;
    }
    // The key stays in m_requested, so ResendQuoteRequests asks for it again even after its
    // snapshot has arrived.
    m_records[key] = record;
}

// Checks the frame and the message code before reading a tag, then walks the tags and stores the
// data values one by one. The record lock is taken per record, so another thread may see part of
// an answer already stored.
int CWatchDataHub::StoreQuoteAnswer(const std::uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr)
        return 0;
    Base::CTagValueReader reader(bytes, length);
    if (!reader.Frame() || reader.GetCode() != kCodeQuoteAnswer) {
        Log("Quotix: a quote answer that does not frame was dropped", __LINE__);
        return 0;
    }
    int stored = 0;
    while (reader.NextTag()) {
        if (reader.GetTag() != Tag::Data)
            continue;
        BroadCastRecord record;
        // Goes in as the room in the record and comes back as the bytes received, so it must be
        // reset for each tag. A short value would leave the rest of the record unfilled, hence the
        // check below.
        std::uint16_t size = sizeof record;
        if (!reader.GetBytes(&record, size))
            continue;
        if (size < sizeof record) {
            Log(("Quotix: a quote record of " + std::to_string(size) + " bytes was skipped").c_str(), __LINE__);
            continue;
        }
        StoreBroadCastRecord(record);
        ++stored;
    }
    return stored;
}

// A miss leaves the caller's record untouched. The caller has to look again later, once
// StoreQuoteAnswer has stored the answer.
bool CWatchDataHub::GetBroadCastRecord(const ScriptKey& key, BroadCastRecord& record, bool request)
{
    {
        std::lock_guard lock(m_recordLock);
        const auto found = m_records.find(key);
        if (found != m_records.end()) {
            record = found->second;
            return true;
        }
        // The insert stands last so that a plain lookup or an empty key leaves no mark. Testing
        // and marking in one step under the lock means two threads missing the same key send one
        // request between them.
        if (!request || key.IsEmpty() || !m_requested.insert(key).second)
            return false;
    }
    // The host's send runs outside the lock: its path may call back into the plug-in.
    SendQuoteRequest(key);
    return false;
}

void CWatchDataHub::ResendQuoteRequests()
{
    // The keys are copied so that the sends run without the lock; a key added meanwhile is sent by
    // the GetBroadCastRecord call that added it.
    std::vector<ScriptKey> keys;
    {
        std::lock_guard lock(m_recordLock);
        keys.assign(m_requested.begin(), m_requested.end());
    }
    for (const ScriptKey& key : keys)
        SendQuoteRequest(key);
}

std::size_t CWatchDataHub::RequestedCount() const
{
    std::lock_guard lock(m_recordLock);
    return m_requested.size();
}

// Takes no lock itself and must be called with the record lock free, because the host's send may
// come back into the hub and std::mutex cannot be locked twice by one thread.
void CWatchDataHub::SendQuoteRequest(const ScriptKey& key) const
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodeQuoteRequest);
    message.AddString(Tag::Exchange, key.Exchange, kKeyTextChars);
    message.AddString(Tag::SecurityID, key.SecurityID, kKeyTextChars);
    m_host.SendToDataFeed(message);
}

void CWatchDataHub::QueuePositionUpdate(const ScriptKey& key, std::int32_t quantity, std::int32_t show,
                                        std::uint8_t highlight)
{
    std::lock_guard lock(m_positionLock);
    m_positions.push_back({key, quantity, show, highlight});
}

void CWatchDataHub::DrainPositionQueue()
{
    std::vector<PositionUpdate> taken;
    {
        std::lock_guard lock(m_positionLock);
        // The swap empties the queue in one short step. Entries queued while the loop runs, even
        // by the manager's own calls, wait for the next drain.
        taken.swap(m_positions);
    }
    for (const PositionUpdate& update : taken) {
        // A highlight entry carries no quantity to keep, so it must skip the table; otherwise its
        // Quantity field would overwrite the real position.
        if (update.Highlight != 0) {
            if (m_manager)
                m_manager->HighlightScript(update.Key);
            continue;
        }
        // Kept whatever Show says, so GetNetQty is current even when the grid is not told. Updates
        // of 50 with Show 0 and then 75 with Show 1 leave 75 in the table, and the manager hears
        // of 75 alone.
        m_netQty[update.Key] = update.Quantity;
        if (update.Show == 1 && m_manager)
            m_manager->SetNetQty(update.Key, update.Quantity);
    }
}

// The result may point into copy, so it must not outlive it.
const MasterRecord* CWatchDataHub::CopyOfHostMaster(const KorvuMasterRecord* record, MasterRecord& copy) const
{
    if (record == nullptr)
        return nullptr;
    // A consistent copy when the host offers one; its live record otherwise.
    if (m_host.CopyMasterRecord(record, &copy, sizeof copy))
        return &copy;
    return reinterpret_cast<const MasterRecord*>(record);
}

// Turns index names and constituents into one list of "symbol,second part" entries, then resolves
// them one at a time: two host queries for a future, one for an equity. An entry that does not
// resolve is skipped and the rest go on.
int CWatchDataHub::BuildDefaultWatch()
{
    SymbolInfoRequest constituents = MakeRequest(kKindSymbolConstituents, kCashSegment, kDefaultWatchIndex, "");
    std::vector<std::u16string> found;
    m_host.CallSymbolInfoMasterRequest(constituents, found);
    // With the limit of 30, a list of 50 constituents is cut to 30, which with the three futures
    // makes at most 33 rows.
    if (found.size() > static_cast<std::size_t>(kMasterLimit))
        found.resize(kMasterLimit);
    std::vector<std::string> entries;
    for (const char* index : kIndexFutures)
        entries.push_back(std::string(index) + ",EQ");
    for (const auto& text : found)
        entries.push_back(Util::Utf16ToUtf8(text));

    IWatchGridRows* grid = nullptr;
    bool asked = false;
    int position = -1;
    int inserted = 0;
    for (const std::string& entry : entries) {
        const std::vector<std::string> parts = Util::SplitString(entry, ',');
        if (parts.size() < 2)
            continue;
        const std::string& symbol = parts[0];
        const KorvuMasterRecord* result = nullptr;
        if (std::find(std::begin(kIndexFutures), std::end(kIndexFutures), symbol) != std::end(kIndexFutures)) {
            MasterRequest expiries = MakeRequest(kKindExpiries, kDerivativeSegment, "FUTIDX", symbol);
            std::vector<std::u16string> list;
            RequestMaster(expiries, &list);
            if (list.empty())
                continue;
            // The first expiry is taken as the near month without sorting, so this rests on the
            // host listing the nearest first.
            MasterRequest future =
                MakeRequest(kKindAtExpiry, kDerivativeSegment, "FUTIDX", symbol, Util::Utf16ToUtf8(list.front()));
            RequestMaster(future, nullptr);
            result = future.Result;
        } else {
            MasterRequest equity = MakeRequest(kKindAtExpiry, kCashSegment, "EQUITY", symbol, parts[1]);
            RequestMaster(equity, nullptr);
            result = equity.Result;
        }
        MasterRecord copy;
        const MasterRecord* master = CopyOfHostMaster(result, copy);
        if (master == nullptr)
            continue;
        // The watch is made when the first contract resolves, so a host that knows none of them
        // leaves no empty watch behind. The flag keeps a failed NewWatch from being tried again.
        if (!asked) {
            asked = true;
            grid = m_manager ? m_manager->NewWatch() : nullptr;
        }
        if (grid == nullptr)
            break;
        WatchRow row;
        row.Key = ScriptKey(FieldText(master->Exchange), FieldText(master->SecurityID));
        grid->InsertScriptRow(row, position, true);
        ++inserted;
    }
    if (grid != nullptr)
        grid->RedrawRows();
    return inserted;
}

QWidget* CWatchDataHub::FindFocusWindow()
{
    // The cast also fails for an application object that is not a QApplication, where there are no
    // widgets to ask about.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    return QApplication::focusWidget();
}

bool CWatchDataHub::CreateFolderPath(const std::string& path)
{
    if (path.empty())
        return false;
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return Platform::CreateFolderPath(slashed);
}

std::int64_t CWatchDataHub::MakeUtcTime(int year, int month, int day, int hour, int minute, int second)
{
    // timegm reads the fields as UTC whatever the local zone is, and carries values out of range
    // over: day 31 of month 4 becomes 1 May.
    std::tm fields{};
    // tm_year counts from 1900, so 24 becomes 2024 and is stored as 124.
    fields.tm_year = (year < 100 ? year + 2000 : year) - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&fields));
}

// The layout name must match exactly, case included. Text beyond the layout's length is ignored.
std::int64_t CWatchDataHub::ParseDateTime(std::string_view text, std::string_view format)
{
    if (format.empty() || text.size() < format.size())
        return 0;
    const DateLayout* layout = nullptr;
    for (const DateLayout& candidate : kLayouts)
        if (candidate.Name == format)
            layout = &candidate;
    if (layout == nullptr)
        return 0;
    const int day = ReadPart(text, layout->DayAt, layout->DayLength);
    int month = 0;
    if (layout->MonthName) {
        // The length check above keeps MonthAt inside the text; substr would throw beyond its end.
        // MonthNameToNumber rewrites the name in place, and the digits it leaves are read next.
        std::string name(text.substr(static_cast<std::size_t>(layout->MonthAt), 3));
        Util::MonthNameToNumber(name);
        month = ReadPart(name, 0, static_cast<int>(name.size()));
    } else {
        month = ReadPart(text, layout->MonthAt, layout->MonthLength);
    }
    const int year = ReadPart(text, layout->YearAt, layout->YearLength);
    if (layout->HourAt >= 0)
        return MakeUtcTime(year, month, day, ReadPart(text, layout->HourAt, 2), ReadPart(text, layout->MinuteAt, 2),
                           ReadPart(text, layout->SecondAt, 2));
    // "20240105" read as yyyyMMdd gives 5 January 2024 14:30:00, which is 1704465000.
    return MakeUtcTime(year, month, day, 14, 30, 0);
}

// Walks six levels down from the root, making nodes where they are missing. Two options that
// differ just in strike share five nodes and part at the last.
void CWatchDataHub::AddToInstrumentTree(const MasterRecord& record)
{
    const std::string keys[] = {FieldText(record.Exchange),   FieldText(record.SecurityType),
                                FieldText(record.Symbol),     VRK::KORV::ExpiryKey(record),
                                FieldText(record.OptionType), Util::FormatDouble(record.StrikePrice, "%.2lf")};
    InstrumentNode* node = &m_instrumentTree;
    for (const std::string& key : keys) {
        auto& child = node->Children[UI::CHostApiTable::ToCString(key)];
        if (!child)
            child = std::make_unique<InstrumentNode>();
        node = child.get();
        // The address is stored, not a copy, so the record must outlive the tree, as the one
        // StoreMaster returns does. A shared node ends up with the record entered last.
        node->Record = &record;
    }
}

}  // namespace VRK::Quotix
