#pragma once
// What the download sequence asks of the shell for the error reports: at a Branch user's
// log-in, today's error-report profile is loaded and the received flag cleared.

#include <functional>

#include "net/sequence_services.h"
#include "positions/manual_trades/virtual_trade_day.h"

namespace VRK::KORV {

class IErrorReports;

// Thread: called on the session's work-pool thread; holds no state of its own.
class CProgramSequenceServices final : public VRK::Net::ISequenceServices {
public:
    CProgramSequenceServices(IErrorReports& reports, std::function<void()> clearReceived)
        : m_reports(reports), m_clearReceived(std::move(clearReceived))
    {}
    void EnableErrorReports() override;
    // How many log-in attempts passed the terms page, across runs.
    int LoginCount() override;
    // Once per log-in: the virtual-trade day's roll over the given seams (unset: no roll).
    bool RollVirtualTradeDay() override;
    void SetVirtualTradeDay(VirtualTradeDaySeams seams) { m_virtualTradeDay = std::move(seams); }

private:
    IErrorReports& m_reports;
    std::function<void()> m_clearReceived;
    VirtualTradeDaySeams m_virtualTradeDay;  // set before the first session starts
};

}  // namespace VRK::KORV
