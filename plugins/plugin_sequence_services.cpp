/*
 * Hands the log-in sequence its own copy of the host's code pairs, in ascending order of request
 * code.
 */
#include "plugins/plugin_sequence_services.h"

#include "plugins/plugin_host.h"

namespace VRK::Plugins {

std::vector<std::pair<std::uint16_t, std::uint16_t>> CPluginSequenceServices::PluginMessageCodes()
{
    std::map<std::uint16_t, std::uint16_t> codes;
    m_host.GetPluginMessageCodes(codes);
    return {codes.begin(), codes.end()};
}

}  // namespace VRK::Plugins
