#pragma once
// The Broker Info (35043) and User Preference (35087) commands' dialogs over the running
// program: the logged-in access session's send, the login id, the user's exchange
// segments, the session's notification preference table and the one proxy through which
// the session's broker replies reach the open dialog.

#include <map>
#include <set>
#include <string>

#include "base/session_codes/exchange_tables.h"

namespace VRK::Base {
class CTagValueMessage;
}
namespace VRK::Settings {
class CBrokerInfoViewProxy;
}
namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class CFrameDialogFactory;

// What the dialogs read of the logged-in session and send through it; the program's
// CProgramBrokerSession answers (empty answers without a session). Thread: UI.
class IBrokerInfoSession {
public:
    virtual ~IBrokerInfoSession() = default;
    // False when there is no logged-in session.
    virtual bool SendToAccess(VRK::Base::CTagValueMessage& message) = 0;
    virtual std::string LoginId() = 0;
    virtual std::set<std::string> Exchanges() = 0;
    virtual std::map<std::string, VRK::Net::NotificationPreference> Preferences() = 0;
};

struct BrokerInfoParts {
    IBrokerInfoSession* session = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    VRK::Settings::CBrokerInfoViewProxy* proxy = nullptr;
};

// Every part outlives the factory.
void RegisterBrokerInfoDialogs(CFrameDialogFactory& factory, BrokerInfoParts parts);

}  // namespace VRK::KORV
