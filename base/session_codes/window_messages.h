#pragma once
// Window messages that the server sessions send or post to the main frame (or to an
// open dialog). The numbers are fixed; the shell's handlers keep their names.
//
// Each message is written once, as a rule: its number, whether it is posted or sent, its
// payload and who frees it. A posted payload belongs to the handler once the post
// succeeded; a sent payload stays with the sender and is valid during the call only,
// except where the rule says the handler frees it on both roads. A handler-owned payload
// that no handler ever sees (a post that failed, an event dropped because its window is
// gone, a Send answered by a closed target) is freed by the rule's deleter.

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/message_target.h"

namespace VRK::Net {

using VRK::Platform::LPARAM;
using VRK::Platform::WM_USER;
using VRK::Platform::WPARAM;

struct ErrorReportRecord;

enum class Delivery : std::uint8_t {
    Post,
    Send,
    PostOrSend,
};

// Frees the heap payload of a message that no handler took.
using PayloadDeleter = void (*)(WPARAM wParam, LPARAM lParam);

struct WindowMessageRule {
    std::uint32_t Number;
    const char* Name;
    Delivery How;
    // Non-null: the payload is on the heap and the handler owns it. Null: no payload, or
    // one that stays with the sender.
    PayloadDeleter FreePayload;
};

// WM_BROADCAST_STATE's wParam: the broadcast line's state.
enum BroadcastLineState : WPARAM {
    kBroadcastLineDown = 0,
    kBroadcastLineConnected = 2,
};

// Deleters of the payload types below.
void DeleteTextPair(WPARAM wParam, LPARAM lParam);           // two heap std::string
void DeleteErrorReportRecord(WPARAM wParam, LPARAM lParam);  // heap ErrorReportRecord in lParam (or 0)
void DeleteOrderEntry(WPARAM wParam, LPARAM lParam);         // heap std::any in lParam

// ---- The rules ------------------------------------------------------------------------------
// Direction, road; wParam / lParam; who frees.

// Restarter -> main frame, posted; no payload.
inline constexpr WindowMessageRule kRuleClose{VRK::Platform::WM_CLOSE, "WM_CLOSE", Delivery::Post, nullptr};
// Session -> its owner / the main frame, posted (log-out reply, disconnect, failed connect); no payload.
inline constexpr WindowMessageRule kRuleSessionClosed{WM_USER + 2, "WM_SESSION_CLOSED", Delivery::Post, nullptr};
// Session -> owner, posted, or sent by two handlers; heap std::string category / heap
// std::string text; the handler frees both, on either road.
inline constexpr WindowMessageRule kRuleSessionNotification{WM_USER + 3, "WM_SESSION_NOTIFICATION",
                                                            Delivery::PostOrSend, &DeleteTextPair};
// Log-in reply -> owner, posted; no payload.
inline constexpr WindowMessageRule kRuleClearErrorReportPane{WM_USER + 5, "WM_CLEAR_ERROR_REPORT_PANE", Delivery::Post,
                                                             nullptr};
// No sender yet, posted; no payload.
inline constexpr WindowMessageRule kRuleBroadcastStart{WM_USER + 102, "WM_BROADCAST_START", Delivery::Post, nullptr};
// Broadcast client -> main frame on connect, posted; no payload.
inline constexpr WindowMessageRule kRuleBroadcastConnected{WM_USER + 116, "WM_BROADCAST_CONNECTED", Delivery::Post,
                                                           nullptr};
// Broadcast client -> main frame when its line drops (closed, or its heart-beats went
// unanswered), posted; the line's state (a BroadcastLineState) / -.
inline constexpr WindowMessageRule kRuleBroadcastState{WM_USER + 140, "WM_BROADCAST_STATE", Delivery::Post, nullptr};
// Session handler -> owner, posted; no payload (the gateway list holds the states).
inline constexpr WindowMessageRule kRuleAccessGatewayState{WM_USER + 136, "WM_ACCESS_GATEWAY_STATE", Delivery::Post,
                                                           nullptr};
// Session and broadcast client -> main frame, posted; no payload.
inline constexpr WindowMessageRule kRuleBroadcastGatewayState{WM_USER + 137, "WM_BROADCAST_GATEWAY_STATE",
                                                              Delivery::Post, nullptr};
// Session -> owner, posted; no payload.
inline constexpr WindowMessageRule kRuleSessionStateChanged{WM_USER + 139, "WM_SESSION_STATE_CHANGED", Delivery::Post,
                                                            nullptr};
// Log-in reply -> owner, posted; no payload.
inline constexpr WindowMessageRule kRuleLoginAccepted{WM_USER + 141, "WM_LOGIN_ACCEPTED", Delivery::Post, nullptr};
// Log-in failure handling -> owner, posted; no payload.
inline constexpr WindowMessageRule kRuleShowLoginDialog{WM_USER + 180, "WM_SHOW_LOGIN_DIALOG", Delivery::Post, nullptr};
// Work-pool thread -> owner at sequence code 60071, sent; no payload.
inline constexpr WindowMessageRule kRuleLoadPlugins{WM_USER + 191, "WM_LOAD_PLUGINS", Delivery::Send, nullptr};
// Plug-in inventory -> owner when the server's list offers newer files, posted; no payload.
inline constexpr WindowMessageRule kRulePluginUpdateList{WM_USER + 193, "WM_PLUGIN_UPDATE_LIST", Delivery::Post,
                                                         nullptr};
// Download sequence -> start-up page, sent; - / const char* text of the sender (valid for the call).
inline constexpr WindowMessageRule kRuleStartupProgress{WM_USER + 194, "WM_STARTUP_PROGRESS", Delivery::Send, nullptr};
// Log-in reply -> owner, sent; no payload.
inline constexpr WindowMessageRule kRuleShowStartupPage{WM_USER + 195, "WM_SHOW_STARTUP_PAGE", Delivery::Send, nullptr};
// Work-pool thread -> owner when the post-login downloads end, sent; no payload.
inline constexpr WindowMessageRule kRuleLoginCompleted{WM_USER + 197, "WM_LOGIN_COMPLETED", Delivery::Send, nullptr};
// Session -> owner for server code 390, posted; property id (a value) / -.
inline constexpr WindowMessageRule kRuleAccessPropertyChanged{WM_USER + 198, "WM_ACCESS_PROPERTY_CHANGED",
                                                              Delivery::Post, nullptr};
// Session -> forgotten-password dialog, sent; std::string* text of the sender (valid for
// the call) / result value.
inline constexpr WindowMessageRule kRuleForgotPasswordReply{WM_USER + 199, "WM_FORGOT_PASSWORD_REPLY", Delivery::Send,
                                                            nullptr};
// Nothing sends it yet, sent; - / the sender's trade record (valid for the call).
inline constexpr WindowMessageRule kRuleManualTradeAdd{WM_USER + 200, "WM_MANUAL_TRADE_ADD", Delivery::Send, nullptr};
// Trade import worker and manual-trade windows -> main frame, sent; kind / the sender's
// trade record (valid for the call); 1 when the trade was seen before.
inline constexpr WindowMessageRule kRuleManualTradeChange{WM_USER + 201, "WM_MANUAL_TRADE_CHANGE", Delivery::Send,
                                                          nullptr};
// Session -> main frame on the use-balance reply, sent; no payload.
inline constexpr WindowMessageRule kRuleUseBalanceRefresh{WM_USER + 202, "WM_USE_BALANCE_REFRESH", Delivery::Send,
                                                          nullptr};
// Session handler -> owner, posted; no payload.
inline constexpr WindowMessageRule kRuleUatWarning{WM_USER + 203, "WM_UAT_WARNING", Delivery::Post, nullptr};
// Session -> main frame, posted; - / heap ErrorReportRecord or 0; the handler keeps or frees it.
inline constexpr WindowMessageRule kRuleErrorReportRecord{WM_USER + 204, "WM_ERROR_REPORT_RECORD", Delivery::Post,
                                                          &DeleteErrorReportRecord};
// Session -> main frame for server message 6009, posted; heap std::string caption / heap
// std::string text; the handler frees both.
inline constexpr WindowMessageRule kRuleRestartPrompt{WM_USER + 205, "WM_RESTART_PROMPT", Delivery::Post,
                                                      &DeleteTextPair};
// Session -> main frame, sent by two handlers; no payload.
inline constexpr WindowMessageRule kRuleNetPositionRecalc{WM_USER + 206, "WM_NETPOSITION_RECALC", Delivery::Send,
                                                          nullptr};
// Session -> main frame (reply 258), posted; no payload.
inline constexpr WindowMessageRule kRuleRmsSquareUp{WM_USER + 207, "WM_RMS_SQUARE_UP", Delivery::Post, nullptr};

// The shell's own numbers, beside the fixed ones above. Widgets live on the UI thread only,
// so a box or dialog that a handler shows while the work-pool thread waits is a Send.
// Session handler -> main frame, sent; MessageBoxRequest* of the sender / -; the result is
// the button chosen, 0 when the frame is gone.
inline constexpr WindowMessageRule kRuleShowMessageBox{WM_USER + 400, "WM_SHOW_MESSAGE_BOX", Delivery::Send, nullptr};
// Pre-login reply -> main frame, sent; SecondFactorRequest* of the sender / -; the result
// is the dialog's, 0 when the frame is gone.
inline constexpr WindowMessageRule kRuleShowSecondFactor{WM_USER + 401, "WM_SHOW_SECOND_FACTOR", Delivery::Send,
                                                         nullptr};
// Event dispatch queue -> main frame, posted (the frame's order handling runs on the UI
// thread); - / heap std::any holding a copy of the order entry; the handler frees it.
inline constexpr WindowMessageRule kRuleOrderResponse{WM_USER + 402, "WM_ORDER_RESPONSE", Delivery::Post,
                                                      &DeleteOrderEntry};
// Pre-login and log-in replies -> owner when the server refused the log-in, posted; no
// payload (the refusal's text is the session's log-in message).
inline constexpr WindowMessageRule kRuleLoginRefused{WM_USER + 403, "WM_LOGIN_REFUSED", Delivery::Post, nullptr};

inline constexpr std::uint32_t WM_SESSION_CLOSED = kRuleSessionClosed.Number;
inline constexpr std::uint32_t WM_SESSION_NOTIFICATION = kRuleSessionNotification.Number;
inline constexpr std::uint32_t WM_CLEAR_ERROR_REPORT_PANE = kRuleClearErrorReportPane.Number;
inline constexpr std::uint32_t WM_BROADCAST_START = kRuleBroadcastStart.Number;
inline constexpr std::uint32_t WM_BROADCAST_CONNECTED = kRuleBroadcastConnected.Number;
inline constexpr std::uint32_t WM_BROADCAST_STATE = kRuleBroadcastState.Number;
inline constexpr std::uint32_t WM_ACCESS_GATEWAY_STATE = kRuleAccessGatewayState.Number;
inline constexpr std::uint32_t WM_BROADCAST_GATEWAY_STATE = kRuleBroadcastGatewayState.Number;
inline constexpr std::uint32_t WM_SESSION_STATE_CHANGED = kRuleSessionStateChanged.Number;
inline constexpr std::uint32_t WM_LOGIN_ACCEPTED = kRuleLoginAccepted.Number;
inline constexpr std::uint32_t WM_SHOW_LOGIN_DIALOG = kRuleShowLoginDialog.Number;
inline constexpr std::uint32_t WM_LOAD_PLUGINS = kRuleLoadPlugins.Number;
inline constexpr std::uint32_t WM_PLUGIN_UPDATE_LIST = kRulePluginUpdateList.Number;
inline constexpr std::uint32_t WM_STARTUP_PROGRESS = kRuleStartupProgress.Number;
inline constexpr std::uint32_t WM_SHOW_STARTUP_PAGE = kRuleShowStartupPage.Number;
inline constexpr std::uint32_t WM_LOGIN_COMPLETED = kRuleLoginCompleted.Number;
inline constexpr std::uint32_t WM_ACCESS_PROPERTY_CHANGED = kRuleAccessPropertyChanged.Number;
inline constexpr std::uint32_t WM_FORGOT_PASSWORD_REPLY = kRuleForgotPasswordReply.Number;
inline constexpr std::uint32_t WM_MANUAL_TRADE_ADD = kRuleManualTradeAdd.Number;
inline constexpr std::uint32_t WM_MANUAL_TRADE_CHANGE = kRuleManualTradeChange.Number;
inline constexpr std::uint32_t WM_USE_BALANCE_REFRESH = kRuleUseBalanceRefresh.Number;
inline constexpr std::uint32_t WM_UAT_WARNING = kRuleUatWarning.Number;
inline constexpr std::uint32_t WM_ERROR_REPORT_RECORD = kRuleErrorReportRecord.Number;
inline constexpr std::uint32_t WM_RESTART_PROMPT = kRuleRestartPrompt.Number;
inline constexpr std::uint32_t WM_NETPOSITION_RECALC = kRuleNetPositionRecalc.Number;
inline constexpr std::uint32_t WM_RMS_SQUARE_UP = kRuleRmsSquareUp.Number;
inline constexpr std::uint32_t WM_SHOW_MESSAGE_BOX = kRuleShowMessageBox.Number;
inline constexpr std::uint32_t WM_SHOW_SECOND_FACTOR = kRuleShowSecondFactor.Number;
inline constexpr std::uint32_t WM_ORDER_RESPONSE = kRuleOrderResponse.Number;
inline constexpr std::uint32_t WM_LOGIN_REFUSED = kRuleLoginRefused.Number;

inline constexpr WindowMessageRule kWindowMessageRules[] = {
    kRuleClose,
    kRuleSessionClosed,
    kRuleSessionNotification,
    kRuleClearErrorReportPane,
    kRuleBroadcastStart,
    kRuleBroadcastConnected,
    kRuleBroadcastState,
    kRuleAccessGatewayState,
    kRuleBroadcastGatewayState,
    kRuleSessionStateChanged,
    kRuleLoginAccepted,
    kRuleShowLoginDialog,
    kRuleLoadPlugins,
    kRulePluginUpdateList,
    kRuleStartupProgress,
    kRuleShowStartupPage,
    kRuleLoginCompleted,
    kRuleAccessPropertyChanged,
    kRuleForgotPasswordReply,
    kRuleManualTradeAdd,
    kRuleManualTradeChange,
    kRuleUseBalanceRefresh,
    kRuleUatWarning,
    kRuleErrorReportRecord,
    kRuleRestartPrompt,
    kRuleNetPositionRecalc,
    kRuleRmsSquareUp,
    kRuleShowMessageBox,
    kRuleShowSecondFactor,
    kRuleOrderResponse,
    kRuleLoginRefused,
};

// The rule of a message number, or null for a number without one.
const WindowMessageRule* FindWindowMessageRule(std::uint32_t message);

// Frees the payload of a message that no handler took, by its rule's deleter; nothing for
// a message whose payload stays with the sender or that has none.
void FreeUntakenPayload(std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Posts a message; when the post fails, a handler-owned payload is freed here, so the
// caller lets go of it either way. False when the target is null or the post failed.
bool PostOwned(VRK::Platform::IMessageTarget* target, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// The handler of WM_ORDER_RESPONSE takes its entry with this.
std::unique_ptr<std::any> TakeOrderEntry(LPARAM lParam);

// ---- Payloads of the sent messages --------------------------------------------------------

// A system message box: caption, text, OK button, top-most, no owner window.
struct MessageBoxRequest {
    std::string caption;
    std::string text;
};

// The second-factor question dialog of the pre-login reply; the text is the reply's.
struct SecondFactorRequest {
    std::string text;
};

}  // namespace VRK::Net
