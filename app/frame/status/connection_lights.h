#pragma once
// The connection pop-up's lights from the session's tables: an exchange's access light
// follows the access server's gateway state of its segment, its broadcast light the
// broadcast server's.

#include "ui/theme/status_grid.h"

namespace VRK::Net {
class SessionTables;
class CGatewayStateTable;
}  // namespace VRK::Net

namespace VRK::KORV {

// Thread: UI; the tables guard themselves and outlive the frame's pop-ups.
class CSessionConnectionLights final : public VRK::UI::IConnectionLightsSource {
public:
    CSessionConnectionLights(const VRK::Net::SessionTables& tables, const VRK::Net::CGatewayStateTable& broadcastSegments)
        : m_tables(tables), m_broadcastSegments(broadcastSegments)
    {}
    std::map<std::string, VRK::UI::ConnectionLights> Lights() const override;

private:
    const VRK::Net::SessionTables& m_tables;
    const VRK::Net::CGatewayStateTable& m_broadcastSegments;
};

}  // namespace VRK::KORV
