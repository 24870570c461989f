#pragma once
// The login reply (211): the account's state, the remembered log-in in "config.ini"
// ("LoginID", "MagicSign", "Password" enciphered, "HostAddress"), the server table, the
// broadcast client and the API order server. It runs as CDownloadSequence::OnLoginResponse
// (net/access/message_sequence.h) when the sequence's login response arrives.

#include <atomic>
#include <cstdint>
#include <string>

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

class SessionHub;

// [COMMON] keys of config.ini that the login reply writes or reads.
inline constexpr const char* kKeyLoginId = "LoginID";
inline constexpr const char* kKeyMagicSign = "MagicSign";
inline constexpr const char* kKeyPassword = "Password";
inline constexpr const char* kKeyHostAddress = "HostAddress";
inline constexpr const char* kKeyBroadcastIp = "BroadcastIP";

inline constexpr const char* kServerRestartedText = "AccessServer has been restarted. Please restart KORVU to log in.";

// What the login reply carries (absent fields keep these values).
struct LoginReply {
    std::uint8_t UserType = 3;           // 106
    std::uint8_t Accepted = 0;           // 5001
    std::uint16_t RefusalCode = 0;       // 11111
    std::int32_t FirstOrderNumber = 0;   // 20011
    std::int32_t MagicSign = 0;          // 20098
    std::int32_t UserTypeOverride = -1;  // 20169
    std::int64_t ServerStartStamp = 0;   // 50001
    std::int64_t Field50017 = 0;
    std::string DataServerHost;  // 55009
    std::string Field55023;      // at most 18 characters
    std::string Message;         // 55110
    std::string ServerName;      // 55113
    std::string DisplayText;     // 55119, at most 96 characters
    std::string LoginSettings;   // 55145
    bool HasUserTypeOverride() const { return UserTypeOverride >= 0; }
};

LoginReply ReadLoginReply(VRK::Base::CTagValueReader& reader);

}  // namespace VRK::Net
