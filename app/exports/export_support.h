#pragma once
// What every export facade shares: the caller's return address noted for the plug-in host,
// no exception ever leaving toward the plug-in, and one log line per export whose service
// the program does not offer yet (the caller then gets its default).

#include <exception>
#include <string>

#include "app/exports/host_exports.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "plugins/plugin_host.h"

namespace VRK::KORV::Exports {

void LogExportFailure(const char* exportName, const char* what);
// Once per export while the plug-in host lives (on every call without one): its service is
// not there, so the caller gets its default.
void LogServiceMissing(const char* exportName);
// The first time, while the plug-in host lives, the key is noted (always without a host):
// what the exports log once rather than on every call.
bool FirstExportNotice(const std::string& key);

// Runs body; any exception is logged and the fallback returned instead.
template <typename R, typename Body>
R Guarded(const char* exportName, R fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& error) {
        LogExportFailure(exportName, error.what());
    } catch (...) {
        LogExportFailure(exportName, "unknown exception");
    }
    return fallback;
}

template <typename Body>
void GuardedVoid(const char* exportName, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        LogExportFailure(exportName, error.what());
    } catch (...) {
        LogExportFailure(exportName, "unknown exception");
    }
}

// Appends a text to a plug-in's sink (nothing without one).
void AppendText(KorvuTextSink* sink, const std::u16string& text);

}  // namespace VRK::KORV::Exports

// The first statement of every export: who called, for GetCallerPluginModule.
#define KORVU_EXPORT_CALLER() const VRK::Plugins::CallerScope korvuCallerScope(__builtin_return_address(0))

// An export whose service is not built: log once and give the caller's default.
#define KORVU_SERVICE_MISSING(name) VRK::KORV::Exports::LogServiceMissing(name)
