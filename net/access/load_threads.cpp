#include "net/access/load_threads.h"

#include <cerrno>

#include "base/app_globals.h"
#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/exchange_tables.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/message_sequence.h"
#include "net/access/position_seams.h"
#include "net/access/sequence_services.h"
#include "net/access/server_table.h"
#include "net/broadcast/session_hub.h"
#include "platform/file_util.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Util::CVRKLog;

namespace {

constexpr const char* kMasterRequestText = "Master Request ";
constexpr const char* kSymbolInfoRequestText = "Symbol InfoMaster Request ";
constexpr const char* kVolatilityRequestText = "Option Volatility Master Request ";

int Index(DownloadKind kind) { return static_cast<int>(kind); }

const char* ProgressText(DownloadKind kind)
{
    switch (kind) {
    case DownloadKind::Master:
        return kMasterRequestText;
    case DownloadKind::SymbolInfo:
        return kSymbolInfoRequestText;
    case DownloadKind::Volatility:
        return kVolatilityRequestText;
    }
    return "";
}

std::string_view Exchange48(const std::string& exchange)
{
    return std::string_view(exchange).substr(0, VRK::KORV::kMaxSegmentNameLength);
}

// The records of a download step are written without a flush each; the step's end hands
// them on to the file at once (the last step's end waits until they are there). They reach
// it in their order, so a crash costs only the records the file has not yet got, which the
// next log-in asks for again from the sequence the file holds. A failure is logged by the
// file.
void FlushStepStore(DownloadStores& stores, DownloadKind kind, const std::string& exchange, bool last)
{
    // A store still loading is its load thread's; its records come after the load. Between
    // steps the records written behind go on to the file while the next step is applied; the
    // last step waits for them all.
    const auto flush = [last](auto* store) {
        if (store != nullptr && store->IsOpen() && !store->IsLoading()) {
            if (last)
                store->Flush();
            else
                store->FlushBehind();
        }
    };
    switch (kind) {
    case DownloadKind::Master:
        flush(stores.Masters.Find(exchange));
        break;
    case DownloadKind::SymbolInfo:
        flush(stores.SymbolInfos.Find(exchange));
        break;
    case DownloadKind::Volatility:
        flush(stores.Volatilities.Find(exchange));
        break;
    }
}

}  // namespace

// ---- the stores ------------------------------------------------------------------------------

DownloadStores::DownloadStores() : DownloadStores(VRK::Platform::ApplicationFolder()) {}

DownloadStores::DownloadStores(const std::string& rootFolder) : m_root(rootFolder)
{
    BhavCopies.SetRootFolder(m_root);
    Underlying.SetRootFolder(m_root);
}

VRK::KORV::CVRKMaster* DownloadStores::Master(const std::string& exchange)
{
    VRK::KORV::CVRKMaster* master = Masters.GetOrCreate(exchange);
    if (master != nullptr) {
        const std::string folder = VRK::Platform::JoinPath(m_root, VRK::KORV::kMasterFolder);
        if (!VRK::Platform::CreateFolderPath(folder))
            VRK::Util::CVRKLog::Log(("Master folder not made: " + folder).c_str(), errno,
                                    "VRK::Net::DownloadStores::Master", __LINE__);
        master->SetMasterFolder(folder);
    }
    return master;
}

VRK::KORV::CVRKSymbol* DownloadStores::SymbolInfo(const std::string& exchange)
{
    VRK::KORV::CVRKSymbol* store = SymbolInfos.GetOrCreate(exchange);
    store->SetRootFolder(m_root);
    return store;
}

VRK::KORV::CVRKOptionVolatility* DownloadStores::Volatility(const std::string& exchange)
{
    VRK::KORV::CVRKOptionVolatility* store = Volatilities.GetOrCreate(exchange);
    store->SetRootFolder(m_root);
    return store;
}

// ---- load threads ---------------------------------------------------------------------------------

std::map<std::string, std::int32_t>& CDownloadSequence::StatesLocked(DownloadKind kind)
{
    switch (kind) {
    case DownloadKind::Master:
        return m_masterStates;
    case DownloadKind::SymbolInfo:
        return m_symbolInfoStates;
    case DownloadKind::Volatility:
        break;
    }
    return m_volatilityStates;
}

std::map<std::string, std::int64_t>& CDownloadSequence::TimesLocked(DownloadKind kind)
{
    switch (kind) {
    case DownloadKind::Master:
        return m_masterTimes;
    case DownloadKind::SymbolInfo:
        return m_symbolInfoTimes;
    case DownloadKind::Volatility:
        break;
    }
    return m_volatilityTimes;
}

bool CDownloadSequence::OnDownloadTimes(DownloadKind kind)
{
    std::map<std::string, std::int32_t> states;
    bool batch = false, started = false;
    {
        std::lock_guard guard(m_lock);
        bool& flag = m_batch[Index(kind)];
        if (!m_previousTimes.empty())
            flag = false;
        batch = std::exchange(flag, false);
        started = m_threadsStarted[Index(kind)];
        if (!batch && started && kind != DownloadKind::Master) {
            // What an earlier log-in of this session fetched in full is not asked for
            // again; a download the drop cut goes on below.
            auto& pending = StatesLocked(kind);
            const auto& fetched = m_fetched[Index(kind)];
            for (auto it = pending.begin(); it != pending.end();)
                it = fetched.count(it->first) != 0 ? pending.erase(it) : std::next(it);
        }
        states = StatesLocked(kind);
    }
    // A drop before this kind's files were loaded leaves them to this log-in: no store
    // exists yet that a request could continue from.
    if (batch || !started) {
        if (states.empty())
            return true;
        StartLoadThreads(kind);
        return false;
    }
    // A later log-in of this session: the files are loaded, so the requests continue from
    // the last record each store holds (a load thread still running sends its own).
    for (const auto& [exchange, state] : states) {
        if (IsFileLoading(kind, exchange))
            continue;
        switch (kind) {
        case DownloadKind::Master:
            SendMasterRequest(false, exchange, MSG_MASTER_UPDATE_REQUEST);
            break;
        case DownloadKind::SymbolInfo:
            SendSymbolInfoRequest(false, exchange);
            break;
        case DownloadKind::Volatility:
            SendOptVolatilityRequest(false, exchange);
            break;
        }
    }
    return states.empty();
}

bool CDownloadSequence::IsFileLoading(DownloadKind kind, const std::string& exchange) const
{
    std::lock_guard guard(m_lock);
    return m_fileLoading[Index(kind)].count(exchange) != 0;
}

void CDownloadSequence::StartMasterLoadThreads() { StartLoadThreads(DownloadKind::Master); }

void CDownloadSequence::StartSymbolInfoLoadThreads() { StartLoadThreads(DownloadKind::SymbolInfo); }

void CDownloadSequence::StartOptVolatilityLoadThreads() { StartLoadThreads(DownloadKind::Volatility); }

void CDownloadSequence::StartLoadThreads(DownloadKind kind)
{
    std::vector<std::pair<std::string, std::int64_t>> starts;
    {
        std::lock_guard guard(m_lock);
        if (std::exchange(m_threadsStarted[Index(kind)], true))
            return;
        if (kind == DownloadKind::SymbolInfo) {
            // The master threads have sent their requests; their handles are dropped.
            for (auto& [exchange, slot] : m_loadThreads)
                m_retiredThreads.push_back(std::move(slot));
            m_loadThreads.clear();
        }
        for (const auto& [exchange, state] : StatesLocked(kind)) {
            m_loadThreads.try_emplace(exchange);
            const auto time = TimesLocked(kind).find(exchange);
            starts.emplace_back(exchange, time == TimesLocked(kind).end() ? 0 : time->second);
        }
    }
    DownloadStores& stores = *m_ctx.Stores;
    for (const auto& [exchange, stamp] : starts) {
        switch (kind) {
        case DownloadKind::Master: {
            VRK::KORV::CVRKMaster* master = stores.Master(exchange);
            if (master == nullptr)
                continue;
            master->SetSegmentName(exchange);
            master->SetServerStamp(stamp);
            master->SetServerClockOffset(m_ctx.Net != nullptr ? m_ctx.Net->Login().ClockOffsetSeconds() : 0);
            break;
        }
        case DownloadKind::SymbolInfo: {
            VRK::KORV::CVRKSymbol* store = stores.SymbolInfo(exchange);
            store->exchangeName = exchange;
            store->serverStamp = stamp;
            break;
        }
        case DownloadKind::Volatility: {
            VRK::KORV::CVRKOptionVolatility* store = stores.Volatility(exchange);
            store->exchangeName = exchange;
            store->serverStamp = stamp;
            break;
        }
        }
        if (m_ctx.Flags->UserIdLocked) {
            {
                std::lock_guard guard(m_lock);
                m_startupProgress.insert(exchange);
            }
            Progress(ProgressText(kind) + exchange, "");
        }
        std::lock_guard guard(m_lock);
        auto& slot = m_loadThreads[exchange];
        // The exchange's thread of the kind before may not have returned yet, although it
        // sent its request long ago: it keeps its slot until it ends, and this kind's
        // load gets its own (a load left unstarted would never be asked for).
        if (slot && slot->IsRunning())
            m_retiredThreads.push_back(std::move(slot));
        if (!slot)
            slot = std::make_unique<VRK::Thread::CThreadSlot>();
        m_fileLoading[Index(kind)].insert(exchange);
        if (!VRK::Thread::BeginThreadOnce(
                *slot, [this, kind, name = exchange](std::stop_token) { LoadThreadBody(kind, name); }, "korvu-load"))
            m_fileLoading[Index(kind)].erase(exchange);
    }
}

void CDownloadSequence::LoadThreadBody(DownloadKind kind, std::string exchange)
{
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    DownloadStores& stores = *m_ctx.Stores;
    switch (kind) {
    case DownloadKind::Master:
        if (VRK::KORV::CVRKMaster* master = stores.Masters.Find(exchange))
            master->OpenMasterFile(exchange, master->GetServerStamp());
        break;
    case DownloadKind::SymbolInfo:
        if (VRK::KORV::CVRKSymbol* store = stores.SymbolInfos.Find(exchange))
            store->OpenFile(exchange, store->serverStamp);
        break;
    case DownloadKind::Volatility:
        if (VRK::KORV::CVRKOptionVolatility* store = stores.Volatilities.Find(exchange))
            store->OpenFile(exchange, store->serverStamp);
        break;
    }
    // From here a log-in after a drop asks for this exchange itself; asking twice only
    // repeats records the store already holds, asking never would stall the walk.
    {
        std::lock_guard guard(m_lock);
        m_fileLoading[Index(kind)].erase(exchange);
    }
    switch (kind) {
    case DownloadKind::Master:
        SendMasterRequest(false, exchange, MSG_MASTER_UPDATE_REQUEST);
        break;
    case DownloadKind::SymbolInfo:
        SendSymbolInfoRequest(false, exchange);
        break;
    case DownloadKind::Volatility:
        SendOptVolatilityRequest(false, exchange);
        break;
    }
}

void CDownloadSequence::JoinLoadThreads()
{
    std::vector<VRK::Thread::CThreadSlot*> slots;
    {
        std::lock_guard guard(m_lock);
        for (auto& [exchange, slot] : m_loadThreads)
            if (slot)
                slots.push_back(slot.get());
        for (auto& slot : m_retiredThreads)
            slots.push_back(slot.get());
    }
    // The slots live as long as this object; their threads never wait on this thread.
    for (VRK::Thread::CThreadSlot* slot : slots)
        VRK::Thread::WaitAndCloseHandle(*slot);
    DropAliasWalk();
}

// ---- requests ------------------------------------------------------------------------------------

void CDownloadSequence::SendMasterRequest(bool done, const std::string& exchange, MessageCode requestCode)
{
    if (done) {
        FinishDownload(DownloadKind::Master, exchange);
        return;
    }
    VRK::KORV::CVRKMaster* master = m_ctx.Stores->Masters.Find(exchange);
    if (master == nullptr)
        return;
    const std::int32_t sequence = master->GetLastSequence(exchange);
    CTagValueMessage message;
    message.Add(Tag::MessageCode, requestCode);
    message.AddString(Tag::Exchange, Exchange48(exchange));
    message.Add(Tag::UpdateStamp, static_cast<std::int64_t>(master->GetHighestUpdateStamp()));
    message.Add(Tag::Sequence, sequence);
    message.AddEnd();
    CVRKLog::Print("MasterRequest Exchange: #C SeqID: #i", false, exchange.c_str(), sequence);
    Send(message);
}

namespace {

// The request of the records of an exchange above the sequence the store holds.
void BuildSequencedRequest(CTagValueMessage& message, MessageCode code, const std::string& exchange,
                           std::int32_t sequence, const char* logFormat)
{
    message.Add(Tag::MessageCode, code);
    message.AddString(Tag::Exchange, Exchange48(exchange));
    message.Add(Tag::Sequence, sequence);
    message.AddEnd();
    CVRKLog::Print(logFormat, false, exchange.c_str(), sequence);
}

}  // namespace

void CDownloadSequence::SendSymbolInfoRequest(bool done, const std::string& exchange)
{
    if (done) {
        FinishDownload(DownloadKind::SymbolInfo, exchange);
        return;
    }
    VRK::KORV::CVRKSymbol* store = m_ctx.Stores->SymbolInfos.Find(exchange);
    if (store == nullptr)
        return;
    CTagValueMessage message;
    BuildSequencedRequest(message, MSG_SYMBOL_INFO_MASTER_REQUEST, exchange, store->GetLastSequence(exchange),
                          "SymbolInfoRequest  Exchange: #C SeqID: #i");
    Send(message);
}

void CDownloadSequence::SendOptVolatilityRequest(bool done, const std::string& exchange)
{
    if (done) {
        FinishDownload(DownloadKind::Volatility, exchange);
        return;
    }
    VRK::KORV::CVRKOptionVolatility* store = m_ctx.Stores->Volatilities.Find(exchange);
    if (store == nullptr)
        return;
    CTagValueMessage message;
    BuildSequencedRequest(message, MSG_OPTION_VOLATILITY_REQUEST, exchange, store->GetLastSequence(exchange),
                          "OptionVolatilityRequest  Exchange: #C SeqID: #i");
    Send(message);
}

void CDownloadSequence::FinishDownload(DownloadKind kind, const std::string& exchange)
{
    if (exchange.empty())
        return;
    bool wasPending = false, nowEmpty = false, marked = false;
    {
        std::lock_guard guard(m_lock);
        auto& states = StatesLocked(kind);
        wasPending = states.erase(exchange) != 0;
        nowEmpty = states.empty();
        marked = m_startupProgress.erase(exchange) != 0;
        m_fetched[Index(kind)].insert(exchange);
    }
    if (marked)
        Progress("", ProgressText(kind) + exchange);
    // A step for an exchange that was not pending (a repeated "done") moves nothing.
    if (!wasPending || !nowEmpty)
        return;
    if (kind == DownloadKind::Master) {
        if (m_ctx.Positions != nullptr)
            m_ctx.Positions->AttachContracts();
        StartAliasWalk();
    }
    SendNextSequenceRequest();
}

// ---- steps -------------------------------------------------------------------------------------

void CDownloadSequence::OnDownloadStep(DownloadKind kind, MessageCode code, CTagValueReader& reader)
{
    std::uint8_t done = 0;
    std::string exchange;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::DownloadDone)
            reader.Get(Tag::DownloadDone, done);
        else if (reader.GetTag() == Tag::Exchange)
            reader.GetStdString(exchange);
    }
    if (exchange.size() > VRK::KORV::kMaxSegmentNameLength)
        exchange.resize(VRK::KORV::kMaxSegmentNameLength);
    // While steps follow, the next one is asked for before this one's records are flushed and
    // indexed: the server makes it meanwhile, where the line stood idle for the flush.
    if (done == 0)
        SendStepRequest(kind, code, false, exchange);
    if (m_ctx.Stores != nullptr) {
        FlushStepStore(*m_ctx.Stores, kind, exchange, done != 0);
        // The step's records enter the segment's indexes together on the indexes' thread,
        // beside the next step or, after the last, beside the downloads that follow; a
        // reader of the indexes meanwhile enters what is left itself.
        if (kind == DownloadKind::Master) {
            if (VRK::KORV::CVRKMaster* master = m_ctx.Stores->Masters.Find(exchange)) {
                if (done != 0)
                    master->HandOverLast();
                else
                    master->HandOverPending();
            }
        }
    }
    if (done != 0)
        SendStepRequest(kind, code, true, exchange);
}

void CDownloadSequence::SendStepRequest(DownloadKind kind, MessageCode stepCode, bool done,
                                        const std::string& exchange)
{
    switch (kind) {
    case DownloadKind::Master:
        SendMasterRequest(done, exchange,
                          stepCode == MSG_MASTER_UPDATE_STEP ? MSG_MASTER_UPDATE_REQUEST : MSG_MASTER_REQUEST);
        break;
    case DownloadKind::SymbolInfo:
        SendSymbolInfoRequest(done, exchange);
        break;
    case DownloadKind::Volatility:
        SendOptVolatilityRequest(done, exchange);
        break;
    }
}

void CDownloadSequence::OnMasterDownloadStep(MessageCode code, CTagValueReader& reader)
{
    OnDownloadStep(DownloadKind::Master, code, reader);
}

void CDownloadSequence::OnSymbolInfoDownloadStep(CTagValueReader& reader)
{
    OnDownloadStep(DownloadKind::SymbolInfo, reader.GetCode(), reader);
}

void CDownloadSequence::OnOptVolatilityDownloadStep(CTagValueReader& reader)
{
    OnDownloadStep(DownloadKind::Volatility, reader.GetCode(), reader);
}

std::map<std::string, std::int32_t> CDownloadSequence::DownloadStates(DownloadKind kind) const
{
    std::lock_guard guard(m_lock);
    return const_cast<CDownloadSequence*>(this)->StatesLocked(kind);
}

bool CDownloadSequence::IsDownloading(DownloadKind kind, const std::string& exchange) const
{
    std::lock_guard guard(m_lock);
    return const_cast<CDownloadSequence*>(this)->StatesLocked(kind).count(exchange) != 0;
}

std::map<std::string, std::int64_t> CDownloadSequence::ServerTimes(DownloadKind kind) const
{
    std::lock_guard guard(m_lock);
    return const_cast<CDownloadSequence*>(this)->TimesLocked(kind);
}

std::map<std::string, std::int64_t> CDownloadSequence::PreviousServerTimes() const
{
    std::lock_guard guard(m_lock);
    return m_previousTimes;
}

bool CDownloadSequence::BatchFlag(DownloadKind kind) const
{
    std::lock_guard guard(m_lock);
    return m_batch[Index(kind)];
}

}  // namespace VRK::Net
