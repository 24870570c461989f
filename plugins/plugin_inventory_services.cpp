/*
 * Keeps the server's plug-in list in m_serverList and compares it with the local inventory in
 * m_profile to decide which files to offer. A list enters through OnPluginServerList, which stores
 * it, copies the server versions into the profile, works out the offer and calls OnOffer when
 * there is one. Offer, ListEntries and StatusEntries build their answers afresh on each call, so
 * they follow later changes in the profile. Initialize has to run first, because it gives the
 * profile its folders. Calls about the rest of the program go to m_inner, with a neutral answer
 * when that is null.
 */
#include "plugins/plugin_inventory_services.h"

#include <algorithm>
#include <cstring>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"
#include "plugins/plugin_host.h"

namespace VRK::Plugins {

using VRK::Util::CVRKLog;

CPluginInventoryServices::CPluginInventoryServices(VRK::Net::ISequenceServices* inner, const CPluginHost* host)
    : m_inner(inner), m_host(host)
{}

void CPluginInventoryServices::Initialize(const std::string& appFolder, const std::string& programPath)
{
    // The program's start does not wait on hashing its own executable and the plug-ins.
    m_profile.HashInBackground = true;
    // HashInBackground has to be set before this call for the profile to see it at start-up.
    m_profile.Initialize(Platform::JoinPath(appFolder, "Data"), programPath, Platform::JoinPath(appFolder, "Updates"),
                         Platform::JoinPath(appFolder, "Plugin"));
}

// Works on a copy of the server list, so m_lock is already released when the profile takes its own
// lock for the snapshot.
std::vector<std::string> CPluginInventoryServices::Offer() const
{
    std::map<std::string, OfferedFile> offer;
    {
        std::lock_guard guard(m_lock);
        offer = m_serverList;
    }
    std::map<std::string, InstalledFile> installed;
    // SelectOfferedRows gets no ignore flag: leaving an ignored file out of the installed map is
    // what keeps it out of the offer.
    for (const auto& [name, entry] : m_profile.Snapshot()) {
        // An ignored file is never offered.
        if (entry.Ignore != 0)
            continue;
        installed[name] = InstalledFile{entry.Version, entry.Checksum};
    }
    return SelectOfferedRows(offer, installed);
}

std::map<std::string, CDllUpdateListRows::Entry> CPluginInventoryServices::ListEntries() const
{
    std::map<std::string, CDllUpdateListRows::Entry> entries;
    for (const auto& [name, entry] : m_profile.Snapshot())
        entries[name] = CDllUpdateListRows::Entry{entry.Version, entry.ServerVersion, entry.Ignore != 0};
    return entries;
}

std::vector<std::pair<std::string, CDllUpdateListRows::Entry>> CPluginInventoryServices::StatusEntries() const
{
    const auto entries = ListEntries();
    // The map hands its rows over sorted by name, so the vector has a stable order.
    return {entries.begin(), entries.end()};
}

bool CPluginInventoryServices::RollVirtualTradeDay() { return m_inner != nullptr && m_inner->RollVirtualTradeDay(); }

void CPluginInventoryServices::EnableErrorReports()
{
    if (m_inner != nullptr)
        m_inner->EnableErrorReports();
}

// Merges both sources by request code. emplace keeps the first response when m_inner names a
// request twice, and the host is handed the map already holding those pairs. The result is sorted
// by request code.
std::vector<std::pair<std::uint16_t, std::uint16_t>> CPluginInventoryServices::PluginMessageCodes()
{
    std::map<std::uint16_t, std::uint16_t> codes;
    if (m_inner != nullptr)
        for (const auto& [request, response] : m_inner->PluginMessageCodes())
            codes.emplace(request, response);
    if (m_host != nullptr)
        m_host->GetPluginMessageCodes(codes);
    return {codes.begin(), codes.end()};
}

int CPluginInventoryServices::LoginCount() { return m_inner != nullptr ? m_inner->LoginCount() : 1; }

void CPluginInventoryServices::StartRtdServer(int port)
{
    if (m_inner != nullptr)
        m_inner->StartRtdServer(port);
}

void CPluginInventoryServices::StartOrderServer(int port)
{
    if (m_inner != nullptr)
        m_inner->StartOrderServer(port);
}

void CPluginInventoryServices::RegisterPluginFile(const std::string& name, const std::string& path)
{
    m_profile.RegisterFile(name, path);
}

void CPluginInventoryServices::ApplyPendingUpdate()
{
    // Received files wait in "Plugin": libraries load at the next start, where a staged
    // program or package is handed over before anything else runs.
    CVRKLog::Log("Plugin update received; it takes effect at the next start", 0,
                 "VRK::Plugins::CPluginInventoryServices::ApplyPendingUpdate", __LINE__);
    if (m_inner != nullptr)
        m_inner->ApplyPendingUpdate();
}

void CPluginInventoryServices::ClearPluginUpdateData()
{
    std::lock_guard guard(m_lock);
    m_serverList.clear();
}

// Leaves checksum untouched when the name is unknown, so callers must test the result before
// reading it.
bool CPluginInventoryServices::FindPluginChecksum(const std::string& name, std::uint8_t checksum[16])
{
    PluginInventoryEntry entry;
    if (!m_profile.FindPluginFileEntry(name, entry))
        return false;
    std::memcpy(checksum, entry.Checksum.data(), entry.Checksum.size());
    return true;
}

bool CPluginInventoryServices::IsPluginUpdateIgnored(const std::string& name)
{
    return m_profile.IsPluginUpdateIgnored(name);
}

void CPluginInventoryServices::OnPluginServerList(const std::vector<VRK::Net::PluginServerFile>& files)
{
    {
        // The lock ends with this block because Offer takes m_lock again and a std::mutex cannot
        // be locked twice by one thread. The new list replaces the old one whole; for a name
        // listed twice the last row counts.
        std::lock_guard guard(m_lock);
        m_serverList.clear();
        for (const auto& file : files)
            m_serverList[file.Name] = OfferedFile{file.Version, file.Checksum};
    }
    for (const auto& file : files)
        m_profile.SetServerVersion(file.Name, file.Version);
    const std::vector<std::string> offer = Offer();
    std::string names;
    for (const std::string& name : offer)
        names += (names.empty() ? "" : ",") + name;
    CVRKLog::Log(("Plugin list from the server: " + std::to_string(files.size()) + " files, offered: " + names).c_str(),
                 0, "VRK::Plugins::CPluginInventoryServices::OnPluginServerList", __LINE__);
    // No lock is held here, so the callback may itself call Offer or ListEntries.
    if (!offer.empty() && OnOffer)
        OnOffer();
}

// The comparison is exact: "true", "1" or an empty value all give false.
bool ShowUpdateListFirst(const std::string& doitValue) { return doitValue == "TRUE"; }

}  // namespace VRK::Plugins
