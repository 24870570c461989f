#pragma once
// The tests' view of a host's tables: set up what a plug-in's registration would, read what
// a call left behind.

#include <mutex>
#include <shared_mutex>

#include "plugins/plugin_host.h"

namespace VRK::Plugins {

struct PluginHostAccess {
    static PluginTables& Tables(CPluginHost& host) { return host.m_registry.m_tables; }
    // Runs the change under the registry's own lock, for a test whose host other threads see.
    template <class Change>
    static void Locked(CPluginHost& host, Change&& change)
    {
        std::unique_lock guard(host.m_registry.m_lock);
        change(host.m_registry.m_tables);
    }
};

inline PluginTables& TablesOf(CPluginHost& host) { return PluginHostAccess::Tables(host); }

}  // namespace VRK::Plugins
