#include "app/reference_services.h"

#include "app/settings/app_settings.h"
#include "positions/error_report/error_reports.h"

namespace VRK::KORV {

void CProgramSequenceServices::EnableErrorReports()
{
    m_reports.EnableErrorReports();
    if (m_clearReceived)
        m_clearReceived();
}

int CProgramSequenceServices::LoginCount() { return g_AppSettings.m_nTermsConditionCount.load(); }

bool CProgramSequenceServices::RollVirtualTradeDay()
{
    if (!m_virtualTradeDay.Now)
        return false;
    return VRK::KORV::RollVirtualTradeDay(m_virtualTradeDay);
}

}  // namespace VRK::KORV
