#pragma once
// The virtual-trade day's roll over the program: the registry value and the manual-trade
// store's backup, and the session of the logged-in user.

#include <memory>
#include <optional>
#include <string>

#include "app/events/virtual_trade_day.h"

namespace VRK::KORV {

class CSessionRoot;
class CManualTradeProfile;

// Thread: the UI thread (the roll runs there). The store outlives this object.
class CProgramVirtualDayStore final : public IVirtualDayStore {
public:
    explicit CProgramVirtualDayStore(CManualTradeProfile& trades) : m_trades(trades) {}

    std::optional<std::string> Read() override;
    bool Write(const std::string& text) override;
    void BackupTrades() override;

private:
    CManualTradeProfile& m_trades;
};

// Thread: the UI thread. The day is made with the sessions' root and gone before it.
class CProgramVirtualDaySession final : public IVirtualDaySession {
public:
    explicit CProgramVirtualDaySession(const std::unique_ptr<CSessionRoot>& sessions) : m_sessions(sessions) {}

    std::int64_t NowSeconds() override;
    std::int32_t UserType() override;
    bool SendToAccess(VRK::Base::CTagValueMessage& message) override;

private:
    const std::unique_ptr<CSessionRoot>& m_sessions;
};

}  // namespace VRK::KORV
