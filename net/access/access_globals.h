#pragma once
// The access-server session's [COMMON] settings and the hooks through which it reaches the
// logs and the plug-in host.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "net/transport/access_log.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Net {

// [COMMON] keys of config.ini that the session reads beside the base's switches
// ("HeartBeat", "LocalPortRange": SequenceSettings::Common).
inline constexpr const char* kKeySsl = "SSL";
inline constexpr const char* kKeySslCaFile = "SSLCAFile";
inline constexpr const char* kDefaultSsl = "FALSE";

struct AccessSettings {
    bool sslRequired = false;  // "SSL" = "TRUE": refuse a server that does not speak TLS
    std::string caFile;        // "SSLCAFile": trusted authorities; empty: the system store
};

// "SSL": true only for "TRUE" in any case.
bool ParseSslSetting(const std::string& text);
// Reads the keys above from section "COMMON", writing the defaults of missing ones back.
// The program keeps what it read and hands it to each session (SequenceSettings::Access).
AccessSettings ReadAccessSettings(const std::string& configIni);

// Where the session's binary-log entries go: the data is a whole tag-value message (kind 0:
// a typed entry, 1: sent, 2: received). Unset: the process's binary log.
using BinaryLogWriteFn = std::function<void(int kind, const std::uint8_t* data, std::size_t size)>;
void SetAccessBinaryLog(BinaryLogWriteFn write);
void WriteAccessBinaryLog(int kind, const std::uint8_t* data, std::size_t size);
// A typed entry (kind 0) whose letters name the values, as the binary log's WriteFormat.
void WriteAccessBinaryLogFormat(const char* format, ...);


}  // namespace VRK::Net
