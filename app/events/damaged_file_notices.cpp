#include "app/events/damaged_file_notices.h"

namespace VRK::KORV {

void CDamagedFileNotices::Attach()
{
    m_attached = true;
    VRK::Base::SetDamagedFileSink(this);
}

void CDamagedFileNotices::Detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    VRK::Base::SetDamagedFileSink(nullptr);
}

void CDamagedFileNotices::OnDamagedFile(const VRK::Base::DamagedFileReport& report)
{
    if (m_show)
        m_show(VRK::Base::DamagedFileNoticeText(report));
}

}  // namespace VRK::KORV
