#pragma once
// The host's names of the message codes a plug-in's load and registration use (defined
// in the plug-in interface header), and the host's own numbers of the load: the value it
// greets a library with, the command ids it gives out, the text limits it keeps to.

#include <cstddef>
#include <cstdint>

#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::Plugins {

// The codes a plug-in shares are the interface header's; these are their host names.
inline constexpr std::uint16_t kCodeIdentity = KORVU_CODE_IDENTITY;
inline constexpr std::uint16_t kCodeMenuCommands = KORVU_CODE_MENU_COMMANDS;
inline constexpr std::uint16_t kCodeServerCallbacks = KORVU_CODE_SERVER_CALLBACKS;
inline constexpr std::uint16_t kCodePluginCallbacks = KORVU_CODE_PLUGIN_CALLBACKS;
inline constexpr std::uint16_t kCodeStartupRequests = KORVU_CODE_STARTUP_REQUESTS;
inline constexpr std::uint16_t kCodeExchangesRequest = KORVU_CODE_EXCHANGES_REQUEST;
inline constexpr std::uint16_t kCodeExchanges = KORVU_CODE_EXCHANGES;
inline constexpr std::uint16_t kCodeExchangeListRequest = KORVU_CODE_EXCHANGE_LIST_REQUEST;
inline constexpr std::uint16_t kCodeExchangeList = KORVU_CODE_EXCHANGE_LIST;
inline constexpr std::uint16_t kCodeUserIdRequest = KORVU_CODE_USER_ID_REQUEST;
inline constexpr std::uint16_t kCodeUserId = KORVU_CODE_USER_ID;
inline constexpr std::uint16_t kCodeHostInit = KORVU_CODE_HOST_INIT;
inline constexpr std::uint16_t kCodeBroadcastCallbacks = KORVU_CODE_BROADCAST_CALLBACKS;
inline constexpr std::uint16_t kCodeLoginNameRequest = KORVU_CODE_LOGIN_NAME_REQUEST;
inline constexpr std::uint16_t kCodeLoginName = KORVU_CODE_LOGIN_NAME;
inline constexpr std::uint16_t kCodeLogRecord = KORVU_CODE_LOG_RECORD;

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
