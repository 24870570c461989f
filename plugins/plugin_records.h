#pragma once
// The host's records of a plug-in: its identity and its menu entries.

#include <cstddef>
#include <cstdint>

#include "plugins/handle_registry.h"
#include "plugins/plugin_host_services.h"

namespace VRK::Plugins {

// Zero-filled before use; the host's own record has the name "KORVU".
struct PluginIdentity {
    std::int32_t IdentityOne = 0;  // 20005
    std::int32_t IdentityTwo = 0;  // 20006
    char Name[65] = {};            // 55020
    std::uint8_t Reserved73[55] = {};
    char CopyrightText[129] = {};  // 55017
    char Description[513] = {};    // 55112
    std::uint8_t Reserved770[414] = {};
};
static_assert(sizeof(PluginIdentity) == 1184);
static_assert(offsetof(PluginIdentity, Name) == 8 && offsetof(PluginIdentity, CopyrightText) == 128 &&
              offsetof(PluginIdentity, Description) == 257);

// One menu command of a plug-in (30005) or one item a plug-in adds to a host menu (32077).
// The default shortcut is held in the entry itself, so copies never share or leak it.
struct PluginMenuEntry {
    char16_t Caption[64] = {};  // 55353 or 55381
    HandleId Callback = 0;      // 30001 or 30002: the callback's id
    std::int32_t CommandId = 0;
    std::uint8_t Reserved140[2] = {};
    char16_t MenuName[64] = {};  // 55192 or 55380
    ShortcutBytes Shortcut;      // 5064, 5065, 5066, 126 (30005 only)
    std::uint8_t Reserved274[6] = {};
    std::uint8_t Hidden = 0;  // 5029
    std::uint8_t Reserved281[7] = {};
};
static_assert(sizeof(PluginMenuEntry) == 288);
static_assert(offsetof(PluginMenuEntry, Callback) == 128 && offsetof(PluginMenuEntry, CommandId) == 136 &&
              offsetof(PluginMenuEntry, MenuName) == 142 && offsetof(PluginMenuEntry, Shortcut) == 270 &&
              offsetof(PluginMenuEntry, Hidden) == 280);

}  // namespace VRK::Plugins
