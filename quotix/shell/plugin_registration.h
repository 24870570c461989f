#pragma once
// The registration messages GetDllInfo appends to the host's buffer: the identity, the
// three View-menu commands with their shortcuts, and the message codes the plug-in takes.

#include "quotix/shell/shell_floor.h"

#include <cstdint>
#include <string_view>

#include "base/plugin_api/korvu_plugin_api.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::Quotix {

inline constexpr std::uint16_t kCodeTrade = 9101;
inline constexpr std::uint16_t kCodeMasterChanged = 257;
inline constexpr const char* kPluginName = "Quotix";
inline constexpr const char16_t* kMenuName = u"&View";
// Each handed to the host as 128 bytes of UTF-16 with the terminator.
inline constexpr std::size_t kMenuTextBytes = sizeof(char16_t[64]);

// The codes of the plug-in messages and host notices the plug-in takes, in this order.
inline constexpr std::uint16_t kPluginMessageCodes[] = {30019, 30025, 7010,  7011,  32022, 30024, 32033, 32034,
                                                        32036, 32056, 30020, 30021, 32076, 32080, 32074, 32024};

// The handle ids of the functions the host calls back (KorvuRegisterCallback).
struct RegistrationIds {
    KorvuHandleId OnMessage = 0;
    KorvuHandleId OnPluginMessage = 0;
    KorvuHandleId CreateWatch = 0;
    KorvuHandleId OpenWatch = 0;
    KorvuHandleId DerivativeChain = 0;
};

// A shortcut: the three modifier bytes (Ctrl, Alt, Shift) and a virtual-key code.
struct MenuAccelerator {
    std::uint8_t Ctrl = 0;
    std::uint8_t Alt = 0;
    std::uint8_t Shift = 0;
    std::uint8_t Key = 0;
};

// One menu entry, closed by the group end.
bool AddPluginMenuItem(Base::CTagValueMessage& message, std::int32_t index, std::u16string_view caption,
                       KorvuHandleId handler, const MenuAccelerator* accelerator, std::uint8_t flag,
                       std::u16string_view menuName);

// Appends the messages, finished and back to back; after the identity it stops when the
// flag is non-zero. A refused append is ignored. UI thread; never throws.
void AppendDllInfo(KorvuByteSink* buffer, const std::uint8_t* flag, const RegistrationIds& ids);

}  // namespace VRK::Quotix
