#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The part of the application's global record that the lower folders need. The shell's
// GlobalsInit fills it once at start-up, before any other thread exists; members that
// change later say which lock guards them. Add members in their own small section.
namespace VRK::KORV {

// ---- Log-in record --------------------------------------------------------------

// The credentials and host of the current log-in; the composition root owns the session's
// one. Thread: any; m_mutex guards every field (the login dialog writes on the UI thread,
// the session reads and writes on its own).
class LoginInfo {
public:
    // The fixed-width copy of the login id that order entries and rules key on.
    static constexpr std::size_t kLoginIdFieldChars = 20;

    std::string GetLoginId() const;
    // The login id cut to 20 characters, as the 20-character field holds it.
    std::string GetLoginIdField() const;
    std::string GetPassword() const;
    std::string GetNewPassword() const;
    std::string GetHostAddress() const;
    std::string GetExchange() const;
    std::string GetUserTitle() const;

    void SetLoginId(std::string_view loginId);
    void SetPassword(std::string_view password);
    void SetNewPassword(std::string_view password);
    void SetHostAddress(std::string_view hostAddress);
    // "config.ini" keys "Exchange" and "UserTitle", set by the frame's configuration read.
    void SetExchange(std::string_view exchange);
    void SetUserTitle(std::string_view title);

private:
    mutable std::mutex m_mutex;
    std::string m_loginId;
    char m_loginIdField[kLoginIdFieldChars + 1] = {};
    std::string m_password;
    std::string m_newPassword;
    std::string m_hostAddress;  // "host", a service name, or "host:port"
    std::string m_exchange;
    std::string m_userTitle;  // shown in the main window's title
};

// ---- Logged-in user's type --------------------------------------------------------

// The user-type code of the logged-in user (code table: 3 Client, 14 Branch, ...), written
// by the login reply on the session's thread, read by any thread; the composition root
// owns the session's one.
inline constexpr std::int32_t kUserTypeBranch = 14;

// ---- Settings folder ------------------------------------------------------------

// The folder that holds "Settings.xml" and "config.ini" (the application folder unless
// set otherwise), and the path of "config.ini" in it. Set at start-up, read afterwards.
const std::string& SettingsFolder();
const std::string& ConfigIniPath();
void SetSettingsFolder(std::string folder);

inline constexpr const char* kConfigIniName = "config.ini";

// ---- [COMMON] switches of the base and the sessions -----------------------------

struct PortRange {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    bool operator==(const PortRange&) const = default;
};

struct CommonSettings {
    std::string multicastGroup;  // "MulticastGroup", as read
    std::string bindingIp;       // "BindingIP", as read
    std::int32_t magicSign = 0;  // "MagicSign": the log-in's second client value (tag 20098)
    bool heartBeat = true;       // "HeartBeat": empty or "TRUE" (any case)
    std::string htmlLink;        // "HtmlLink", as read
    std::string brokerName;      // "BrokerName", as read (never written)
    PortRange localPortRange;    // "LocalPortRange": "low-high", "0-0" when missing or bad
};

// Reads the switches above from section "COMMON" of the file, writing the defaults of
// missing keys back ("DPRCHECK" as "TRUE"; "CANCELPENDING" and "BrokerName" never). A
// "MagicSign" of 0 leaves no line in the file. The program keeps what it read (the shell's
// shared members) and lends it to the sessions and the terms page.
CommonSettings ReadCommonSettings(const std::string& configIni);

// ---- Cipher keys ----------------------------------------------------------------

// Reads the packet key and the settings key from section "COMMON" ("PacketKey",
// "SettingsKey"; the built-in texts are the defaults written back) and installs both key
// records. Run once at start-up before any other thread exists. The texts are never
// logged. False when the install failed.
bool InstallCipherKeys(const std::string& configIni);

// Checks "config.ini" once at start-up: a name that is no regular file, lines that are no
// section, key or comment, and a "PacketKey" or "SettingsKey" not of the built-in key's
// form (its length, letters and digits). Whatever is found goes into one damaged-file
// report, with a dated copy of the file beside it; the file itself is left as it is.
// True when nothing was found.
bool CheckConfigIni(const std::string& configIni);
// A key text of the built-in key's form: `length` letters and digits.
bool IsCipherKeyForm(std::string_view text, std::size_t length);

// The parsers behind ReadCommonSettings: nothing when the text is not what the key holds.
bool ParseHeartBeat(std::string_view text);
bool ParsePortRange(std::string_view text, PortRange& range);

}  // namespace VRK::KORV
