#include "app/program_virtual_day.h"

#include <ctime>

#include "app/session_root.h"
#include "base/log/vrk_log.h"
#include "net/session/session_dispatch.h"
#include "plugins/plugin_host.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

std::optional<std::string> CProgramVirtualDayStore::Read()
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
    std::string text;
    if (!registry.Open(kVirtualTradeKey) || !registry.Read(kVirtualTradeValue, text))
        return std::nullopt;
    return text;
}

bool CProgramVirtualDayStore::Write(const std::string& text)
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
    return registry.CreateKey(kVirtualTradeKey) && registry.Write(kVirtualTradeValue, text);
}

void CProgramVirtualDayStore::BackupTrades() { m_trades.BackupFile(); }

std::int64_t CProgramVirtualDaySession::NowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr)) + m_sessions->PluginHost().ServerClockOffsetSeconds();
}

std::int32_t CProgramVirtualDaySession::UserType() { return m_sessions->UserType(); }

bool CProgramVirtualDaySession::SendToAccess(VRK::Base::CTagValueMessage& message)
{
    if (m_sessions->Session().Send(message))
        return true;
    VRK::Util::CVRKLog::Log("the trade-history request could not be sent", 0,
                            "VRK::KORV::CProgramVirtualDaySession::SendToAccess", __LINE__);
    return false;
}

}  // namespace VRK::KORV
