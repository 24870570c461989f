#pragma once
// Window messages that the server sessions send or post to the main frame (or to an
// open dialog). The numbers are the designed ones; the shell's handlers keep the names.

#include <cstdint>

#include "platform/message_target.h"

namespace VRK::Net {

using VRK::Platform::WM_USER;

inline constexpr std::uint32_t WM_SESSION_CLOSED = WM_USER + 2;
inline constexpr std::uint32_t WM_SESSION_NOTIFICATION = WM_USER + 3;   // wParam, lParam: heap texts
inline constexpr std::uint32_t WM_CLEAR_TRAFFIC_PANE = WM_USER + 5;
inline constexpr std::uint32_t WM_BROADCAST_START = WM_USER + 102;
inline constexpr std::uint32_t WM_BROADCAST_CONNECTED = WM_USER + 116;
inline constexpr std::uint32_t WM_ACCESS_GATEWAY_STATE = WM_USER + 136;
inline constexpr std::uint32_t WM_BROADCAST_GATEWAY_STATE = WM_USER + 137;
inline constexpr std::uint32_t WM_SESSION_STATE_CHANGED = WM_USER + 139;
inline constexpr std::uint32_t WM_LOGIN_ACCEPTED = WM_USER + 141;
inline constexpr std::uint32_t WM_SHOW_LOGIN_DIALOG = WM_USER + 180;
inline constexpr std::uint32_t WM_LOAD_PLUGINS = WM_USER + 191;          // sent
inline constexpr std::uint32_t WM_STARTUP_PROGRESS = WM_USER + 194;      // sent; lParam: text of the sender
inline constexpr std::uint32_t WM_SHOW_STARTUP_PAGE = WM_USER + 195;     // sent
inline constexpr std::uint32_t WM_LOGIN_COMPLETED = WM_USER + 197;       // sent
inline constexpr std::uint32_t WM_ACCESS_PROPERTY_CHANGED = WM_USER + 198;
inline constexpr std::uint32_t WM_FORGOT_PASSWORD_REPLY = WM_USER + 199; // sent
inline constexpr std::uint32_t WM_USE_BALANCE_REFRESH = WM_USER + 202;   // sent
inline constexpr std::uint32_t WM_UAT_WARNING = WM_USER + 203;
inline constexpr std::uint32_t WM_ERROR_REPORT_RECORD = WM_USER + 204;   // lParam: heap record or 0
inline constexpr std::uint32_t WM_RESTART_PROMPT = WM_USER + 205;        // wParam, lParam: heap texts
inline constexpr std::uint32_t WM_NETPOSITION_RECALC = WM_USER + 206;    // sent
inline constexpr std::uint32_t WM_RMS_SQUARE_UP = WM_USER + 207;

}  // namespace VRK::Net
