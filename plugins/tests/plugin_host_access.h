#pragma once
// The tests' view of a host's tables: set up what a plug-in's registration would, read what
// a call left behind.

#include <shared_mutex>

#include "plugins/plugin_host.h"

namespace VRK::Plugins {

struct PluginHostAccess {
    static PluginTables& Tables(CPluginHost& host) { return host; }
    static std::shared_mutex& Lock(CPluginHost& host) { return host.m_tableLock; }
};

inline PluginTables& TablesOf(CPluginHost& host) { return PluginHostAccess::Tables(host); }

}  // namespace VRK::Plugins
