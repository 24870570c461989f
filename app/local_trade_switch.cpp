#include "app/local_trade_switch.h"

#include "app/settings/app_settings.h"
#include "positions/manual_trades/manual_trade_profile.h"

namespace VRK::KORV {

CLocalTradeSwitch::CLocalTradeSwitch(Parts parts) : m_parts(std::move(parts)) {}

void CLocalTradeSwitch::ReadStored()
{
    const std::optional<std::int32_t> stored =
        m_parts.Program != nullptr ? m_parts.Program->ReadStoredValue() : std::nullopt;
    const bool on = stored ? *stored == 1 : m_parts.Settings != nullptr && m_parts.Settings->m_bLocalTrade.load();
    if (m_parts.Settings != nullptr) {
        m_parts.Settings->m_bLocalTrade = on;
        m_parts.Settings->m_bLocalTradeStored = stored.has_value();
    }
    if (m_parts.SessionFlag != nullptr)
        m_parts.SessionFlag->store(on);
}

void CLocalTradeSwitch::Switch(bool on)
{
    if (m_parts.Settings != nullptr) {
        m_parts.Settings->m_bLocalTrade = on;
        m_parts.Settings->m_bLocalTradeStored = true;
    }
    if (m_parts.SessionFlag != nullptr)
        m_parts.SessionFlag->store(on);
    // Off keeps what the store holds for the rest of the run; the session stops filing.
    if (on && m_parts.Store != nullptr)
        m_parts.Store->OpenAfterSwitchOn();
}

bool CLocalTradeSwitch::On() const { return m_parts.SessionFlag != nullptr && m_parts.SessionFlag->load(); }

LocalTradeSwitch CLocalTradeSwitch::StoreSwitch() { return {m_parts.SessionFlag, this}; }

std::int32_t CLocalTradeSwitch::UserType() { return m_parts.Program != nullptr ? m_parts.Program->LoggedInUserType() : 0; }

bool CLocalTradeSwitch::StoredValueFound()
{
    return m_parts.Settings == nullptr || m_parts.Settings->m_bLocalTradeStored.load();
}

void CLocalTradeSwitch::StoreSwitchedOn()
{
    if (m_parts.Settings != nullptr) {
        m_parts.Settings->m_bLocalTrade = true;
        m_parts.Settings->m_bLocalTradeStored = true;
    }
    if (m_parts.Program != nullptr)
        m_parts.Program->StoreSwitchedOnValue();
}

}  // namespace VRK::KORV
