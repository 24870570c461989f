#pragma once
// What the frame's status bar and title show, decided without a window: the connection
// icons from the gateway lists and the session state, the error-report and chat badges,
// the test-server (UAT) warning, the keyboard lock texts and the composed window title.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace VRK::KORV {

// Indexes of the status image list.
inline constexpr int kStatusIconNotConnected = 0;
inline constexpr int kStatusIconAllUp = 1;
inline constexpr int kStatusIconConnected = 5;
inline constexpr int kStatusIconSomeUp = 6;
// A gateway whose state is Open counts as up.
inline constexpr int kGatewayStateOpen = 4;
// A session whose connection state is this is connected.
inline constexpr int kSessionStateConnected = 2;
inline constexpr int kBroadcastStateConnected = 2;

// Status pane indexes and indicator ids.
inline constexpr int kPaneInteractive = 0;
inline constexpr int kPaneBroadcast = 1;
inline constexpr int kPaneErrorReport = 3;
inline constexpr int kPaneUat = 4;
inline constexpr int kPaneChat = 6;
inline constexpr int kPaneCaps = 8;
inline constexpr int kPaneNum = 9;
inline constexpr int kPaneScroll = 10;
inline constexpr int ID_STATUS_INTERACTIVE = 107;
inline constexpr int ID_STATUS_BROADCAST = 108;

inline constexpr const char* kUatWarningSentence =
    " UAT Connections and Prices are exclusively intended for the purpose of verifying and ensuring that all requisite "
    "business conditions are met accurately.";
inline constexpr const char* kMakerLine = "(KORVU Trading Terminal)";
inline constexpr const char* kErrorReportPaneText = "ErrorReport";
inline constexpr const char* kChatPaneText = "Chat";

// The icon a gateway list gives its pane: 5 when the list is not in use; nothing (the icon
// stays) for an empty list; otherwise 1 all up, 6 some up, 5 none up. A listed gateway
// missing from the states counts as down.
std::optional<int> GatewayIcon(bool listInUse, const std::vector<std::string>& gateways,
                               const std::map<std::string, std::int32_t>& states);

// WM_BROADCAST_STATE: 5 when the broadcast client exists and the state is connected, else 0.
int BroadcastStateIcon(bool clientExists, std::int32_t state);

// The broadcast pane's lamp follows its line: while the line is up the gateways refine it;
// once it drops (closed, heart-beats unanswered, the session gone) it shows not connected,
// and gateway reports change nothing until the line connects again. Thread: the UI thread.
class CBroadcastLamp {
public:
    // WM_BROADCAST_CONNECTED: the gateways' icon, connected when they give none.
    int OnConnected(std::optional<int> gatewayIcon);
    // WM_BROADCAST_STATE: the state's icon (BroadcastStateIcon); up only when it is connected.
    int OnLineState(bool clientExists, std::int32_t state);
    // WM_BROADCAST_GATEWAY_STATE: the gateways' icon while the line is up; nothing while down.
    std::optional<int> OnGateways(std::optional<int> gatewayIcon) const;
    // The session closed or lost its line, and the broadcast client went with it.
    int OnLineLost();
    bool LineUp() const { return m_up; }

private:
    bool m_up = false;
};

// The icons a session state change sets (each empty: unchanged).
struct StatusIconChange {
    std::optional<int> interactive;
    std::optional<int> broadcast;
    bool operator==(const StatusIconChange&) const = default;
};
// WM_SESSION_STATE_CHANGED: no session (or no client) changes nothing; connected sets the
// interactive icon 5; anything else sets both to 0.
StatusIconChange SessionStateIcons(bool sessionFound, std::int32_t connectionState);

// A command's numeric badge and the pane's text colour (0x00BBGGRR as the colour table has it).
struct BadgeState {
    int count = 0;
    std::uint32_t colour = 0;
    bool operator==(const BadgeState&) const = default;
};
inline constexpr std::uint32_t kBadgeRed = 255;
// The error-report badge: red from one report on, colour 0 with none.
BadgeState ErrorReportBadge(int count);
// The chat badge is always red; its pane's text colour is 0.
BadgeState ChatBadge(int count);

// The UAT pane: the connection names joined with ", ", then the warning sentence.
std::string UatWarningText(const std::set<std::string>& names);

// The keyboard lock panes' texts from the indicator bits (1 Caps, 2 Num, 4 Scroll); no
// state (a display that cannot tell) leaves all three empty.
struct LockKeyTexts {
    std::string caps, num, scroll;
    bool operator==(const LockKeyTexts&) const = default;
};
LockKeyTexts LockKeyTextsFor(std::optional<std::uint32_t> indicators);

// The window title's parts.
struct FrameTitleParts {
    std::string userTitle;      // the login record's title ("KORVU" when empty)
    std::string workspacePath;  // the current workspace file
    std::string userPart;       // user-type prefix and login id
    std::string brokerName;     // [COMMON] "BrokerName"
};
// The workspace file's name after its last folder separator, cut before its first dot.
std::string WorkspaceBaseName(const std::string& path);
// Title, version, maker, workspace, user part after fourteen blanks, broker; commas become
// full stops.
std::string ComposeFrameTitle(const FrameTitleParts& parts);

}  // namespace VRK::KORV
