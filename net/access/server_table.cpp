#include "net/access/server_table.h"

namespace VRK::Net {

void ServerTable::Set(const std::string& name, const std::string& address, CaClient* session)
{
    std::lock_guard guard(m_lock);
    m_entries[name] = ServerEntry{address, session};
}

void ServerTable::Erase(const std::string& name)
{
    std::lock_guard guard(m_lock);
    m_entries.erase(name);
}

bool ServerTable::Contains(const std::string& name) const
{
    std::lock_guard guard(m_lock);
    return m_entries.count(name) != 0;
}

bool ServerTable::Find(const std::string& name, ServerEntry& entry) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return false;
    entry = it->second;
    return true;
}

std::map<std::string, ServerEntry> ServerTable::Copy() const
{
    std::lock_guard guard(m_lock);
    return m_entries;
}

void ServerTable::Clear()
{
    std::lock_guard guard(m_lock);
    m_entries.clear();
    m_selected.clear();
}

std::string ServerTable::SelectedServer() const
{
    std::lock_guard guard(m_lock);
    return m_selected;
}

void ServerTable::SetSelectedServer(const std::string& name)
{
    std::lock_guard guard(m_lock);
    m_selected = name;
}

CaClient* ServerTable::SelectedSession() const
{
    std::lock_guard guard(m_lock);
    const auto it = m_entries.find(m_selected);
    return it == m_entries.end() ? nullptr : it->second.Session;
}

void ServerTable::ForgetSession(const CaClient* session)
{
    std::lock_guard guard(m_lock);
    for (auto& [name, entry] : m_entries)
        if (entry.Session == session)
            entry.Session = nullptr;
}

std::string ServerTable::HostAddressText(const std::string& markedServer) const
{
    std::lock_guard guard(m_lock);
    std::string text;
    for (const auto& [name, entry] : m_entries) {
        if (!text.empty())
            text += ';';
        text += name;
        if (name == markedServer)
            text += '*';
        text += '|';
        text += entry.Address;
    }
    return text;
}

}  // namespace VRK::Net
