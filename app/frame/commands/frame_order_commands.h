#pragma once
// The frame's order commands as a part of their own: cancel-all and stop-all from the menu
// bar's buttons, the risk stop (strategies stopped, orders cancelled) with its boxes, the
// RMS square-up, and the session's order events (responses and replays) into the frame's
// resend map. The answers' meanings are close_flow.h's; this part asks and forwards.

#include <string>
#include <vector>

#include "app/frame/frame_rules.h"
#include "platform/message_target.h"

class QWidget;

namespace VRK::KORV {

class CCloseFlow;
class CFrameMailbox;
struct MainFrameContext;

// Thread: the UI thread, as the frame that owns it.
class CFrameOrderCommands {
public:
    using WPARAM = VRK::Platform::WPARAM;
    using LPARAM = VRK::Platform::LPARAM;
    using LRESULT = VRK::Platform::LRESULT;

    // frame: the boxes' owner; closeFlow: the services the program lends the close, read at
    // each command (they are set after the frame is made).
    CFrameOrderCommands(QWidget& frame, const MainFrameContext& context, const CCloseFlow& closeFlow,
                        CFrameMailbox& mailbox);
    CFrameOrderCommands(const CFrameOrderCommands&) = delete;
    CFrameOrderCommands& operator=(const CFrameOrderCommands&) = delete;

    // The order events and the RMS square-up, into the frame's mailbox.
    void FillMessageMap(CFrameMailbox& mailbox);
    // Cancel-all and stop-all; false for any other id.
    bool OnCommand(int id);

    // Command 33145: the question under "Pending Confirmation", then the cancel it answers.
    void OnCancelAll();
    // Command 33094: the question, then the plug-ins' stop with the answer's flag.
    void OnStopAllStrategies();
    // The one-second risk check: each breach stops strategies and cancels orders, and its
    // text shows once the timer's handler has returned.
    void CheckRiskBreaches(UserRiskState& risk, const PositionTotals& totals);

private:
    void StopStrategiesAndCancelOrders();
    void ShowRiskBox(const std::string& caption, const std::string& text);
    LRESULT OnRmsSquareUp();
    LRESULT OnOrderResponse(LPARAM lParam);
    LRESULT OnReplayOrders();

    QWidget& m_frame;
    const MainFrameContext& m_ctx;
    const CCloseFlow& m_closeFlow;
    CFrameMailbox& m_mailbox;
};

}  // namespace VRK::KORV
