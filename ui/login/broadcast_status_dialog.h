#pragma once
// The broadcast status dialog: the user picks the server host (sent at log-in, read-only)
// or a local host he types, and connects or disconnects the market-data client by hand.
// The session's side (IBroadcastStatusSession) decides; the widget shows the fields and
// forwards.

#include <QPointer>
#include <memory>
#include <string>

#include "ui/korvu_dialog.h"
#include "ui/window_targets.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace VRK::UI {

class CKORVMaskEdit;
class IMessageBox;

// Which of the dialog's two buttons is enabled.
struct BroadcastButtons {
    bool ConnectEnabled = false;
    bool DisconnectEnabled = false;
};

// What the broadcast status dialog reads and changes of the session: its two hosts, which
// one is chosen, Connect and Disconnect of the market-data client. The shell answers over
// the session's broadcast owner; the values outlive the dialog. Thread: the UI thread.
class IBroadcastStatusSession {
public:
    virtual ~IBroadcastStatusSession() = default;
    virtual std::string ServerHostText() const = 0;
    // Empty when the user typed none.
    virtual std::string LocalHostText() const = 0;
    virtual bool UseLocalHost() const = 0;
    virtual void SetUseLocalHost(bool on) = 0;
    // The local field lost the focus: its text is kept for the session.
    virtual void SetLocalHostText(const std::string& text) = 0;
    virtual BroadcastButtons Buttons() const = 0;
    // Connect with the texts the two fields show. False with the message to show when the
    // chosen field is empty: then nothing changes.
    virtual bool Connect(const std::string& serverField, const std::string& localField, std::string& error) = 0;
    virtual void Disconnect() = 0;
    // A disconnect; returns what the server field shows then (the login's address).
    virtual std::string Refresh() = 0;
};

class CBroadcastStatusDialogRef;

// What the frame's broadcast command asks of the session. Thread: the UI thread.
class IBroadcastDialogHost {
public:
    virtual ~IBroadcastDialogHost() = default;
    // The session's side of a new dialog.
    virtual std::unique_ptr<IBroadcastStatusSession> NewSession() = 0;
    // The session keeps the newest dialog, so the client's connect reaches its buttons, and
    // deletes the one kept before; null only deletes that one.
    virtual void KeepDialog(std::unique_ptr<CBroadcastStatusDialogRef> dialog) = 0;
};

// Thread: the UI thread. The values it changes live in the session under their own locks.
class CBroadCastStatus : public CKORVUDialog, public IWindowMessageHandler {
    Q_OBJECT
public:
    CBroadCastStatus(std::unique_ptr<IBroadcastStatusSession> session, IMessageBox* box, QWidget* parent = nullptr);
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

    std::unique_ptr<IBroadcastStatusSession> m_session;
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

// The session's reference to the newest dialog: it deletes the dialog with itself and
// forgets one that Qt deleted with its parent. Thread: the UI thread.
class CBroadcastStatusDialogRef final {
public:
    explicit CBroadcastStatusDialogRef(CBroadCastStatus* dialog) : m_dialog(dialog) {}
    ~CBroadcastStatusDialogRef();
    CBroadcastStatusDialogRef(const CBroadcastStatusDialogRef&) = delete;
    CBroadcastStatusDialogRef& operator=(const CBroadcastStatusDialogRef&) = delete;
    void UpdateButtonStates();
    CBroadCastStatus* Dialog() const { return m_dialog.data(); }

private:
    QPointer<CBroadCastStatus> m_dialog;
};

// The main frame's broadcast command: the previous dialog goes, a new one becomes the
// session's status dialog and the role target's window, and runs modally. The dialog stays
// allocated after it closes, so WM_BROADCAST_CONNECTED still finds it. UI thread.
int OnBroadcast(IBroadcastDialogHost& host, IMessageBox* box, QWidget* mainWindow, CWindowProxyTarget* target = nullptr);

}  // namespace VRK::UI
