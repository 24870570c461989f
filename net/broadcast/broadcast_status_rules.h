#pragma once
// The rules of the broadcast status dialog (CBroadCastStatus): which of the two hosts the
// user connects to, Connect and Disconnect of the market-data client through its owner,
// and which of the two buttons is enabled. The widget shows the fields and forwards the
// clicks; the values live in the session's SessionHub, so they outlive the dialog.

#include <string>

namespace VRK::Net {

class CBroadcastOwner;
class SessionHub;

// What the dialog asks of the market-data client; CBroadcastOwner in the program, a
// recording fake in tests.
// Thread: the UI thread (the broadcast status dialog).
class IBroadcastControl {
public:
    virtual ~IBroadcastControl() = default;
    virtual bool Running() const = 0;
    // No client: a new one on the address; another address: the running client initialised
    // on it; the same address: a reconnect.
    virtual void Connect(const std::string& address) = 0;
    // Stops and deletes the client; false when there was none.
    virtual bool Stop() = 0;
};

// Over the session's broadcast owner. Thread: the UI thread; the owner's locks guard the client.
class CBroadcastOwnerControl final : public IBroadcastControl {
public:
    explicit CBroadcastOwnerControl(CBroadcastOwner& owner) : m_owner(owner) {}
    bool Running() const override;
    void Connect(const std::string& address) override;
    bool Stop() override;

private:
    CBroadcastOwner& m_owner;
};

inline constexpr const char* kBroadcastBlankAddressText = "Ip Address cannot be Blank..!!";

// Which buttons are enabled.
struct BroadcastButtonStates {
    bool ConnectEnabled = false;
    bool DisconnectEnabled = false;
};

// Thread: the UI thread. The texts it reads and writes are the broadcast owner's endpoints,
// under their own lock; the flags are the owner's link state, each an atomic.
class CBroadcastStatusRules {
public:
    CBroadcastStatusRules(SessionHub& globals, IBroadcastControl& client) : m_globals(globals), m_client(client) {}

    // OnInitDialog: the server host text, and the local host text (empty when it had none).
    std::string ServerHostText() const;
    std::string LocalHostText() const;
    bool UseLocalHost() const;
    // The radio buttons: the flag follows the choice.
    void SetUseLocalHost(bool on);
    // The local field lost the focus: its text is kept for the session.
    void SetLocalHostText(const std::string& text);

    // The user-disconnected flag decides: set, Connect is offered; clear, Disconnect.
    BroadcastButtonStates UpdateButtonStates() const;

    // Connect with the texts the two fields show. False with the blank-address message when
    // the chosen field is empty: then nothing changes.
    bool OnBnClickedCONNECT(const std::string& serverField, const std::string& localField, std::string& error);
    void OnBnClickedDisconnect();
    // The hidden refresh: a disconnect, then the server field shows the login's address.
    std::string OnBnClickedRefresh();

private:
    SessionHub& m_globals;
    IBroadcastControl& m_client;
};

}  // namespace VRK::Net
