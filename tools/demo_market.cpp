/*
 * Works out contracts and prices from the clock and a tick number alone, keeping no state between
 * calls, so callers with the same inputs get the same prices. DemoIndexQuote takes the index level
 * from DemoIndexSpot, prices the contract off it in PriceAt, rounds to the tick and fills the
 * record. Times are Unix seconds; calendar steps first shift them to India's clock, and expiries
 * come from day numbers counted from 1970.
 */
#include "tools/demo_market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/broadcast/broadcast_client.h"

namespace VRK::Loopback {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kIndiaOffset = 19'800;  // 5:30 ahead of UTC
constexpr std::int64_t kCloseOfDay = 55'800;   // 15:30 in India, seconds after its midnight
constexpr double kYearSeconds = 365.0 * 86'400.0;
constexpr double kRate = kDemoInterestRate / 100.0;
constexpr double kVolatility = 0.15;
constexpr double kTick = 0.05;
constexpr double kStrikeStep = 100.0;
constexpr int kStrikesEachSide = 2;
constexpr int kLot = 75;
constexpr int kExpiries = 2;
constexpr double kSwing = 80.0;
constexpr double kSwingPeriod = 120.0;  // seconds
constexpr double kLakh = 100'000.0;     // quote records carry traded values in lakhs

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(int year, int month, int day)
{
    // Counts years from March, so a leap day falls at the end of the year. For 1970-01-01 the year
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135,080; 584,388 + 135,080 - 719,468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy =
        (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

void CivilFromDays(std::int64_t days, int& year, int& month)
{
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(days - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    // The month comes first because the year depends on it: January and February belong to the
    // March-based year before, so they add one.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Day number (since 1970) of the month's last Thursday.
std::int64_t LastThursday(int year, int month)
{
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    // The day before the next month's first, which spares a table of month lengths.
    const std::int64_t last = DaysFromCivil(nextYear, nextMonth, 1) - 1;
    // 1970-01-01 was a Thursday: day d is a Thursday when d % 7 == 0.
    const std::int64_t back = ((last % 7) + 7) % 7;
    // The last day of November 2026 is day 20,787, remainder 4, so the expiry is the 26th. Day
    // 20,818, 31 December 2026, has remainder 0 and is itself the Thursday.
    return last - back;
}

// Never goes below one tick, so a nearly worthless option still has a price: 101.23 becomes
// 101.25, and 0.01 becomes 0.05.
double RoundToTick(double price) { return std::max(kTick, std::round(price / kTick) * kTick); }

double Normal(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double YearsTo(std::int64_t expiry, std::int64_t now)
{
    // Held at an hour or more, since PriceAt divides by a deviation that would be zero at the
    // expiry.
    return std::max(static_cast<double>(expiry - now), 3'600.0) / kYearSeconds;
}

// The contract's fair price at an index level.
double PriceAt(const DemoContract& contract, std::int64_t now, double spot)
{
    // The index and the future have to return before the option formula, as their strike is 0 and
    // the logarithm divides by it.
    if (contract.SecurityType == "INDEX")
        return spot;
    const double years = YearsTo(contract.ExpiryTime, now);
    const double forward = spot * std::exp(kRate * years);
    if (contract.SecurityType == "FUTIDX")
        return forward;
    const double deviation = kVolatility * std::sqrt(years);
    const double d1 = (std::log(forward / contract.Strike) + 0.5 * deviation * deviation) / deviation;
    const double d2 = d1 - deviation;
    const double discount = std::exp(-kRate * years);
    if (contract.OptionType == "CE")
        return discount * (forward * Normal(d1) - contract.Strike * Normal(d2));
    // Any option type other than "CE" is priced as a put.
    return discount * (contract.Strike * Normal(-d2) - forward * Normal(-d1));
}

}  // namespace

std::string DemoExpiryText(int year, int month)
{
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The month indexes kMonths, so it must be 1 to 12.
    const std::int64_t day = LastThursday(year, month) - DaysFromCivil(year, month, 1) + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%02d%s%04d", static_cast<int>(day), kMonths[month - 1], year);
    return text;
}

// The remainder is the time since midnight in India. At 0, which is 05:30 there, the result is
// -19,800.
std::int64_t DemoDayStart(std::int64_t now) { return now - (now + kIndiaOffset) % kSecondsPerDay; }

std::int64_t DemoExpiryClose(int year, int month)
{
    // The day number is a date in India, so the offset is taken off: the close falls 36,000
    // seconds into the UTC day, at 10:00.
    return LastThursday(year, month) * kSecondsPerDay + kCloseOfDay - kIndiaOffset;
}

namespace {

// The year and month of the current monthly expiry.
void CurrentExpiryMonth(std::int64_t now, int& year, int& month)
{
    CivilFromDays((now + kIndiaOffset) / kSecondsPerDay, year, month);
    // The close itself already counts as expired, so the next month takes over in that very
    // second.
    if (now >= DemoExpiryClose(year, month)) {
        month = month == 12 ? 1 : month + 1;
        // Tests the month already advanced: it is 1 here just when December rolled over.
        year += month == 1 ? 1 : 0;
    }
}

}  // namespace

DemoExpiry DemoMonthlyExpiry(std::int64_t now, int ahead)
{
    int year = 0, month = 0;
    CurrentExpiryMonth(now, year, month);
    for (int i = 0; i < ahead; ++i) {
        month = month == 12 ? 1 : month + 1;
        year += month == 1 ? 1 : 0;
    }
    return {DemoExpiryText(year, month), DemoExpiryClose(year, month)};
}

std::vector<DemoContract> DemoIndexContracts(std::int64_t now)
{
    std::vector<DemoContract> contracts;
    contracts.push_back({"NSECM", "26000", "INDEX", "NIFTY 50", "", "", 0, 0, 1});
    int year = 0, month = 0;
    CurrentExpiryMonth(now, year, month);
    for (int e = 0; e < kExpiries; ++e) {
        const std::string expiry = DemoExpiryText(year, month);
        const std::int64_t close = DemoExpiryClose(year, month);
        // An expiry uses 11 ids, a future and ten options, so steps of 100 keep them apart. Ids go
        // by position, not date: 35001 is the nearest future, and passes to the next month's after
        // a close.
        int id = 35'001 + 100 * e;
        contracts.push_back({"NSEFO", std::to_string(id++), "FUTIDX", "NIFTY", expiry, "XX", close, 0, kLot});
        // Strikes run from 23,800 to 24,200; the first expiry's call at 24,000 gets id 35006 and
        // its put 35007.
        for (int k = -kStrikesEachSide; k <= kStrikesEachSide; ++k) {
            const double strike = kDemoIndexLevel + kStrikeStep * k;
            for (const char* type : {"CE", "PE"})
                contracts.push_back(
                    {"NSEFO", std::to_string(id++), "OPTIDX", "NIFTY", expiry, type, close, strike, kLot});
        }
        month = month == 12 ? 1 : month + 1;
        year += month == 1 ? 1 : 0;
    }
    return contracts;
}

double DemoIndexSpot(std::uint32_t tick)
{
    const double t = static_cast<double>(tick);
    // Stays within 83 points of the level. DemoIndexQuote builds the day's range from the same 80
    // and 3, so change them together.
    return kDemoIndexLevel + kSwing * std::sin(2.0 * M_PI * t / kSwingPeriod) + 3.0 * std::sin(1.7 * t);
}

VRK::Net::BroadCastRecord DemoIndexQuote(const DemoContract& contract, std::int64_t now, std::uint32_t tick)
{
    using namespace VRK::Net;
    BroadCastRecord r;
    // Must come before the header is set, or it would wipe it. It also leaves the index's bids,
    // asks and quantities at zero.
    std::memset(&r, 0, sizeof r);
    InitPacketHeader(r.Header, sizeof r, kCodeQuoteRecord);
    r.Key = MakeContractKey(contract.Exchange, contract.SecurityID);
    const double price = RoundToTick(PriceAt(contract, now, DemoIndexSpot(tick)));
    // The day's figures are priced at the start of the day, so they hold all day.
    const std::int64_t day = DemoDayStart(now);
    const double atLevel = RoundToTick(PriceAt(contract, day, kDemoIndexLevel));
    // A put is cheaper at the upper level, so `up` and `down` name index levels, not the higher
    // and lower price.
    const double up = RoundToTick(PriceAt(contract, day, kDemoIndexLevel + kSwing + 3.0));
    const double down = RoundToTick(PriceAt(contract, day, kDemoIndexLevel - kSwing - 3.0));
    const bool index = contract.SecurityType == "INDEX";
    if (!index) {
        for (int level = 0; level < 5; ++level) {
            const auto quantity = static_cast<std::int32_t>(contract.Lot * (level + 1 + tick % 3));
            // The floor keeps bids of a cheap option positive: at a price of 0.10 all five stand
            // at 0.05.
            r.Bid[level] = {std::max(kTick, price - kTick * (level + 1)), quantity, level + 1};
            r.Ask[level] = {price + kTick * (level + 1), quantity, level + 1};
        }
        r.LTQty = contract.Lot;
        r.Volume = static_cast<std::int32_t>(contract.Lot * (1'000 + tick));
        r.OpenInt = static_cast<std::int32_t>(contract.Lot * (20'000 + tick % 600));
    }
    const auto stamp = static_cast<std::uint32_t>(now);
    r.UpdateTime = stamp;
    r.TradedTime = stamp;
    r.LTP = price;
    r.Open = atLevel;
    r.Close = atLevel;
    // The current price is included because time passing since the day's start can carry it
    // outside the two bounds.
    r.High = std::max({up, down, price});
    r.Low = std::min({up, down, price});
    r.ATP = atLevel;
    r.LTHigh = r.High;
    r.LTLow = r.Low;
    // Needs Volume set above. At tick 0 a lot of 75 gives a volume of 75,000, so a price of 24,000
    // makes 18,000 lakhs.
    r.Value = index ? 0 : price * r.Volume / kLakh;
    return r;
}

}  // namespace VRK::Loopback
