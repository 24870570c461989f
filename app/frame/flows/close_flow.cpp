#include "app/frame/flows/close_flow.h"

#include <algorithm>
#include <cmath>

#include "app/settings/settings_list.h"
#include "base/ini_file.h"
#include "base/log/vrk_log.h"
#include "base/wire/rc4_key.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

constexpr const char* kPasswordKey = "Password";

}  // namespace

std::string CancelAllText()
{
    return "There are working orders!\r\nYES - Cancel all pending order. \r\n"
           "NO  - All orders cancel excluding Strategy orders.";
}

bool CCloseFlow::AsksSaveQuestion(const CloseFlowState& state)
{
    return !state.autoSave && !state.layoutPending && state.saveWorkSpaceMsg;
}

bool CCloseFlow::SavesWorkspace(const CloseFlowState& state, std::optional<int> saveAnswer)
{
    // A layout that never loaded would overwrite the stored one with an empty frame.
    if (state.layoutPending)
        return false;
    if (saveAnswer == UI::IDNO)
        return false;
    return state.autoSave || saveAnswer == UI::IDYES || state.loginAccepted;
}

CloseOutcome CCloseFlow::Run(CloseFlowState& state, ICloseFlowSteps& steps)
{
    steps.RememberFocus();
    // A document kept open stops the close before anyone (plug-ins included) is told of it.
    if (!steps.SaveAllModified())
        return CloseOutcome::Cancelled;
    if (steps.QueryPluginsClose() == 0)
        return CloseOutcome::Vetoed;
    if (steps.ConfirmCloseWithOrders())
        state.ordersPromptShown = true;

    std::optional<int> saveAnswer;
    if (AsksSaveQuestion(state)) {
        const int answer = steps.AskSaveWorkspace();
        if (answer == UI::IDCANCEL)
            return CloseOutcome::Cancelled;
        // Any other result goes on as if the question had not been asked.
        if (answer == UI::IDYES || answer == UI::IDNO)
            saveAnswer = answer;
    } else {
        if (!state.ordersPromptShown && !state.skipClosePrompt) {
            if (steps.AskClose() != UI::IDYES) {
                state.closeCancelled = true;
                return CloseOutcome::Declined;
            }
        }
        state.skipClosePrompt = false;
        saveAnswer.reset();
    }

    // Unsaved carry-forward updates are answered first: their Cancel keeps the program open.
    if (!steps.CloseDeleteData())
        return CloseOutcome::Cancelled;
    steps.ExportPositions();
    steps.SaveShortcuts();
    steps.WaitPendingData();
    steps.KillTimers();
    if (SavesWorkspace(state, saveAnswer))
        steps.SaveWorkspace();
    steps.SaveSettingsFile();
    steps.SetAppClosing();
    steps.StopWorkers();
    steps.DestroyPages();
    steps.WriteRememberedPassword();
    steps.SaveDirtyTrades();
    steps.DestroyFrame();
    return CloseOutcome::Closed;
}

std::optional<CloseOutcome> CCloseFlow::Close(CloseFlowState given, ICloseFlowSteps& steps)
{
    if (m_bInClose || m_bClosed)
        return std::nullopt;
    m_bInClose = true;
    CloseFlowState state = given;
    state.ordersPromptShown = m_bOrdersPromptShown;
    state.skipClosePrompt = m_bSkipClosePrompt;
    state.closeCancelled = m_bCloseCancelled;
    const CloseOutcome outcome = Run(state, steps);
    m_bOrdersPromptShown = state.ordersPromptShown;
    m_bSkipClosePrompt = state.skipClosePrompt;
    m_bCloseCancelled = state.closeCancelled;
    m_bInClose = false;
    return outcome;
}

bool CCloseFlow::SavesAtSignalEnd(bool autoSave, bool layoutPending, bool loginAccepted) const
{
    if (m_bClosed)
        return false;
    CloseFlowState state;
    state.autoSave = autoSave;
    state.layoutPending = layoutPending;
    state.loginAccepted = loginAccepted;
    return SavesWorkspace(state, std::nullopt);
}

void CCloseFlow::WriteRememberedPassword(bool passwordRetain, const std::string& configIni) const
{
    const bool loggedIn = LoggedIn();
    const std::optional<std::string> value = RememberedPasswordValue(loggedIn, passwordRetain, Password());
    if (!value || configIni.empty())
        return;
    if (!VRK::Util::WriteIniString(configIni, VRK::Util::kCommonSection, kPasswordKey, *value))
        VRK::Util::CVRKLog::Log(("the remembered password could not be written to " + configIni).c_str(), 0,
                                "VRK::KORV::CCloseFlow::WriteRememberedPassword", __LINE__);
}

CancelAllAction CancelAllActionFor(int answer)
{
    if (answer == UI::IDYES)
        return CancelAllAction::CancelAll;
    if (answer == UI::IDNO)
        return CancelAllAction::CancelExceptStrategy;
    return CancelAllAction::None;
}

const char* CancelAllLogText(int answer)
{
    switch (CancelAllActionFor(answer)) {
    case CancelAllAction::CancelAll:
        return "Yes Button clicked All Orders Cancel";
    case CancelAllAction::CancelExceptStrategy:
        return "No Button clicked All Orders Cancel Excluding Strategy Orders";
    case CancelAllAction::None:
        break;
    }
    return "Cancel Button clicked";
}

std::optional<std::uint8_t> StopAllFlagFor(int answer)
{
    if (answer == UI::IDYES)
        return std::uint8_t{1};
    if (answer == UI::IDNO)
        return std::uint8_t{0};
    // A box closed without an answer stops nothing: the plug-ins would read a missing flag
    // as a request.
    return std::nullopt;
}

const char* StopAllLogText(int answer)
{
    if (answer == UI::IDYES)
        return "Yes Button clicked Deactive all Strategy ";
    if (answer == UI::IDNO)
        return "No Button clicked ";
    return "Stop all closed without an answer";
}

void ArmUserRiskChecks(UserRiskState& risk)
{
    constexpr double kUnset = 1e-8;
    risk.m_bM2MRiskArmed = std::fabs(risk.m_dM2MLimit) > kUnset;
    risk.m_bQtyRiskArmed = risk.m_nQtyLimit != 0;
    risk.m_bNetValueRiskArmed = std::fabs(risk.m_dNetValueLimit) > kUnset;
}

std::optional<std::string> RememberedPasswordValue(bool loggedIn, bool passwordRetain, const std::string& password)
{
    if (!loggedIn)
        return std::nullopt;
    if (!passwordRetain || password.empty())
        return std::string();
    return VRK::Base::EncipherRememberedPassword(password);
}

int PendingDataPosition(std::int64_t initial, std::int64_t remaining)
{
    if (initial <= 0)
        return 0;
    const std::int64_t position = (initial - remaining) * 100 / initial;
    return static_cast<int>(std::clamp<std::int64_t>(position, 0, 100));
}

PendingWaitOutcome RunPendingDataWait(IPendingDataWait& wait, std::chrono::milliseconds limit)
{
    std::int64_t initial = 0;
    if (!wait.QueryPending(initial))
        return PendingWaitOutcome::NotQueried;
    const auto deadline = wait.Now() + limit;
    wait.Show();
    std::int64_t remaining = 0;
    PendingWaitOutcome outcome = PendingWaitOutcome::Sent;
    for (;;) {
        if (!wait.QueryPending(remaining)) {
            outcome = PendingWaitOutcome::QueryFailed;
            break;
        }
        if (remaining <= 0)
            break;
        if (wait.Cancelled()) {
            outcome = PendingWaitOutcome::Cancelled;
            break;
        }
        if (wait.Now() >= deadline) {
            outcome = PendingWaitOutcome::TimedOut;
            break;
        }
        wait.SetPosition(PendingDataPosition(initial, remaining));
        wait.PumpOne();
    }
    wait.Close();
    return outcome;
}

}  // namespace VRK::KORV
