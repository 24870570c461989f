#include "base/time_util.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/text_util.h"

namespace VRK::Util {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kClockResolutionNs = 100;  // the file-time unit
constexpr std::int64_t kUtcOffsetNotComputed = 1;

// Caches of the process's time zone (TZ is the process's), read by time conversions on
// every thread: computed on first use, the same for all.
std::atomic<std::int64_t> g_localBias{0};  // 0: not computed
std::atomic<std::int64_t> g_oleOffset{0};  // 0: not computed
std::atomic<std::int64_t> g_utcOffset{kUtcOffsetNotComputed};

constexpr std::array<const char*, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

struct FormatPattern {
    std::string_view pattern;
    const char* layout;  // %d %m %Y %y %H %I %M %S %p %b %B
};

constexpr FormatPattern kFormatPatterns[] = {
    {"ddMMMyyyy", "%d%b%Y"},
    {"ddMMMyy", "%d%b%y"},
    {"dd-MMM-yyyy", "%d-%b-%Y"},
    {"dd MMM yyyy", "%d %b %Y"},
    {"dd MMM yyyy HH:mm:ss", "%d %b %Y %H:%M:%S"},
    {"dd-MMM-yy", "%d-%b-%y"},
    {"dd MMMM yyyy", "%d %B %Y"},
    {"dd/MM/yyyy", "%d/%m/%Y"},
    {"ddMMyy", "%d%m%y"},
    {"MMddyy", "%m%d%y"},
    {"dd-MM-yyyy", "%d-%m-%Y"},
    {"yyyy/MM/dd", "%Y/%m/%d"},
    {"yyyy-MM-dd", "%Y-%m-%d"},
    {"MM/dd/yyyy", "%m/%d/%Y"},
    {"MM-dd-yyyy", "%m-%d-%Y"},
    {"yyyyMMdd", "%Y%m%d"},
    {"dd/MM/yyyy HH:mm:ss", "%d/%m/%Y %H:%M:%S"},
    {"MM/dd/yyyy hh:mm:ss tt", "%m/%d/%Y %I:%M:%S %p"},
    {"yyyyMMdd-HH:mm:ss", "%Y%m%d-%H:%M:%S"},
    {"HH:mm:ss", "%H:%M:%S"},
    {"yyyyMMdd_HHmm", "%Y%m%d_%H%M"},
    {"yyyyMMdd-HHmm", "%Y%m%d-%H%M"},
    {"yyyyMM", "%Y%m"},
    {"dd", "%d"},
    {"MMMyy", "%b%y"},
    {"HH:mm", "%H:%M"},
    {"ddMMyyyy", "%d%m%Y"},
    {"ddMM", "%d%m"},
    {"MMdd", "%m%d"},
};
constexpr const char* kDefaultLayout = "%d/%m/%Y";

// A field of a parse pattern: start and length; length 0 when the pattern lacks it.
struct Field {
    std::uint8_t start = 0;
    std::uint8_t length = 0;
};

struct ParsePattern {
    std::string_view pattern;
    Field day, month, year, hour, minute, second;
    bool monthName = false;
};

constexpr ParsePattern kParsePatterns[] = {
    {"ddMMMyyyy", {0, 2}, {2, 3}, {5, 4}, {}, {}, {}, true},
    {"ddMMMyy", {0, 2}, {2, 3}, {5, 2}, {}, {}, {}, true},
    {"dd MMM yyyy", {0, 2}, {3, 3}, {7, 4}, {}, {}, {}, true},
    {"dd-MMM-yyyy", {0, 2}, {3, 3}, {7, 4}, {}, {}, {}, true},
    {"dd-MMM-yy", {0, 2}, {3, 3}, {7, 2}, {}, {}, {}, true},
    {"ddMMyy", {0, 2}, {2, 2}, {4, 2}, {}, {}, {}},
    {"ddMMyyyy", {0, 2}, {2, 2}, {4, 4}, {}, {}, {}},
    {"dd MMMM yyyy", {0, 2}, {3, 4}, {8, 4}, {}, {}, {}},  // month read by name, see ParseFullMonthDate
    {"dd/MM/yyyy", {0, 2}, {3, 2}, {6, 4}, {}, {}, {}},
    {"dd-MM-yyyy", {0, 2}, {3, 2}, {6, 4}, {}, {}, {}},
    {"yyyy/MM/dd", {8, 2}, {5, 2}, {0, 4}, {}, {}, {}},
    {"yyyy-MM-dd", {8, 2}, {5, 2}, {0, 4}, {}, {}, {}},
    {"MM/dd/yyyy", {3, 2}, {0, 2}, {6, 4}, {}, {}, {}},
    {"MM-dd-yyyy", {3, 2}, {0, 2}, {6, 4}, {}, {}, {}},
    {"yyyyMMdd", {6, 2}, {4, 2}, {0, 4}, {}, {}, {}},
    {"dd/MM/yyyy HH:mm:ss", {0, 2}, {3, 2}, {6, 4}, {11, 2}, {14, 2}, {17, 2}},
    {"yyyyMMdd-HH:mm:ss", {6, 2}, {4, 2}, {0, 4}, {9, 2}, {12, 2}, {15, 2}},
    {"yyyyMMdd_HHmm", {6, 2}, {4, 2}, {0, 4}, {9, 2}, {11, 2}, {}},
    {"yyyyMMdd-HHmm", {6, 2}, {4, 2}, {0, 4}, {9, 2}, {11, 2}, {}},
    {"dd MMM yyyy HH:mm:ss", {0, 2}, {3, 3}, {7, 4}, {12, 2}, {15, 2}, {18, 2}, true},
};

void ComputeBias()
{
    ::tzset();
    const std::int64_t bias = ::timezone;  // seconds west of UTC, standard time
    g_localBias.store(bias, std::memory_order_relaxed);
    g_oleOffset.store(kOleEpochOffsetSeconds - bias, std::memory_order_relaxed);
}

// One of the two bias-derived values; 0 in the cell means not yet computed.
std::int64_t CachedBiasValue(const std::atomic<std::int64_t>& cell)
{
    std::int64_t value = cell.load(std::memory_order_relaxed);
    if (value == 0) {
        ComputeBias();
        value = cell.load(std::memory_order_relaxed);
    }
    return value;
}

std::int64_t OleOffset() { return CachedBiasValue(g_oleOffset); }

std::tm Fields(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 100)
        year += 2000;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = 0;
    return fields;
}

// Appends to out (at most end); false when it does not fit.
bool Put(char*& out, const char* end, std::string_view text)
{
    if (static_cast<std::size_t>(end - out) < text.size())
        return false;
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    return true;
}

bool PutNumber(char*& out, const char* end, int value, int width)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, value);
    return Put(out, end, digits);
}

// Decimal integer of a field: leading blanks skipped, 0 when no digit starts it.
int ReadField(std::string_view text, Field field)
{
    if (field.length == 0 || field.start >= text.size())
        return 0;
    std::string_view piece = text.substr(field.start, field.length);
    while (!piece.empty() && piece.front() == ' ')
        piece.remove_prefix(1);
    int value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

int MonthFromName(std::string_view name)
{
    std::string text(name);
    MonthNameToNumber(text);
    return ReadField(text, Field{0, static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 2))});
}

// "dd MMMM yyyy" is written with the full month name, so it is read by the words:
// the day, the month's name (full or its first three letters) and the year.
int FullMonthFromText(std::string_view text)
{
    const auto first = text.find(' ');
    const auto last = text.rfind(' ');
    if (first == std::string_view::npos || last <= first)
        return 0;
    const std::string_view name = text.substr(first + 1, last - first - 1);
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        const std::string_view full = kMonthNames[i];
        if (name.size() == full.size() || name.size() == 3) {
            bool same = true;
            for (std::size_t k = 0; k < name.size() && same; ++k)
                same = (name[k] | 0x20) == (full[k] | 0x20);
            if (same)
                return static_cast<int>(i + 1);
        }
    }
    return 0;
}

}  // namespace

std::int64_t GetLocalBiasSeconds() { return CachedBiasValue(g_localBias); }

std::int64_t GetUtcOffsetSeconds()
{
    std::int64_t offset = g_utcOffset.load(std::memory_order_relaxed);
    if (offset == kUtcOffsetNotComputed) {
        const std::int64_t now = Time64Now();
        std::tm utc{};
        if (!UtcTime64(now, utc))
            return 0;
        utc.tm_isdst = 0;
        offset = now - MakeTime64Local(utc);
        g_utcOffset.store(offset, std::memory_order_relaxed);
    }
    return offset;
}

std::int64_t OleDateToTime(double oleDate)
{
    const double seconds = oleDate * static_cast<double>(kSecondsPerDay);
    if (!(seconds > 0) || seconds > 9.0e18)
        return 0;
    const std::int64_t time = static_cast<std::int64_t>(seconds) - OleOffset();
    return time < 0 ? 0 : time;
}

std::int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields = Fields(year, month, day, hour, minute, second);
    return MakeTime64Local(fields);
}

std::int64_t MakeUtcTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields = Fields(year, month, day, hour, minute, second);
    return MakeTime64Utc(fields);
}

std::int64_t GetEpochNanoseconds(bool local)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = now.tv_sec;
    if (local)
        seconds -= GetUtcOffsetSeconds();
    const std::int64_t fraction = now.tv_nsec / kClockResolutionNs * kClockResolutionNs;
    return seconds * kNanosecondsPerSecond + fraction;
}

std::int64_t Time64Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t MakeTime64Local(std::tm& fields) { return static_cast<std::int64_t>(std::mktime(&fields)); }

std::int64_t MakeTime64Utc(std::tm& fields) { return static_cast<std::int64_t>(::timegm(&fields)); }

bool LocalTime64(std::int64_t time, std::tm& fields)
{
    const auto t = static_cast<std::time_t>(time);
    return ::localtime_r(&t, &fields) != nullptr;
}

bool UtcTime64(std::int64_t time, std::tm& fields)
{
    const auto t = static_cast<std::time_t>(time);
    return ::gmtime_r(&t, &fields) != nullptr;
}

double DiffTime64(std::int64_t later, std::int64_t earlier)
{
    return std::difftime(static_cast<std::time_t>(later), static_cast<std::time_t>(earlier));
}

std::size_t FormatTimeByPattern(char* buffer, std::size_t size, std::int64_t time, std::string_view pattern, bool utc)
{
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    std::tm fields{};
    if (!(utc ? UtcTime64(time, fields) : LocalTime64(time, fields)))
        return 0;
    const char* layout = kDefaultLayout;
    for (const auto& entry : kFormatPatterns)
        if (entry.pattern == pattern)
            layout = entry.layout;

    char* out = buffer;
    const char* end = buffer + size - 1;
    bool ok = true;
    for (const char* p = layout; ok && *p != '\0'; ++p) {
        if (*p != '%') {
            ok = Put(out, end, std::string_view(p, 1));
            continue;
        }
        switch (*++p) {
        case 'd':
            ok = PutNumber(out, end, fields.tm_mday, 2);
            break;
        case 'm':
            ok = PutNumber(out, end, fields.tm_mon + 1, 2);
            break;
        case 'Y':
            ok = PutNumber(out, end, fields.tm_year + 1900, 4);
            break;
        case 'y':
            ok = PutNumber(out, end, (fields.tm_year + 1900) % 100, 2);
            break;
        case 'H':
            ok = PutNumber(out, end, fields.tm_hour, 2);
            break;
        case 'I':
            ok = PutNumber(out, end, fields.tm_hour % 12 == 0 ? 12 : fields.tm_hour % 12, 2);
            break;
        case 'M':
            ok = PutNumber(out, end, fields.tm_min, 2);
            break;
        case 'S':
            ok = PutNumber(out, end, fields.tm_sec, 2);
            break;
        case 'p':
            ok = Put(out, end, fields.tm_hour < 12 ? "AM" : "PM");
            break;
        case 'b':
            ok = Put(out, end, kMonthAbbreviations[static_cast<std::size_t>(fields.tm_mon)]);
            break;
        case 'B':
            ok = Put(out, end, kMonthNames[static_cast<std::size_t>(fields.tm_mon)]);
            break;
        default:
            ok = false;
            break;
        }
    }
    if (!ok) {
        buffer[0] = '\0';
        return 0;
    }
    *out = '\0';
    return static_cast<std::size_t>(out - buffer);
}

std::string FormatTime(std::int64_t time, std::string_view pattern, bool utc)
{
    char text[80];
    return std::string(text, FormatTimeByPattern(text, sizeof text, time, pattern, utc));
}

std::int64_t ParseDateTime(std::string_view text, std::string_view pattern, bool utc)
{
    // A full month name may be shorter than the pattern's four letters ("May").
    constexpr std::string_view kFullMonthPattern = "dd MMMM yyyy";
    constexpr std::size_t kShortestFullMonthText = 11;  // "05 May 2026"
    const bool fullMonth = pattern == kFullMonthPattern;
    if (pattern.empty() || text.size() < (fullMonth ? kShortestFullMonthText : pattern.size()))
        return 0;
    const ParsePattern* entry = nullptr;
    for (const auto& candidate : kParsePatterns)
        if (candidate.pattern == pattern)
            entry = &candidate;
    if (entry == nullptr)
        return 0;

    const int day = ReadField(text, entry->day);
    int month = 0;
    if (fullMonth)
        month = FullMonthFromText(text);
    else if (entry->monthName)
        month = MonthFromName(text.substr(entry->month.start, entry->month.length));
    else
        month = ReadField(text, entry->month);
    int year = ReadField(text, entry->year);
    if (fullMonth)
        year = ReadField(text, Field{static_cast<std::uint8_t>(std::min<std::size_t>(text.rfind(' ') + 1, 255)), 4});
    const bool withTime = pattern.find("mm") != std::string_view::npos;
    const int hour = withTime ? ReadField(text, entry->hour) : 0;
    const int minute = withTime ? ReadField(text, entry->minute) : 0;
    const int second = withTime ? ReadField(text, entry->second) : 0;
    return utc ? MakeUtcTime(year, month, day, hour, minute, second)
               : MakeLocalTime(year, month, day, hour, minute, second);
}

}  // namespace VRK::Util
