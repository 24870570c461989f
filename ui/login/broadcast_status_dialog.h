#pragma once
// The broadcast status dialog: the user picks the server host (sent at log-in, read-only)
// or a local host he types, and connects or disconnects the market-data client by hand.
// Its rules (CBroadcastStatusRules) decide; the widget shows the fields and forwards.

#include <QPointer>
#include <memory>

#include "net/broadcast/broadcast_owner.h"
#include "net/broadcast/broadcast_status_rules.h"
#include "ui/korvu_dialog.h"
#include "ui/window_targets.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace VRK::UI {

class CKORVMaskEdit;
class IMessageBox;

// Thread: the UI thread. The values it changes live in SessionHub under their own locks.
class CBroadCastStatus : public CKORVUDialog, public IWindowMessageHandler {
    Q_OBJECT
public:
    // `client` null: the session's broadcast owner of `globals`.
    CBroadCastStatus(VRK::Net::SessionHub& globals, IMessageBox* box, QWidget* parent = nullptr,
                     std::unique_ptr<VRK::Net::IBroadcastControl> client = nullptr);
    ~CBroadCastStatus() override;

    // Does nothing until the dialog has been shown; then Connect and Disconnect follow the
    // user-disconnected flag.
    void UpdateButtonStates();

    void OnBnClickedCONNECT();
    void OnBnClickedDisconnect();
    void OnBnClickedRefresh();
    void OnBnClickedServerHost();
    void OnBnClickedLocalHost();
    void OnKillFocusLocalHost();

    // WM_BROADCAST_CONNECTED through the broadcast status role's target.
    LRESULT OnWindowMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // ---- the controls, for the frame's tests
    QRadioButton* ServerHostRadio() const { return m_serverRadio; }
    QRadioButton* LocalHostRadio() const { return m_localRadio; }
    CKORVMaskEdit* ServerHostEdit() const { return m_serverHost; }
    CKORVMaskEdit* LocalHostEdit() const { return m_localHost; }
    QPushButton* ConnectButton() const { return m_connect; }
    QPushButton* DisconnectButton() const { return m_disconnect; }
    QPushButton* RefreshButton() const { return m_refresh; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();

    std::unique_ptr<VRK::Net::IBroadcastControl> m_client;
    VRK::Net::CBroadcastStatusRules m_rules;
    IMessageBox* m_box;
    bool m_initialised = false;
    QGroupBox* m_group = nullptr;
    QRadioButton* m_serverRadio = nullptr;
    QRadioButton* m_localRadio = nullptr;
    CKORVMaskEdit* m_serverHost = nullptr;
    CKORVMaskEdit* m_localHost = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_disconnect = nullptr;
    QPushButton* m_refresh = nullptr;
};

// The broadcast owner's reference to the newest dialog: it deletes the dialog with itself
// and forgets one that Qt deleted with its parent. Thread: the UI thread.
class CBroadcastStatusDialogRef final : public VRK::Net::IBroadcastStatusDialog {
public:
    explicit CBroadcastStatusDialogRef(CBroadCastStatus* dialog) : m_dialog(dialog) {}
    ~CBroadcastStatusDialogRef() override;
    void UpdateButtonStates() override;
    CBroadCastStatus* Dialog() const { return m_dialog.data(); }

private:
    QPointer<CBroadCastStatus> m_dialog;
};

// The main frame's broadcast command: the previous dialog goes, a new one becomes the
// owner's status dialog and the role target's window, and runs modally. The dialog stays
// allocated after it closes, so WM_BROADCAST_CONNECTED still finds it. UI thread.
int OnBroadcast(VRK::Net::SessionHub& globals, IMessageBox* box, QWidget* mainWindow,
                CWindowProxyTarget* target = nullptr);

}  // namespace VRK::UI
