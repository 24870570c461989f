#pragma once
// The main frame's reading of "config.ini": the remembered log-in into the login record,
// the start date brought forward, and the menu-bar figure widths. Every [COMMON] key it
// asks for is written back with its default when missing, so the file lists them all.

#include <cstdint>
#include <string>

namespace VRK::KORV {

class LoginInfo;

inline constexpr const char* kM2MToolbarSection = "M2M TOOLBAR SIZE";
inline constexpr const char* kDefaultUserTitle = "KORVU";

inline constexpr std::int32_t USE_BALANCE_WIDTH = 110;

// The four stored widths of the menu-bar figures, which the figure buttons take at creation.
struct M2MToolbarWidths {
    std::int32_t m2m = 100;
    std::int32_t netQty = 80;
    std::int32_t useBalance = USE_BALANCE_WIDTH;
    std::int32_t refreshButton = 80;
};

// Thread: the UI thread, before the frame's window exists. `today` is "yyyyMMdd".
M2MToolbarWidths ReadFrameConfig(const std::string& configIni, LoginInfo& login, const std::string& today);

}  // namespace VRK::KORV
