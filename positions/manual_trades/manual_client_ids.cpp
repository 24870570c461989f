#include "positions/manual_trades/manual_client_ids.h"

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "positions/manual_trades/import_text.h"
#include "positions/position_notice_sink.h"

namespace VRK::KORV {

void CManualClientIds::SetFolder(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
    m_folder = folder;
}

void CManualClientIds::SetNoticeSink(IPositionNoticeSink* sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = sink;
}

bool CManualClientIds::LoadOrSaveManualClientIds(bool load)
{
    std::vector<std::string> announced;
    bool ok = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_folder.empty() || !VRK::Platform::CreateFolderPath(m_folder))
            return false;
        const std::string path = VRK::Platform::JoinPath(m_folder, kManualClientIdFile);
        if (load) {
            std::string contents;
            if (!VRK::Platform::FileExists(path)) {
                // A new, empty list: a crash could lose nothing of it, so the disk is not
                // waited for (the first start writes it).
                ok = VRK::Platform::WriteSettingsFile(path, {});
            } else if (!VRK::Platform::ReadWholeFile(path, contents)) {
                ok = false;
            } else {
                for (std::string_view line : SplitImportLines(contents)) {
                    if (line.empty())
                        continue;
                    std::string id = ImportLineText(line);
                    if (m_ids.insert(id).second)
                        announced.push_back(std::move(id));
                }
            }
        } else {
            std::string contents;
            for (auto it = m_ids.rbegin(); it != m_ids.rend(); ++it) {
                contents += *it;
                contents += '\n';
                announced.push_back(*it);
            }
            // A new file holds every id at once or the old one stays: no list is ever half written.
            ok = VRK::Platform::WriteFileAtomic(path, contents);
        }
        if (!ok)
            VRK::Util::CVRKLog::Log(("cannot " + std::string(load ? "read " : "write ") + path).c_str(), 0,
                                    "VRK::KORV::CManualClientIds::LoadOrSaveManualClientIds", __LINE__);
        else if (load)
            m_loaded = true;
    }
    Announce(announced);
    return ok;
}

bool CManualClientIds::Loaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

bool CManualClientIds::Contains(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    return m_ids.count(id) != 0;
}

bool CManualClientIds::Add(const std::string& id)
{
    if (id.empty())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ids.insert(id).second)
            return false;
    }
    Announce({id});
    return true;
}

std::set<std::string> CManualClientIds::Ids() const
{
    std::lock_guard lock(m_mutex);
    return m_ids;
}

void CManualClientIds::Announce(const std::vector<std::string>& ids)
{
    IPositionNoticeSink* sink = nullptr;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
    }
    if (sink == nullptr)
        return;
    for (const std::string& id : ids) {
        VRK::Base::CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, PLG_MANUAL_CLIENT_ID);
        message.AddStdString(VRK::Tag::ClientID, id);
        sink->SendNotice(message);
    }
}

}  // namespace VRK::KORV
