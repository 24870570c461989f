#pragma once
// The broadcast status dialog's session side: the dialog's rules over the session's texts
// and broadcast owner, and the owner's hold on the newest dialog.

#include <memory>

#include "net/broadcast/broadcast_status_rules.h"
#include "ui/login/broadcast_status_dialog.h"

namespace VRK::Net {
class SessionHub;
}

namespace VRK::KORV {

// Thread: the UI thread; the session's values guard themselves.
class CBroadcastStatusSession final : public VRK::UI::IBroadcastStatusSession {
public:
    CBroadcastStatusSession(VRK::Net::SessionHub& net, std::unique_ptr<VRK::Net::IBroadcastControl> client)
        : m_client(std::move(client)), m_rules(net, *m_client)
    {}
    std::string ServerHostText() const override { return m_rules.ServerHostText(); }
    std::string LocalHostText() const override { return m_rules.LocalHostText(); }
    bool UseLocalHost() const override { return m_rules.UseLocalHost(); }
    void SetUseLocalHost(bool on) override { m_rules.SetUseLocalHost(on); }
    void SetLocalHostText(const std::string& text) override { m_rules.SetLocalHostText(text); }
    VRK::UI::BroadcastButtons Buttons() const override;
    bool Connect(const std::string& serverField, const std::string& localField, std::string& error) override
    {
        return m_rules.OnBnClickedCONNECT(serverField, localField, error);
    }
    void Disconnect() override { m_rules.OnBnClickedDisconnect(); }
    std::string Refresh() override { return m_rules.OnBnClickedRefresh(); }

private:
    std::unique_ptr<VRK::Net::IBroadcastControl> m_client;
    VRK::Net::CBroadcastStatusRules m_rules;
};

// Over one session's hub: each dialog gets its own side over the broadcast owner, and the
// owner keeps the newest dialog. Thread: the UI thread.
class CBroadcastDialogHost final : public VRK::UI::IBroadcastDialogHost {
public:
    explicit CBroadcastDialogHost(VRK::Net::SessionHub& net) : m_net(net) {}
    std::unique_ptr<VRK::UI::IBroadcastStatusSession> NewSession() override;
    void KeepDialog(std::unique_ptr<VRK::UI::CBroadcastStatusDialogRef> dialog) override;

private:
    VRK::Net::SessionHub& m_net;
};

}  // namespace VRK::KORV
