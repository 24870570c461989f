#include "app/frame/dialogs/broadcast_status_host.h"

#include "net/broadcast/broadcast_owner.h"
#include "net/session/session_hub.h"

namespace VRK::KORV {

namespace {

// The owner's hold on the dialog's reference: the client's connect updates its buttons.
class CKeptStatusDialog final : public VRK::Net::IBroadcastStatusDialog {
public:
    explicit CKeptStatusDialog(std::unique_ptr<VRK::UI::CBroadcastStatusDialogRef> dialog)
        : m_dialog(std::move(dialog))
    {}
    void UpdateButtonStates() override { m_dialog->UpdateButtonStates(); }

private:
    std::unique_ptr<VRK::UI::CBroadcastStatusDialogRef> m_dialog;
};

}  // namespace

VRK::UI::BroadcastButtons CBroadcastStatusSession::Buttons() const
{
    const VRK::Net::BroadcastButtonStates states = m_rules.UpdateButtonStates();
    return VRK::UI::BroadcastButtons{states.ConnectEnabled, states.DisconnectEnabled};
}

std::unique_ptr<VRK::UI::IBroadcastStatusSession> CBroadcastDialogHost::NewSession()
{
    return std::make_unique<CBroadcastStatusSession>(
        m_net, std::make_unique<VRK::Net::CBroadcastOwnerControl>(m_net.Broadcast()));
}

void CBroadcastDialogHost::KeepDialog(std::unique_ptr<VRK::UI::CBroadcastStatusDialogRef> dialog)
{
    m_net.Broadcast().SetStatusDialog(dialog ? std::make_unique<CKeptStatusDialog>(std::move(dialog)) : nullptr);
}

}  // namespace VRK::KORV
