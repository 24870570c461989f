#include "net/access_globals.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace VRK::Net {

std::atomic<CaClient*> g_AccessSession{nullptr};
std::atomic<bool> g_ApplicationClosing{false};
std::atomic<bool> g_AccessConnected{false};

namespace {

std::mutex g_stateLock;  // guards everything in this block
AccessSettings g_settings;
std::string g_statusText;
PluginDataSendFn g_pluginDataSend;
BinaryLogWriteFn g_binaryLog;

bool ParseUInt16(const char* begin, const char* end, std::uint16_t& out) {
    if (begin == end) return false;
    unsigned value = 0;
    auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end || value > 0xFFFF) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

bool ParseHeartBeatSetting(const std::string& text) { return text.empty() || strcasecmp(text.c_str(), "TRUE") == 0; }

bool ParseSslSetting(const std::string& text) { return strcasecmp(text.c_str(), "TRUE") == 0; }

bool ParseLocalPortRange(const std::string& text, std::uint16_t& low, std::uint16_t& high) {
    low = high = 0;
    const auto dash = text.find('-');
    std::uint16_t a = 0, b = 0;
    if (dash == std::string::npos || !ParseUInt16(text.data(), text.data() + dash, a) ||
        !ParseUInt16(text.data() + dash + 1, text.data() + text.size(), b))
        return false;
    low = a;
    high = b;
    return true;
}

AccessSettings GetAccessSettings() {
    std::lock_guard guard(g_stateLock);
    return g_settings;
}

void SetAccessSettings(const AccessSettings& settings) {
    std::lock_guard guard(g_stateLock);
    g_settings = settings;
}

std::string GetAccessStatusText() {
    std::lock_guard guard(g_stateLock);
    return g_statusText;
}

void SetAccessStatusText(const std::string& text) {
    std::lock_guard guard(g_stateLock);
    g_statusText = text;
}

void SetPluginDataSend(PluginDataSendFn send) {
    std::lock_guard guard(g_stateLock);
    g_pluginDataSend = std::move(send);
}

bool CallPluginDataSend(VRK::Base::CTagValueMessage& message) {
    PluginDataSendFn send;
    {
        std::lock_guard guard(g_stateLock);
        send = g_pluginDataSend;
    }
    if (!send) return false;
    send(message);
    return true;
}

void SetAccessBinaryLog(BinaryLogWriteFn write) {
    std::lock_guard guard(g_stateLock);
    g_binaryLog = std::move(write);
}

void WriteAccessBinaryLog(int kind, const std::uint8_t* data, std::size_t size) {
    BinaryLogWriteFn write;
    {
        std::lock_guard guard(g_stateLock);
        write = g_binaryLog;
    }
    if (write) write(kind, data, size);
}

void AccessLog(const char* message, int errorCode, const char* functionName, int line) {
    if (errorCode != 0)
        std::fprintf(stderr, "%s\t%d\t%s ErrorNo: %d, %s\n", functionName, line, message, errorCode,
                     std::strerror(errorCode));
    else
        std::fprintf(stderr, "%s\t%d\t%s\n", functionName, line, message);
}

}  // namespace VRK::Net
