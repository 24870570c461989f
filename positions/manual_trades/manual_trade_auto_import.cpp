#include "positions/manual_trades/manual_trade_auto_import.h"

#include <pthread.h>

#include <filesystem>

#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "platform/file_util.h"
#include "platform/message_target.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/format_set.h"
#include "positions/manual_trades/import_text.h"
#include "positions/manual_trades/manual_client_ids.h"

namespace VRK::KORV {
namespace {

constexpr const char* kWhere = "VRK::KORV::CManualTradeAutoImport";

void Log(const std::string& text, int line) { VRK::Util::CVRKLog::Log(text.c_str(), 0, kWhere, line); }

std::int64_t SystemNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string FileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CManualTradeAutoImport::CManualTradeAutoImport(IKnownClients& clientIds) : m_clientIds(clientIds) {}

CManualTradeAutoImport::~CManualTradeAutoImport() { Stop(); }

void CManualTradeAutoImport::Start(AutoImportServices services)
{
    std::unique_lock lock(m_mutex);
    if (m_running) {
        m_logWrite = services.LogWrite;
        m_wakeAsked = true;
        lock.unlock();
        m_wake.notify_all();
        return;
    }
    if (m_thread.joinable()) {
        // A worker that ended by itself (the frame closed) is gone; its handle is let go here.
        lock.unlock();
        m_thread.join();
        lock.lock();
    }
    m_stop = false;
    m_wakeAsked = false;
    lock.unlock();
    Prepare(std::move(services));
    lock.lock();
    m_running = true;
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error& e) {
        m_running = false;
        Log(std::string("the import worker could not be started: ") + e.what(), __LINE__);
    }
}

void CManualTradeAutoImport::Stop()
{
    std::unique_lock lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
    if (!m_thread.joinable())
        return;
    if (!m_exited.wait_for(lock, m_services.StopWait, [this] { return !m_running; })) {
        // The worker waits for the UI thread's answer to a send, and this is the UI thread.
        Log("the import worker still waits on the main frame; its target is closed", __LINE__);
        lock.unlock();
        if (m_services.Frame != nullptr)
            m_services.Frame->Close();
        lock.lock();
    }
    lock.unlock();
    m_thread.join();
}

void CManualTradeAutoImport::Prepare(AutoImportServices services)
{
    {
        std::lock_guard lock(m_mutex);
        m_services = std::move(services);
        m_logWrite = m_services.LogWrite;
    }
    std::lock_guard sets(m_setsMutex);
    for (const std::string& name : ListFormatSets(m_services.FormatSetFolder))
        m_sets[name] = SetState{};
}

bool CManualTradeAutoImport::Running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void CManualTradeAutoImport::AddFormatSetName(const std::string& name)
{
    {
        std::lock_guard sets(m_setsMutex);
        m_sets.try_emplace(name);
    }
    // A saved set is read at once: a worker with no set sleeps until one is saved, and the
    // set just saved may have switched its import on.
    {
        std::lock_guard lock(m_mutex);
        m_wakeAsked = true;
    }
    m_wake.notify_all();
}

bool CManualTradeAutoImport::HasFormatSets() const
{
    std::lock_guard sets(m_setsMutex);
    return !m_sets.empty();
}

void CManualTradeAutoImport::SetLogWrite(bool on)
{
    std::lock_guard lock(m_mutex);
    m_logWrite = on;
}

std::vector<std::string> CManualTradeAutoImport::FormatSetNames() const
{
    std::lock_guard sets(m_setsMutex);
    std::vector<std::string> names;
    for (const auto& [name, state] : m_sets)
        names.push_back(name);
    return names;
}

bool CManualTradeAutoImport::StopAsked() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

std::int64_t CManualTradeAutoImport::Now() const { return m_services.NowNs ? m_services.NowNs() : SystemNowNs(); }

void CManualTradeAutoImport::Loop()
{
    pthread_setname_np(pthread_self(), "trade-import");
    for (;;) {
        // Sets are only ever added, each with a wake, so a worker that saw none may sleep
        // untimed: with no set a pass reads nothing, and waking every interval to find so
        // would be the run's only work while nobody imports.
        const bool hasSets = HasFormatSets();
        {
            std::unique_lock lock(m_mutex);
            const auto woken = [this] { return m_stop || m_wakeAsked; };
            if (hasSets)
                m_wake.wait_for(lock, m_services.Interval, woken);
            else
                m_wake.wait(lock, woken);
            m_wakeAsked = false;
            if (m_stop)
                break;
        }
        RunPass();
        if (m_services.Frame != nullptr && m_services.Frame->IsClosed())
            break;  // nobody is left to take a trade
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_exited.notify_all();
}

void CManualTradeAutoImport::RunPass()
{
    for (const std::string& name : FormatSetNames()) {
        if (StopAsked() || (m_services.Frame != nullptr && m_services.Frame->IsClosed()))
            return;
        // The set's own state is the worker's alone during its import; the lock guards only
        // the map (names join from the UI thread).
        SetState* state = nullptr;
        {
            std::lock_guard sets(m_setsMutex);
            state = &m_sets[name];
        }
        ImportSet(name, *state);
    }
}

void CManualTradeAutoImport::ImportSet(const std::string& name, SetState& state)
{
    FormatSet set;
    const std::string setPath =
        VRK::Platform::JoinPath(m_services.FormatSetFolder, name + std::string(kFormatSetExtension));
    if (!ReadFormatSetFile(setPath, set) || !set.Settings.AutoImport)
        return;
    std::string error;
    const std::optional<std::string> path = TradeFilePathOf(set.Settings, Now() / kImportNsPerSecond, &error);
    if (!path) {
        if (state.LoggedPathError != error) {
            Log(name + ": " + error + "; the set is skipped", __LINE__);
            state.LoggedPathError = error;
        }
        return;
    }
    state.LoggedPathError.clear();
    if (path->empty())
        return;
    // A new day's file starts from its beginning; yesterday's position is of no more use.
    for (auto it = state.Positions.begin(); it != state.Positions.end();)
        it = it->first == *path ? std::next(it) : state.Positions.erase(it);
    ReadPosition& position = state.Positions[*path];

    ImportFileInput input;
    input.Path = *path;
    input.HeaderRow = set.Settings.Header;
    for (std::size_t row = 0; row < set.Rows.size(); ++row)
        if (!set.Rows[row].Column.empty())
            input.Mapped[static_cast<int>(row)] = set.Rows[row];
    const ImportValues values = BuildImportValues(set);
    input.Values = &values;
    {
        std::lock_guard lock(m_mutex);
        input.LogWrite = m_logWrite;
    }
    input.Line.NowNs = Now();
    input.Line.Master = m_services.Master;
    input.Line.Expiry = m_services.Expiry;
    input.Line.Clients = &m_clientIds;
    input.Deliver = [this](std::int32_t kind, const TradeRecord& trade) { return Deliver(kind, trade); };

    const ImportFileReport report = ManualTradeImportFile(input, position);
    const std::string file = FileNameOf(*path);
    if (report.NotWrittenLine != 0) {
        // The store kept nothing of it: the line is read again at the next pass. Told once
        // until a write succeeds, as a pass every few seconds would repeat it.
        if (!state.NotWrittenTold) {
            const std::string text = file + " line " + std::to_string(report.NotWrittenLine) +
                                     " could not be saved in the trade file; it and the lines after it are "
                                     "imported once the file takes them";
            Log(name + ": " + text, __LINE__);
            if (m_services.Notify)
                m_services.Notify(text);
            state.NotWrittenTold = true;
        }
    } else if (report.Taken > 0) {
        state.NotWrittenTold = false;
    }
    for (std::int64_t line : report.Latin1Lines)
        Log(name + ": " + file + " line " + std::to_string(line) + " is not UTF-8; it was read as Latin-1", __LINE__);
    for (const auto& [line, reason] : report.Refused)
        Log(name + ": " + file + " line " + std::to_string(line) + ": " + reason, __LINE__);
    if (!report.Refused.empty() && m_services.Notify) {
        const std::size_t count = report.Refused.size();
        m_services.Notify(std::to_string(count) + (count == 1 ? " line of " : " lines of ") + file +
                          (count == 1 ? " was" : " were") + " not imported; first: line " +
                          std::to_string(report.Refused.front().first) + ": " + report.Refused.front().second);
    }
}

DeliveryAnswer CManualTradeAutoImport::Deliver(std::int32_t kind, const TradeRecord& trade)
{
    auto closed = [this] { return m_services.Frame->IsClosed(); };
    if (StopAsked() || m_services.Frame == nullptr || closed())
        return DeliveryAnswer::Stop;
    const VRK::Platform::LRESULT answer = m_services.Frame->SendMessage(
        VRK::Net::WM_MANUAL_TRADE_CHANGE, static_cast<VRK::Platform::WPARAM>(kind),
        reinterpret_cast<VRK::Platform::LPARAM>(&trade));
    // A closed target answers 0 too: that is not "new".
    if (closed())
        return DeliveryAnswer::Stop;
    if (answer == kManualTradeNotWritten)
        return DeliveryAnswer::NotWritten;
    return answer == kManualTradeTaken ? DeliveryAnswer::New : DeliveryAnswer::Known;
}

}  // namespace VRK::KORV
