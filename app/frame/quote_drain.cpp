#include "app/frame/quote_drain.h"

#include "app/frame/frame_rules.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/session_hub.h"
#include "ui/currency_format.h"
#include "ui/menubar/menu_bar_layout.h"

namespace VRK::KORV {

using VRK::UI::kCornerM2M;
using VRK::UI::kCornerNetQty;
using VRK::UI::kCornerTotalBuyQty;
using VRK::UI::kCornerTotalSellQty;

const VRK::UI::CurrencyFormat& FigureFormat()
{
    static const VRK::UI::CurrencyFormat format = [] {
        VRK::UI::CurrencyFormat record;
        VRK::UI::InitCurrencyFormat(record);
        record.CurrencySymbol.clear();
        record.NumDigits = 0;
        return record;
    }();
    return format;
}

void CQuoteDrain::Drain()
{
    // A record's callback may open a modal box whose event loop fires the drain timer again:
    // a drain inside the drain would refill the scratch lists the outer one is still reading,
    // handing some records on twice and dropping the rest it had taken. The running drain
    // finishes what it took; what arrives meanwhile waits for the next.
    if (m_draining)
        return;
    m_draining = true;
    const struct Done {
        bool& draining;
        ~Done() { draining = false; }
    } done{m_draining};
    ++m_runs;
    if (m_net == nullptr)
        return;
    VRK::Net::CMarketFeed& feed = m_net->Feed();
    m_drained += VRK::Net::DrainDepthQueue(feed.DepthQueue(), m_depthScratch, m_sink);
    m_drained += VRK::Net::DrainIndexQueue(feed.IndexQueue(), m_indexScratch, m_sink);
    m_drained += VRK::Net::DrainWatchQueue(feed.WatchQueue(), m_watchScratch, m_sink);
    m_drained += VRK::Net::DrainFollowedWatch(feed.DepthQueue(), m_watchScratch, m_sink);
    m_drained += VRK::Net::DrainTerQueue(feed.TerQueue(), m_terScratch, m_sink);
}

bool CQuoteDrain::ShowTotals(const PositionTotals& totals, bool expiryM2M, const ShowFigure& show)
{
    const double m2m = expiryM2M ? totals.TotalMTM : totals.DayMTM;
    bool changed = false;
    if (FigureChanged(m_shownM2M, m2m)) {
        m_shownM2M = m2m;
        show(kCornerM2M, VRK::UI::FormatCurrency(&m_shownM2M, FigureFormat()));
        changed = true;
    }
    const auto net = [this] {
        const std::int32_t difference = m_shownBuyQty - m_shownSellQty;
        return VRK::UI::FormatCurrencyInt(&difference, FigureFormat());
    };
    if (FigureChanged(m_shownBuyQty, totals.LongQty)) {
        m_shownBuyQty = totals.LongQty;
        show(kCornerTotalBuyQty, VRK::UI::FormatCurrencyInt(&m_shownBuyQty, FigureFormat()));
        show(kCornerNetQty, net());
        changed = true;
    }
    if (FigureChanged(m_shownSellQty, totals.ShortQty)) {
        m_shownSellQty = totals.ShortQty;
        show(kCornerTotalSellQty, VRK::UI::FormatCurrencyInt(&m_shownSellQty, FigureFormat()));
        show(kCornerNetQty, net());
        changed = true;
    }
    return changed;
}

}  // namespace VRK::KORV
