#include "base/app_globals.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include "base/damaged_files.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "base/wire/rc4_key.h"
#include "platform/file_util.h"

namespace VRK::KORV {

namespace {

constexpr const char* kMulticastGroupKey = "MulticastGroup";
constexpr const char* kBindingIpKey = "BindingIP";
constexpr const char* kDprCheckKey = "DPRCHECK";
constexpr const char* kDprCheckDefault = "TRUE";
constexpr const char* kCancelPendingKey = "CANCELPENDING";
constexpr const char* kHtmlLinkKey = "HtmlLink";
constexpr const char* kBrokerNameKey = "BrokerName";
constexpr const char* kHeartBeatKey = "HeartBeat";
constexpr const char* kLocalPortRangeKey = "LocalPortRange";
constexpr const char* kNoPortRange = "0-0";
constexpr const char* kMagicSignKey = "MagicSign";
constexpr const char* kMagicSignDefault = "0";
constexpr const char* kPacketKeyKey = "PacketKey";
constexpr const char* kSettingsKeyKey = "SettingsKey";

struct Paths {
    std::string folder;
    std::string configIni;
};

// Process-wide: every floor's INI reader and the exports a plug-in calls with no context
// ask SettingsFolder/ConfigIniPath; the root sets the folder once before other threads run.
Paths& AppPaths()
{
    static Paths paths = [] {
        const std::string folder = VRK::Platform::ApplicationFolder();
        return Paths{folder, VRK::Platform::JoinPath(folder, kConfigIniName)};
    }();
    return paths;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value)
{
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

}  // namespace

std::string LoginInfo::GetLoginId() const
{
    std::lock_guard hold(m_mutex);
    return m_loginId;
}

std::string LoginInfo::GetLoginIdField() const
{
    std::lock_guard hold(m_mutex);
    return m_loginIdField;
}

std::string LoginInfo::GetPassword() const
{
    std::lock_guard hold(m_mutex);
    return m_password;
}

std::string LoginInfo::GetNewPassword() const
{
    std::lock_guard hold(m_mutex);
    return m_newPassword;
}

std::string LoginInfo::GetHostAddress() const
{
    std::lock_guard hold(m_mutex);
    return m_hostAddress;
}

void LoginInfo::SetLoginId(std::string_view loginId)
{
    std::lock_guard hold(m_mutex);
    m_loginId = loginId;
    VRK::Util::CopyStringN(m_loginIdField, m_loginId.c_str(), kLoginIdFieldChars);
}

void LoginInfo::SetPassword(std::string_view password)
{
    std::lock_guard hold(m_mutex);
    m_password = password;
}

void LoginInfo::SetNewPassword(std::string_view password)
{
    std::lock_guard hold(m_mutex);
    m_newPassword = password;
}

void LoginInfo::SetHostAddress(std::string_view hostAddress)
{
    std::lock_guard hold(m_mutex);
    m_hostAddress = hostAddress;
}

std::string LoginInfo::GetExchange() const
{
    std::lock_guard hold(m_mutex);
    return m_exchange;
}

std::string LoginInfo::GetUserTitle() const
{
    std::lock_guard hold(m_mutex);
    return m_userTitle;
}

void LoginInfo::SetExchange(std::string_view exchange)
{
    std::lock_guard hold(m_mutex);
    m_exchange = exchange;
}

void LoginInfo::SetUserTitle(std::string_view title)
{
    std::lock_guard hold(m_mutex);
    m_userTitle = title;
}

const std::string& SettingsFolder() { return AppPaths().folder; }

const std::string& ConfigIniPath() { return AppPaths().configIni; }

void SetSettingsFolder(std::string folder)
{
    Paths& paths = AppPaths();
    paths.configIni = VRK::Platform::JoinPath(folder, kConfigIniName);
    paths.folder = std::move(folder);
}

bool ParseHeartBeat(std::string_view text)
{
    std::string upper(text);
    VRK::Util::ToUpperN(upper.data(), upper.size());
    return text.empty() || upper == "TRUE";
}

bool ParsePortRange(std::string_view text, PortRange& range)
{
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return false;
    PortRange parsed;
    if (!ParseNumber(text.substr(0, dash), parsed.low) || !ParseNumber(text.substr(dash + 1), parsed.high))
        return false;
    range = parsed;
    return true;
}

CommonSettings ReadCommonSettings(const std::string& configIni)
{
    using VRK::Util::kCommonSection;
    using VRK::Util::ReadCommonIniString;
    using VRK::Util::ReadIniString;
    CommonSettings settings;
    settings.multicastGroup = ReadCommonIniString(configIni, kMulticastGroupKey);
    settings.bindingIp = ReadCommonIniString(configIni, kBindingIpKey);

    const std::string magic = ReadCommonIniString(configIni, kMagicSignKey, kMagicSignDefault);
    if (!ParseNumber(std::string_view(magic), settings.magicSign)) {
        VRK::Util::CVRKLog::Log("MagicSign is not a decimal number; using 0", 0, "VRK::KORV::ReadCommonSettings",
                                __LINE__);
        settings.magicSign = 0;
    }
    // A zero sign is the same as none: the file keeps no line for it.
    if (settings.magicSign == 0)
        VRK::Util::DeleteIniKey(configIni, kCommonSection, kMagicSignKey);

    ReadCommonIniString(configIni, kDprCheckKey, kDprCheckDefault);
    settings.heartBeat = ParseHeartBeat(ReadCommonIniString(configIni, kHeartBeatKey));
    ReadIniString(configIni, kCommonSection, kCancelPendingKey);
    settings.htmlLink = ReadCommonIniString(configIni, kHtmlLinkKey);
    settings.brokerName = ReadIniString(configIni, kCommonSection, kBrokerNameKey);

    const std::string range = ReadCommonIniString(configIni, kLocalPortRangeKey, kNoPortRange);
    if (!ParsePortRange(range, settings.localPortRange)) {
        VRK::Util::CVRKLog::Log("LocalPortRange is not two port numbers joined by '-'; using 0-0", 0,
                                "VRK::KORV::ReadCommonSettings", __LINE__);
        settings.localPortRange = {};
        VRK::Util::WriteIniString(configIni, kCommonSection, kLocalPortRangeKey, kNoPortRange);
    }
    return settings;
}

bool IsCipherKeyForm(std::string_view text, std::size_t length)
{
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool CheckConfigIni(const std::string& configIni)
{
    std::vector<std::string> problems;
    bool keepCopy = true;
    std::string text;
    if (VRK::Platform::IsNonRegularFile(configIni)) {
        problems.push_back(
            "it is no regular file (a FIFO, a device or a folder), so it is not read and the "
            "built-in values are used");
        keepCopy = false;
    } else if (!VRK::Platform::ReadWholeFile(configIni, text)) {
        return true;  // no file yet: the defaults are written into a new one
    }
    std::size_t badLines = 0;
    std::size_t firstBad = 0;
    std::size_t lineNo = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (lineNo == 0 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        const std::size_t first = line.find_first_not_of(" \t\r");
        line = first == std::string_view::npos ? std::string_view() : line.substr(first);
        line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
        ++lineNo;
        const bool fine = line.empty() || line.front() == ';' || line.front() == '#' ||
                          (line.front() == '[' && line.back() == ']') ||
                          (line.find('=') != std::string_view::npos && line.front() != '=');
        if (!fine || line.find('\0') != std::string_view::npos) {
            if (badLines++ == 0)
                firstBad = lineNo;
        }
        start = end + 1;
    }
    if (badLines > 0)
        problems.push_back(std::to_string(badLines) + " line(s) are no section, key or comment (the first is line " +
                           std::to_string(firstBad) + "); they are left in the file and not read");
    if (!text.empty()) {
        const VRK::Util::CIniDocument document(text);
        const struct {
            const char* key;
            std::size_t length;
        } keys[] = {{kPacketKeyKey, VRK::Base::kPacketKeyLength},
                    {kSettingsKeyKey, VRK::Base::DefaultSettingsKey().size()}};
        for (const auto& key : keys) {
            const auto value = document.Get(VRK::Util::kCommonSection, key.key);
            if (value && !value->empty() && !IsCipherKeyForm(*value, key.length))
                problems.push_back(std::string(key.key) + " is not a key of " + std::to_string(key.length) +
                                   " letters and digits (cut short?), so the built-in key is used");
        }
    }
    if (problems.empty())
        return true;
    std::string what;
    for (const std::string& problem : problems)
        what += (what.empty() ? "" : "; ") + problem;
    const std::string kept = keepCopy ? VRK::Base::CopyToDamagedCopy(configIni) : configIni;
    VRK::Base::ReportDamagedFile({configIni, kept, what});
    return false;
}

bool InstallCipherKeys(const std::string& configIni)
{
    using VRK::Util::ReadCommonIniString;
    CheckConfigIni(configIni);
    std::string packetKey = ReadCommonIniString(configIni, kPacketKeyKey, VRK::Base::BuildPacketKey());
    std::string settingsKey = ReadCommonIniString(configIni, kSettingsKeyKey, VRK::Base::DefaultSettingsKey());
    // A key of another form is a damaged line (CheckConfigIni reports it): the built-in one
    // serves, and the line stays for the user to mend.
    if (!IsCipherKeyForm(packetKey, VRK::Base::kPacketKeyLength))
        packetKey = VRK::Base::BuildPacketKey();
    if (!IsCipherKeyForm(settingsKey, VRK::Base::DefaultSettingsKey().size()))
        settingsKey = VRK::Base::DefaultSettingsKey();
    if (VRK::Base::InstallKeys(packetKey, settingsKey))
        return true;
    VRK::Util::CVRKLog::Log("the cipher keys could not be installed", ENOMEM, "VRK::KORV::InstallCipherKeys", __LINE__);
    return false;
}

}  // namespace VRK::KORV
