#include "app/reference_services.h"

#include "app/local_servers.h"
#include "app/settings/app_settings.h"
#include "positions/error_report/error_reports.h"

namespace VRK::KORV {

void CProgramSequenceServices::EnableErrorReports()
{
    m_reports.EnableErrorReports();
    if (m_clearReceived)
        m_clearReceived();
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
