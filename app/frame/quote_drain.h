#pragma once
// The main frame's quote drain and the menu-bar figures: every 100 ms the four quote queues
// are emptied into the one sink of drained quotes (the positions first, then the plug-ins),
// and every second the position totals become the M2M, buy, sell and net figures. The frame
// owns one and shows what it answers; nothing here touches a widget.
//
// Thread: UI thread only (the frame's timers and its tests).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/broadcast/market_records.h"
#include "positions/position_totals.h"

namespace VRK::Net {
class IPluginDispatch;
class SessionHub;
}  // namespace VRK::Net

namespace VRK::UI {
struct CurrencyFormat;
}

namespace VRK::KORV {

// How every menu-bar figure is written: no decimals, no currency symbol, the rest from the
// user's locale.
const VRK::UI::CurrencyFormat& FigureFormat();

class CQuoteDrain {
public:
    // Either may be null: without the session's queues nothing is drained, without a sink
    // the records are taken and dropped.
    CQuoteDrain(VRK::Net::SessionHub* net, VRK::Net::IPluginDispatch* sink) : m_net(net), m_sink(sink) {}

    // Empties the depth, index, watch and TER queues, in that order, into the sink.
    void Drain();
    // Drains run (with or without queues) and records handed to the sink since the start.
    int Runs() const { return m_runs; }
    std::size_t DrainedRecords() const { return m_drained; }

    // Writes a figure's new text to the menu bar's button of that command.
    using ShowFigure = std::function<void(int command, const std::string& text)>;
    // The totals as figures (M2M by the expiry's or the day's mark), each shown only when it
    // moved; true when any was shown, so the bar may be laid out again.
    bool ShowTotals(const PositionTotals& totals, bool expiryM2M, const ShowFigure& show);
    double ShownM2M() const { return m_shownM2M; }
    std::int32_t ShownBuyQty() const { return m_shownBuyQty; }
    std::int32_t ShownSellQty() const { return m_shownSellQty; }

private:
    VRK::Net::SessionHub* m_net;
    VRK::Net::IPluginDispatch* m_sink;
    bool m_draining = false;
    // Reused by every drain so a heavy feed allocates once.
    std::vector<VRK::Net::BroadCastRecord> m_depthScratch;
    std::vector<VRK::Net::IndexRecord> m_indexScratch;
    std::vector<VRK::Net::BroadCastRecord> m_watchScratch;
    std::vector<VRK::Net::TerRecord> m_terScratch;
    std::size_t m_drained = 0;
    int m_runs = 0;

    double m_shownM2M = 0;
    std::int32_t m_shownBuyQty = 0;
    std::int32_t m_shownSellQty = 0;
};

}  // namespace VRK::KORV
