#pragma once
// The decisions of closing the main frame, apart from any window: which questions are
// asked, in which order the effects run, and what the order commands send. The frame
// (main_frame_close.cpp) carries them out; tests drive them with recording fakes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/frame/flows/working_orders_question.h"
#include "base/session_codes/exchange_tables.h"

namespace VRK::KORV {

struct UserRiskState;

// Plug-in messages of the close and the workspace (tag 10002).
inline constexpr std::uint16_t kPlgLoadSettings = 30020;
inline constexpr std::uint16_t kPlgSaveSettings = 30021;
inline constexpr std::uint16_t kPlgQueryClose = 30024;

// Command ids of the close's neighbours.
inline constexpr int kCommandWorkspaceSave = 32989;

inline constexpr const char* kSaveWorkspaceQuestion = "Do you want to save WorkSpace?";
inline constexpr const char* kCloseQuestion = "Do you want to close? ";
inline constexpr const char* kStopAllQuestion = "Do you want to Deactive all Strategies?";
inline constexpr const char* kPromptRestartText = "Press Restart to show reset value.";
inline constexpr const char* kRestartCaption = "Restart";
inline constexpr const char* kRestartCancelCaption = "Cancel";

// "There are working orders!" with the cancel-all answers.
std::string CancelAllText();

// The frame's flags that the close reads and writes (members of CMainFrame).
struct CloseFlowState {
    bool autoSave = false;           // "AutoSave"
    bool saveWorkSpaceMsg = false;   // "SaveWorkSpaceMsg"
    bool layoutPending = true;       // m_bLayoutPending: the layout was never loaded
    bool loginAccepted = false;      // m_bLoginAccepted
    bool ordersPromptShown = false;  // m_bOrdersPromptShown
    bool skipClosePrompt = false;    // m_bSkipClosePrompt
    bool closeCancelled = false;     // m_bCloseCancelled
};

// What the close does, one call per effect, in the order the flow runs them. Answers are
// the message box's pressed ids (IDYES, IDNO, IDCANCEL, or anything else). Thread: UI.
class ICloseFlowSteps {
public:
    virtual ~ICloseFlowSteps() = default;
    virtual void RememberFocus() = 0;
    // Each modified text document's "Save changes to …?"; false when one is to stay open.
    virtual bool SaveAllModified() = 0;
    // PLG_QUERY_CLOSE to the plug-ins: 0 when one refused.
    virtual int QueryPluginsClose() = 0;
    // The working-orders question; true when it was asked.
    virtual bool ConfirmCloseWithOrders() = 0;
    virtual int AskSaveWorkspace() = 0;
    virtual int AskClose() = 0;
    virtual void ExportPositions() = 0;
    // The Local Trade dialog's closing steps; false when the user cancelled its save question.
    virtual bool CloseDeleteData() = 0;
    virtual void SaveShortcuts() = 0;
    virtual void WaitPendingData() = 0;
    virtual void KillTimers() = 0;
    virtual void SaveWorkspace() = 0;
    virtual void SaveSettingsFile() = 0;
    // The session told the program closes; from here the frame's target answers every
    // blocking send at once.
    virtual void SetAppClosing() = 0;
    // The broadcast client, the sessions, the event and sound queues stopped and joined,
    // each within its bound, then deleted; the plug-in inventory and the pages after them.
    virtual void StopWorkers() = 0;
    virtual void DestroyPages() = 0;
    virtual void WriteRememberedPassword() = 0;
    virtual void SaveDirtyTrades() = 0;
    virtual void DestroyFrame() = 0;
};

// What the frame's close, its order commands, its workspace and the access-property pane
// ask of the program around it; the composition root implements it. Without one (tests
// that need none) each is skipped: not logged in, nothing to wait for, no records.
// Thread: UI.
class IFrameCloseServices {
public:
    virtual ~IFrameCloseServices() = default;
    virtual bool LoggedIn() = 0;
    virtual std::string LoginId() = 0;
    virtual std::string Password() = 0;
    // The logged-in user's working orders.
    virtual std::size_t WorkingOrders() = 0;
    // all: every order, then what waits is sent; otherwise strategy orders stay.
    virtual void CancelLoginOrders(bool all) = 0;
    // The access line's bytes not yet written (false: no line or cannot tell).
    virtual bool PendingSendLength(std::int64_t& length) = 0;
    virtual void ExportPositions() = 0;
    // The Local Trade dialog with unsaved updates asks about them; false: Cancel was chosen.
    virtual bool CloseDeleteData() = 0;
    virtual void SaveShortcuts() = 0;
    // The application's part of the workspace (keyboard and tool bars).
    virtual void SaveWorkspaceParts() = 0;
    // The session learns the program closes, so the line's loss is no news.
    virtual void SetAppClosing() = 0;
    // The broadcast client and the sessions stopped and joined within their bounds.
    virtual void StopSessions() = 0;
    virtual void SaveDirtyTrades() = 0;
    // A new copy of the program with these credentials (through the credential pipe).
    virtual void Restart(const std::string& loginId, const std::string& password) = 0;
    // The access session's property records.
    virtual std::map<std::uint32_t, VRK::Net::AccessPropertyRecord> AccessProperties() = 0;
};

enum class CloseOutcome {
    Vetoed,     // a plug-in refused
    Cancelled,  // Cancel to the save question, or a document kept open
    Declined,   // No to "Do you want to close? "
    Closed,
};

// The decisions are static and hold nothing; an instance is the frame's close: the services
// it is lent, one close at a time, and the flags the close reads and writes. Thread: UI.
class CCloseFlow {
public:
    // The whole close. Nothing changes unless it returns Closed.
    static CloseOutcome Run(CloseFlowState& state, ICloseFlowSteps& steps);
    // Whether the save question is asked at all.
    static bool AsksSaveQuestion(const CloseFlowState& state);
    // Whether the workspace is saved, given the save question's answer (nullopt: not asked).
    // "No" saves nothing, even after a log-in in this run.
    static bool SavesWorkspace(const CloseFlowState& state, std::optional<int> saveAnswer);

    // ---- the frame's close
    // The program's part; null (the default) skips each.
    void SetServices(IFrameCloseServices* services) { m_services = services; }
    IFrameCloseServices* Services() const { return m_services; }
    bool LoggedIn() const { return m_services != nullptr && m_services->LoggedIn(); }
    // How long the unsent data is waited for.
    std::chrono::milliseconds PendingWaitLimit() const { return m_pendingWaitLimit; }
    // The whole close: the settings' flags and the frame's layout and log-in state come in
    // given, the close's own flags from this flow. Nothing runs (nullopt) while a close
    // already runs (it pumps messages while unsent data waits) or once the frame is closed.
    std::optional<CloseOutcome> Close(CloseFlowState given, ICloseFlowSteps& steps);
    // The close ran to its end (the frame may be deleted).
    bool IsClosed() const { return m_bClosed; }
    void SetClosed() { m_bClosed = true; }
    // The last close was stopped (a plug-in, Cancel or No).
    bool CloseCancelled() const { return m_bCloseCancelled; }
    // A close that skips every question and step (the process was told to end).
    void AcceptCloseWithoutFlow() { m_bCloseWithoutFlow = true; }
    bool ClosesWithoutFlow() const { return m_bCloseWithoutFlow; }
    // The next close asks no "Do you want to close?" (a restart the user chose).
    void SkipClosePrompt() { m_bSkipClosePrompt = true; }
    // Told to end by a signal: the workspace is saved when the close would save it unasked.
    bool SavesAtSignalEnd(bool autoSave, bool layoutPending, bool loginAccepted) const;
    // The remembered password written back to config.ini at the close's end.
    void WriteRememberedPassword(bool passwordRetain, const std::string& configIni) const;
    // The logged-in user's id and password for a restart (empty without services).
    std::string LoginId() const { return m_services != nullptr ? m_services->LoginId() : std::string(); }
    std::string Password() const { return m_services != nullptr ? m_services->Password() : std::string(); }

    // Tests set the flags through app/tests/main_frame_access.h.
    friend struct MainFrameAccess;

private:
    IFrameCloseServices* m_services = nullptr;
    std::chrono::milliseconds m_pendingWaitLimit{10'000};
    bool m_bInClose = false;
    bool m_bClosed = false;
    bool m_bCloseWithoutFlow = false;
    bool m_bOrdersPromptShown = false;
    bool m_bSkipClosePrompt = false;
    bool m_bCloseCancelled = false;
};

// ---- cancel-all (33145) and stop-all (33094)
enum class CancelAllAction {
    None,                  // nothing is cancelled
    CancelAll,             // every order, then what waits is sent
    CancelExceptStrategy,  // strategy orders stay
};
// What the cancel-all question's answer does.
CancelAllAction CancelAllActionFor(int answer);
// The binary-log line of a cancel-all answer.
const char* CancelAllLogText(int answer);

// The stop-all message's flag (tag 5004): 1 on Yes, 0 on No; nullopt: nothing is sent.
std::optional<std::uint8_t> StopAllFlagFor(int answer);
const char* StopAllLogText(int answer);

// ---- the layout load arms the user-risk checks whose limits are set
void ArmUserRiskChecks(UserRiskState& risk);

// ---- the remembered password written back at close
// The [COMMON] "Password" value to write, or nullopt to leave the file alone (no log-in).
std::optional<std::string> RememberedPasswordValue(bool loggedIn, bool passwordRetain, const std::string& password);

// ---- the pending-data wait
// The progress position for what is left of the first amount: 0 to 100, 0 when the first
// amount was 0, and never outside 0 to 100 even when the amount grew.
int PendingDataPosition(std::int64_t initial, std::int64_t remaining);

enum class PendingWaitOutcome {
    NotQueried,  // the first query failed: no window
    Sent,        // nothing left
    QueryFailed,
    TimedOut,
    Cancelled,
};

// What the wait asks of its window and the connection; the frame's close answers with its
// progress window, tests with a script. Thread: UI.
class IPendingDataWait {
public:
    virtual ~IPendingDataWait() = default;
    // The bytes the connection has not yet written; false when it cannot tell.
    virtual bool QueryPending(std::int64_t& length) = 0;
    virtual void Show() = 0;
    virtual void SetPosition(int position) = 0;
    // Waits for and dispatches at least one event (bounded by the caller's own timer).
    virtual void PumpOne() = 0;
    virtual bool Cancelled() = 0;
    virtual void Close() = 0;
    virtual std::chrono::steady_clock::time_point Now() = 0;
};

// Waits until the connection has written what it held, the user cancels or `limit` passes.
PendingWaitOutcome RunPendingDataWait(IPendingDataWait& wait, std::chrono::milliseconds limit);

}  // namespace VRK::KORV
