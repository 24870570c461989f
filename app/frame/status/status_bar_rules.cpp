#include "app/frame/status/status_bar_rules.h"

#include <algorithm>

#include "base/version.h"

namespace VRK::KORV {

std::optional<int> GatewayIcon(bool listInUse, const std::vector<std::string>& gateways,
                               const std::map<std::string, std::int32_t>& states)
{
    if (!listInUse)
        return kStatusIconConnected;
    if (gateways.empty())
        return std::nullopt;
    int up = 0;
    int down = 0;
    for (const std::string& gateway : gateways) {
        const auto it = states.find(gateway);
        if (it != states.end() && it->second == kGatewayStateOpen)
            ++up;
        else
            ++down;
    }
    if (up > 0)
        return down > 0 ? kStatusIconSomeUp : kStatusIconAllUp;
    return kStatusIconConnected;
}

int BroadcastStateIcon(bool clientExists, std::int32_t state)
{
    return clientExists && state == kBroadcastStateConnected ? kStatusIconConnected : kStatusIconNotConnected;
}

int CBroadcastLamp::OnConnected(std::optional<int> gatewayIcon)
{
    m_up = true;
    return gatewayIcon.value_or(kStatusIconConnected);
}

int CBroadcastLamp::OnLineState(bool clientExists, std::int32_t state)
{
    const int icon = BroadcastStateIcon(clientExists, state);
    m_up = icon != kStatusIconNotConnected;
    return icon;
}

std::optional<int> CBroadcastLamp::OnGateways(std::optional<int> gatewayIcon) const
{
    return m_up ? gatewayIcon : std::nullopt;
}

int CBroadcastLamp::OnLineLost()
{
    m_up = false;
    return kStatusIconNotConnected;
}

StatusIconChange SessionStateIcons(bool sessionFound, std::int32_t connectionState)
{
    if (!sessionFound)
        return {};
    if (connectionState == kSessionStateConnected)
        return {kStatusIconConnected, std::nullopt};
    return {kStatusIconNotConnected, kStatusIconNotConnected};
}

BadgeState ErrorReportBadge(int count) { return {count, count >= 1 ? kBadgeRed : 0u}; }

BadgeState ChatBadge(int count) { return {count, kBadgeRed}; }

std::string UatWarningText(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text + kUatWarningSentence;
}

LockKeyTexts LockKeyTextsFor(std::optional<std::uint32_t> indicators)
{
    if (!indicators)
        return {};
    const std::uint32_t bits = *indicators;
    return {(bits & 1u) != 0 ? "CAP" : "", (bits & 2u) != 0 ? "NUM" : "", (bits & 4u) != 0 ? "SCRL" : ""};
}

std::string WorkspaceBaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

std::string ComposeFrameTitle(const FrameTitleParts& parts)
{
    std::string title = parts.userTitle.empty() ? std::string("KORVU") : parts.userTitle;
    // The version About shows, so the two never disagree.
    title += std::string(" (") + VRK::Base::VersionText() + ")" + kMakerLine;
    // Without a workspace file there is no name to show, and an empty "()" would read as a fault.
    const std::string workspace = WorkspaceBaseName(parts.workspacePath);
    if (!workspace.empty())
        title += " (" + workspace + ")";
    if (!parts.userPart.empty())
        title += "              (" + parts.userPart + ")";
    if (!parts.brokerName.empty())
        title += " (" + parts.brokerName + ")";
    std::replace(title.begin(), title.end(), ',', '.');
    return title;
}

}  // namespace VRK::KORV
