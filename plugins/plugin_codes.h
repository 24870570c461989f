#pragma once
// Message codes of the plug-in interface the host itself builds or reads while plug-ins
// load and register.

#include <cstdint>

namespace VRK::Plugins {

inline constexpr std::uint16_t kCodeIdentity = 30004;          // PLG_IDENTITY
inline constexpr std::uint16_t kCodeMenuCommands = 30005;      // PLG_MENU_COMMANDS
inline constexpr std::uint16_t kCodeServerCallbacks = 30006;   // PLG_SERVER_CALLBACKS
inline constexpr std::uint16_t kCodePluginCallbacks = 30007;   // PLG_PLUGIN_CALLBACKS
inline constexpr std::uint16_t kCodeStartupRequests = 30008;   // PLG_STARTUP_REQUESTS
inline constexpr std::uint16_t kCodeExchangesRequest = 30009;  // PLG_EXCHANGES_REQUEST
inline constexpr std::uint16_t kCodeExchanges = 30010;         // PLG_EXCHANGES
inline constexpr std::uint16_t kCodeExchangeListRequest = 30011;
inline constexpr std::uint16_t kCodeExchangeList = 30012;
inline constexpr std::uint16_t kCodeUserIdRequest = 30013;
inline constexpr std::uint16_t kCodeUserId = 30014;
inline constexpr std::uint16_t kCodeHostInit = 30026;            // PLG_HOST_INIT
inline constexpr std::uint16_t kCodeBroadcastCallbacks = 30027;  // PLG_BROADCAST_CALLBACKS
inline constexpr std::uint16_t kCodeLoginNameRequest = 32009;
inline constexpr std::uint16_t kCodeLoginName = 32010;
inline constexpr std::uint16_t kCodeLogRecord = 32039;  // PLG_LOG_RECORD

// The load value the loader hands every library (tag 20128 of the greeting).
inline constexpr std::int32_t kPluginLoadValue = 7;
// First command id of plug-in menu commands, and of items plug-ins add to host menus.
inline constexpr std::uint16_t kFirstPluginCommandId = 26500;
inline constexpr std::uint16_t kFirstHostMenuCommandId = 870;

// Text limits of the identity and the start-up replies (characters).
inline constexpr std::size_t kPluginNameChars = 64;
inline constexpr std::size_t kPluginCopyrightChars = 2 * kPluginNameChars;
inline constexpr std::size_t kPluginDescriptionChars = 512;
inline constexpr std::size_t kExchangeNameChars = 48;

}  // namespace VRK::Plugins
