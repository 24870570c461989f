#include "app/reference_services.h"

#include "positions/error_report/error_reports.h"

namespace VRK::KORV {

void CProgramSequenceServices::EnableErrorReports()
{
    m_reports.EnableErrorReports();
    if (m_clearReceived)
        m_clearReceived();
}

}  // namespace VRK::KORV
