#include "app/exports/export_support.h"

#include "base/log/vrk_log.h"

namespace VRK::KORV::Exports {

void LogExportFailure(const char* exportName, const char* what)
{
    const std::string line = std::string(exportName) + " failed: " + (what != nullptr ? what : "");
    Util::CVRKLog::Log(line.c_str(), 0, exportName, __LINE__);
}

bool FirstExportNotice(const std::string& key)
{
    // The plug-in host keeps what was noted: the exports take no context of their own, and
    // it lives as long as any plug-in may call.
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    return host == nullptr || host->FirstNotice(key);
}

void LogServiceMissing(const char* exportName)
{
    if (!FirstExportNotice(std::string("missing service: ") + exportName))
        return;
    const std::string line = std::string(exportName) + ": not available in this build, the caller's default is used";
    Util::CVRKLog::LogText(line.c_str(), false);
}

void AppendText(KorvuTextSink* sink, const std::u16string& text)
{
    if (sink != nullptr && sink->append != nullptr)
        sink->append(sink->context, text.data(), static_cast<std::uint32_t>(text.size()));
}

}  // namespace VRK::KORV::Exports
