#pragma once
// The Broker Info (35043) and User Preference (35087) commands' dialogs over the running
// program: the logged-in access session's send, the login id, the user's exchange
// segments, the session's notification preference table and the one proxy through which
// the session's broker replies reach the open dialog.

#include <functional>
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

struct BrokerInfoParts {
    // False when there is no logged-in session.
    std::function<bool(VRK::Base::CTagValueMessage&)> sendToAccess;
    std::function<std::string()> loginId;
    std::function<std::set<std::string>()> exchanges;
    std::function<std::map<std::string, VRK::Net::NotificationPreference>()> preferences;
    VRK::UI::IMessageBox* box = nullptr;
    VRK::Settings::CBrokerInfoViewProxy* proxy = nullptr;
};

// Every part outlives the factory.
void RegisterBrokerInfoDialogs(CFrameDialogFactory& factory, BrokerInfoParts parts);

}  // namespace VRK::KORV
