#include "positions/manual_trades/import_text.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/text_util.h"
#include "base/time_util.h"

namespace VRK::KORV {
namespace {

bool ValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string_view TrimSpaces(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ImportLineText(std::string_view raw, bool* latin1)
{
    if (latin1)
        *latin1 = false;
    if (ValidUtf8(raw))
        return std::string(raw);
    if (latin1)
        *latin1 = true;
    std::string text;
    text.reserve(raw.size() + raw.size() / 2);
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text.push_back(ch);
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

std::vector<std::string_view> SplitImportLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> SplitPlainCsvLine(std::string_view line) { return VRK::Util::SplitString(line, ','); }

std::optional<std::int64_t> StrictInteger(std::string_view text)
{
    const std::optional<double> value = StrictDecimal(text);
    if (!value || std::trunc(*value) != *value || std::fabs(*value) > 2'147'483'647.0)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<double> StrictDecimal(std::string_view text)
{
    text = TrimSpaces(text);
    if (text.empty())
        return std::nullopt;
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::int64_t WallClockToMoment(std::int64_t wallClockSeconds)
{
    std::tm fields{};
    if (!VRK::Util::UtcTime64(wallClockSeconds, fields))
        return wallClockSeconds;
    fields.tm_isdst = -1;
    return VRK::Util::MakeTime64Local(fields);
}

std::int64_t MomentToWallClock(std::int64_t momentSeconds)
{
    std::tm fields{};
    if (!VRK::Util::LocalTime64(momentSeconds, fields))
        return momentSeconds;
    return VRK::Util::MakeTime64Utc(fields);
}

std::optional<std::int64_t> ParseImportTime(std::string_view text, std::string_view pattern, bool utc)
{
    if (pattern.empty() || text.size() < pattern.size())
        return std::nullopt;
    int day = -1;
    int dayDigits = 0;
    int month = -1;
    int monthDigits = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool monthName = p == 'M' && pattern.substr(i).starts_with("MMM");
        if (monthName) {
            // "MMM" takes three letters; the pattern's run of M's is consumed here.
            std::size_t run = 0;
            while (i + run < pattern.size() && pattern[i + run] == 'M')
                ++run;
            std::string name;
            for (std::size_t k = 0; k < run; ++k) {
                const char m = text[i + k];
                if (!((m >= 'A' && m <= 'Z') || (m >= 'a' && m <= 'z')))
                    return std::nullopt;
                if (k < 3)
                    name.push_back(static_cast<char>(m & ~0x20));
            }
            constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
            const auto at = kMonths.find(name);
            if (at == std::string_view::npos || at % 3 != 0)
                return std::nullopt;
            month = static_cast<int>(at / 3) + 1;
            i += run - 1;
            continue;
        }
        if (p == 'd' || p == 'M' || p == 'y' || p == 'H' || p == 'm' || p == 's') {
            if (!digit)
                return std::nullopt;
            if (p == 'd' && dayDigits < 2) {
                day = (day < 0 ? 0 : day) * 10 + (c - '0');
                ++dayDigits;
            }
            if (p == 'M' && monthDigits < 2) {
                month = (month < 0 ? 0 : month) * 10 + (c - '0');
                ++monthDigits;
            }
            continue;
        }
        if (letter || c != p)
            return std::nullopt;
    }
    // What may follow the pattern: nothing, or a fraction of a second.
    std::string_view rest = text.substr(pattern.size());
    if (!rest.empty()) {
        if (rest.front() != '.' || rest.size() == 1 || rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
    }
    const std::int64_t seconds = VRK::Util::ParseDateTime(text.substr(0, pattern.size()), pattern, utc);
    // Times are kept in nanoseconds, which reach 2262 while a four-digit year may say 9999: a
    // time past them is none, with a day's room left for moving between a zone and UTC.
    constexpr std::int64_t kLatestSeconds = std::numeric_limits<std::int64_t>::max() / kImportNsPerSecond - 86'400;
    if (seconds > kLatestSeconds || seconds < -kLatestSeconds)
        return std::nullopt;
    if (seconds == 0 && text.substr(0, pattern.size()) != VRK::Util::FormatTime(0, pattern, utc))
        return std::nullopt;
    // The C library moves 31 February to March: such a day is not in the calendar.
    if (day >= 0 || month >= 0) {
        std::tm fields{};
        const bool broken = utc ? VRK::Util::UtcTime64(seconds, fields) : VRK::Util::LocalTime64(seconds, fields);
        if (!broken || (day >= 0 && fields.tm_mday != day) || (month >= 0 && fields.tm_mon + 1 != month))
            return std::nullopt;
    }
    return seconds;
}

bool ImportTimeIsWallClock(int fieldIndex) { return fieldIndex != 7; }

}  // namespace VRK::KORV
