#include "app/reference_services.h"

#include "app/events/virtual_trade_day.h"
#include "app/local_servers.h"
#include "app/session_root.h"
#include "net/broadcast/session_hub.h"
#include "app/settings/app_settings.h"
#include "positions/error_report/error_reports.h"

namespace VRK::KORV {

void CProgramSequenceServices::EnableErrorReports()
{
    m_reports.EnableErrorReports();
    if (m_shell != nullptr)
        m_shell->ClearErrorReportReceived();
}

void CProgramSequenceShell::ClearErrorReportReceived()
{
    if (m_owners.sessions)
        m_owners.sessions->Net().SetErrorReportReceived(false);
}

bool CProgramSequenceShell::RollVirtualTradeDay()
{
    if (!m_owners.virtualDay)
        return false;
    return m_owners.uiCalls.Run([this] { return m_owners.virtualDay->Roll(); });
}

int CProgramSequenceServices::LoginCount() { return m_settings.m_nTermsConditionCount.load(); }

// The servers read their own settings at the start: the ports passed are the session's copy.
void CProgramSequenceServices::StartRtdServer(int)
{
    std::lock_guard guard(m_localServersLock);
    if (m_localServers != nullptr)
        m_localServers->StartRtdServer();
}

void CProgramSequenceServices::StartOrderServer(int)
{
    std::lock_guard guard(m_localServersLock);
    if (m_localServers != nullptr)
        m_localServers->StartOrderServer();
}

}  // namespace VRK::KORV
