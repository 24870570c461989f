#pragma once
// One edited item of the "Access Property" pane sent to the access server (code 390).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/session_codes/exchange_tables.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::KORV {

// Only this user may change the server's access properties.
inline constexpr const char* kAccessPropertyAdmin = "ADMIN";
// Value types of an access property: 1 a flag, 6 a password.
inline constexpr std::int32_t kAccessValueFlag = 1;
inline constexpr std::int32_t kAccessValuePassword = 6;
inline constexpr std::size_t kAccessValueChars = 512;

// The item as the pane hands it over: its identifier, its value as text and as a flag.
struct AccessPropertyEdit {
    std::uint32_t id = 0;
    std::string text;
    bool flag = false;
};

struct AccessPropertySeams {
    // SendToAccess; unset: nothing is sent.
    std::function<void(VRK::Base::CTagValueMessage& message)> send;
    // The binary log's copy of what was sent (a password's value hidden).
    std::function<void(VRK::Base::CTagValueMessage& message)> logCopy;
};

// Builds and sends the 390 message of the edited item from a copy of its record. Nothing
// is sent for an unknown item or a user other than ADMIN. True when it was sent. The
// records are the access session's, unchanged here: the server's reply updates them.
// Thread: the UI thread.
bool SendAccessPropertyChange(const std::map<std::uint32_t, VRK::Net::AccessPropertyRecord>& records,
                              const AccessPropertyEdit& edit, const std::string& loginId,
                              const AccessPropertySeams& seams);

// The 390 message of a record with a new value text (cut to 512 characters).
void BuildAccessPropertyMessage(const VRK::Net::AccessPropertyRecord& record, const std::string& value,
                                VRK::Base::CTagValueMessage& message);

}  // namespace VRK::KORV
