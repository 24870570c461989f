#pragma once
// The "Access Property" source of the property pane as a part of its own: command 35044
// fills the pane with the access session's properties (ADMIN only), and a change the server
// sends (WM_ACCESS_PROPERTY_CHANGED) reaches the item shown. The mapping of records to items
// is access_property_items.h's; this part shows and forwards.

#include <functional>

#include "platform/message_target.h"

namespace VRK::KORV {

class CCloseFlow;
class CFrameMailbox;
class CPropertyBar;

// Thread: the UI thread, as the frame that owns it.
class CAccessPropertyPane {
public:
    using WPARAM = VRK::Platform::WPARAM;
    using LPARAM = VRK::Platform::LPARAM;
    using LRESULT = VRK::Platform::LRESULT;

    // pane: the property pane (null before the settings store made it); closeFlow: the
    // services the program lends (log-in state and id, the access records), read at each use.
    CAccessPropertyPane(std::function<CPropertyBar*()> pane, const CCloseFlow& closeFlow)
        : m_pane(std::move(pane)), m_closeFlow(closeFlow)
    {}

    void FillMessageMap(CFrameMailbox& mailbox);
    // Command 35044; false for any other id.
    bool OnCommand(int id);
    // The pane shows the access properties, grouped, when ADMIN is logged in.
    void Show();

private:
    LRESULT OnChanged(WPARAM wParam);

    std::function<CPropertyBar*()> m_pane;
    const CCloseFlow& m_closeFlow;
};

}  // namespace VRK::KORV
