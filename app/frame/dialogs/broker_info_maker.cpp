#include "app/frame/dialogs/broker_info_maker.h"

#include "app/frame/dialogs/frame_dialog_factory.h"
#include "base/wire/tag_value.h"
#include "settings/broker_info_dialog.h"
#include "settings/user_preference_dialog.h"

namespace VRK::KORV {

void RegisterBrokerInfoDialogs(CFrameDialogFactory& factory, BrokerInfoParts parts)
{
    IBrokerInfoSession* session = parts.session;
    const auto send = [session](VRK::Base::CTagValueMessage& message) {
        return session != nullptr && session->SendToAccess(message);
    };
    factory.Register(FrameDialog::BrokerInfo, [parts, session, send](QWidget* parent) -> QDialog* {
        VRK::Settings::BrokerInfoDialogServices services;
        services.rules.send = send;
        services.rules.loginId = session != nullptr ? session->LoginId() : std::string();
        services.rules.box = parts.box;
        services.exchanges = session != nullptr ? session->Exchanges() : std::set<std::string>{};
        services.proxy = parts.proxy;
        return new VRK::Settings::DlgBrokerInfo(std::move(services), parent);
    });
    factory.Register(FrameDialog::UserPreference, [parts, session, send](QWidget* parent) -> QDialog* {
        VRK::Settings::UserPreferenceServices services;
        // The dialog edits its own copy, taken once, here.
        if (session != nullptr) {
            services.table = session->Preferences();
            services.exchanges = session->Exchanges();
        }
        services.send = send;
        services.box = parts.box;
        return new VRK::Settings::CDlgUserPreference(std::move(services), parent);
    });
}

}  // namespace VRK::KORV
