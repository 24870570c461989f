/*
 * Fills the login record from the ini file, then settles the stored start date, then returns the
 * toolbar widths. Reading also writes: a missing, malformed or past date and a missing or zero
 * width are replaced in the file itself. One helper checks the date's shape, the other reads and
 * repairs a width.
 */
#include "app/frame/main_frame_config.h"

#include <cctype>
#include <cstdlib>

#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/wire/rc4_key.h"

namespace VRK::KORV {
namespace {

using VRK::Util::kCommonSection;

constexpr std::size_t kIniValueChars = 255;

// Checks the shape only, eight digits, not the calendar: "20241399" passes. The fixed length is
// what lets the caller compare dates as plain strings.
bool IsDateText(const std::string& text)
{
    if (text.size() != 8)
        return false;
    // The cast matters because isdigit is undefined for negative values, which a plain char above
    // 127 can give.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::int32_t ReadWidth(const std::string& ini, const char* key, const char* defaultText)
{
    std::string text = VRK::Util::ReadIniString(ini, kM2MToolbarSection, key, "");
    if (text.empty()) {
        // A missing key is written as "0" first, which the next step replaces.
        VRK::Util::WriteIniString(ini, kM2MToolbarSection, key, "0");
        text.assign(1, '0');
    }
    if (text.size() > kIniValueChars)
        text.resize(kIniValueChars);
    std::int32_t value = std::atoi(text.c_str());
    // Zero stands for missing, zero and non-numeric text alike, since atoi gives 0 for each; "abc"
    // under M2M becomes "100" in the file and 100 here. "120px" gives 120 and a negative number
    // passes unchanged.
    if (value == 0) {
        VRK::Util::WriteIniString(ini, kM2MToolbarSection, key, defaultText);
        value = std::atoi(defaultText);
    }
    return value;
}

}  // namespace

M2MToolbarWidths ReadFrameConfig(const std::string& configIni, LoginInfo& login, const std::string& today)
{
    const std::string& ini = configIni;
    login.SetLoginId(VRK::Util::ReadCommonIniString(ini, "LoginID"));
    login.SetPassword(VRK::Base::DecipherRememberedPassword(VRK::Util::ReadCommonIniString(ini, "PassWord")));
    login.SetExchange(VRK::Util::ReadCommonIniString(ini, "Exchange"));
    std::string title = VRK::Util::ReadCommonIniString(ini, "UserTitle");
    // Read for their side effect: the keys exist in the file afterwards.
    VRK::Util::ReadCommonIniString(ini, "Watch");
    VRK::Util::ReadCommonIniString(ini, "StepJump");
    VRK::Util::ReadCommonIniString(ini, "IgnoreBcast");
    login.SetUserTitle(title.empty() ? std::string(kDefaultUserTitle) : title);
    login.SetHostAddress(VRK::Util::ReadCommonIniString(ini, "HostAddress"));

    // The start date moves forward only: a date later than today (a clock set back) stays.
    const std::string stored = VRK::Util::ReadIniString(ini, kCommonSection, "DateTime", "");
    // String order equals date order here: "20240105" is below "20240301" and is replaced, while
    // an equal date causes no write.
    if (stored.empty() || !IsDateText(stored) || stored < today) {
        if (!stored.empty() && !IsDateText(stored))
            VRK::Util::CVRKLog::Log("\"DateTime\" is no yyyyMMdd date; today's written", 0,
                                    "VRK::KORV::CMainFrame::ReadConfig", __LINE__);
        VRK::Util::WriteIniString(ini, kCommonSection, "DateTime", today);
    }

    M2MToolbarWidths widths;
    widths.m2m = ReadWidth(ini, "M2M", "100");
    widths.netQty = ReadWidth(ini, "NetQty", "80");
    widths.useBalance = ReadWidth(ini, "UseBalance", "110");
    widths.refreshButton = ReadWidth(ini, "RefreshBtn", "80");
    return widths;
}

}  // namespace VRK::KORV
