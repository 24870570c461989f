#include "app/frame/frame_rules.h"

#include <cmath>
#include <cstdio>

namespace VRK::KORV {

std::string WorkspaceSaveNotice(bool saved, const std::string& path)
{
    if (!saved)
        return path.empty() ? std::string("The workspace could not be saved: no workspace file is set.")
                            : "The workspace could not be saved to " + path + "; the log tells why.";
    return "Workspace saved to " + path + ".";
}

namespace {
constexpr double kFigureTolerance = 1e-8;
// The traffic pane shows bits per second of the bytes counted in one second.
constexpr std::int64_t kBytesPerKilobit = 1024 / 8;
constexpr std::int64_t kBytesPerMegabit = 1024 * 1024 / 8;
}  // namespace

std::string FormatClockText(const std::tm& local)
{
    char text[64];
    std::snprintf(text, sizeof text, "%0d/%0d/%0d-%02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string FormatUserText(std::int32_t userType, const std::string& loginId, const std::string& account)
{
    std::string text;
    switch (userType) {
    case 2:
        text = "Manager/Dealer: ";
        break;
    case 3:
        text = "Client: ";
        break;
    case 13:
        text = "Member: ";
        break;
    case 14:
        text = "Branch: ";
        break;
    default:
        break;
    }
    text += loginId;
    if (!account.empty())
        text += " - " + account;
    return text;
}

std::string FormatTrafficText(const std::string& connection, std::int64_t tcpBytes, bool udpActive,
                              std::int64_t udpBytes)
{
    std::string text = connection;
    if (!text.empty())
        text += ' ';
    text += std::to_string(tcpBytes / kBytesPerKilobit) + "/kbps";
    if (udpActive)
        text += " udp: " + std::to_string(udpBytes / kBytesPerMegabit) + "/mbps";
    return text;
}

bool FigureChanged(double shown, double now)
{
    const double difference = std::fabs(now - shown);
    const double scale = std::fmax(std::fabs(now), std::fabs(shown));
    return difference > kFigureTolerance && difference > kFigureTolerance * scale;
}

bool LimitSet(double limit) { return std::fabs(limit) > kFigureTolerance; }

std::vector<RiskBreach> CheckRiskBreaches(UserRiskState& state, const PositionTotals& totals)
{
    std::vector<RiskBreach> breaches;
    const bool day = state.m_strRiskBasis == u"Day";
    const std::string prefix = day ? "Day " : "Expiry ";
    if (state.m_bM2MRiskArmed && LimitSet(state.m_dM2MLimit)) {
        const double m2m = day ? totals.DayMTM : totals.TotalMTM;
        if (m2m < 0 && state.m_dM2MLimit < std::fabs(m2m)) {
            state.m_bM2MRiskArmed = false;
            breaches.push_back({prefix + "M2M has been breached.", false});
        }
    }
    if (state.m_bQtyRiskArmed && state.m_nQtyLimit != 0) {
        const std::int32_t qty = day ? totals.DayTradedQty : totals.TradedQty;
        if (qty != 0 && qty >= state.m_nQtyLimit) {
            state.m_bQtyRiskArmed = false;
            breaches.push_back({prefix + "Qty has been breached.", false});
        }
    }
    if (state.m_bNetValueRiskArmed && LimitSet(state.m_dNetValueLimit)) {
        const double net = day ? totals.DayTurnover : totals.DayTurnover + totals.EODTurnover;
        if (state.m_dNetValueLimit < std::fabs(net)) {
            state.m_bNetValueRiskArmed = false;
            breaches.push_back({prefix + "NetValue has been breached.", true});
        }
    }
    return breaches;
}

bool CClockRiders::Ride(int id, int periodMs, int clockMs)
{
    if (clockMs <= 0 || periodMs < clockMs || periodMs % clockMs != 0) {
        m_riders.erase(id);
        return false;
    }
    m_riders[id] = Rider{periodMs / clockMs, 0};
    return true;
}

std::vector<int> CClockRiders::Tick()
{
    std::vector<int> due;
    for (auto& [id, rider] : m_riders)
        if (++rider.ticks >= rider.everyTicks) {
            rider.ticks = 0;
            due.push_back(id);
        }
    return due;
}

bool CNestedTickCounter::Tick(int id, int depth)
{
    int& ticks = m_ticks[id];
    if (depth < 2) {
        ticks = 0;
        return true;
    }
    if (++ticks >= depth) {
        ticks = 0;
        return true;
    }
    return false;
}

bool BalanceThrottleTick(std::int32_t& ticks, bool& refreshPending)
{
    if (ticks > 2 && refreshPending) {
        ticks = 0;
        refreshPending = false;
        return true;
    }
    ++ticks;
    return false;
}

void DeriveFromLastPrice(const std::string& text, bool& flag)
{
    if (text == "LTP")
        flag = true;
    else if (text == "BID/ASK")
        flag = false;
}

}  // namespace VRK::KORV
