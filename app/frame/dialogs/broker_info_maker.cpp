#include "app/frame/dialogs/broker_info_maker.h"

#include "app/frame/dialogs/frame_dialog_factory.h"
#include "settings/broker_info_dialog.h"
#include "settings/user_preference_dialog.h"

namespace VRK::KORV {

void RegisterBrokerInfoDialogs(CFrameDialogFactory& factory, BrokerInfoParts parts)
{
    factory.Register(FrameDialog::BrokerInfo, [parts](QWidget* parent) -> QDialog* {
        VRK::Settings::BrokerInfoDialogServices services;
        services.rules.send = parts.sendToAccess;
        services.rules.loginId = parts.loginId ? parts.loginId() : std::string();
        services.rules.box = parts.box;
        services.exchanges = parts.exchanges ? parts.exchanges() : std::set<std::string>{};
        services.proxy = parts.proxy;
        return new VRK::Settings::DlgBrokerInfo(std::move(services), parent);
    });
    factory.Register(FrameDialog::UserPreference, [parts](QWidget* parent) -> QDialog* {
        VRK::Settings::UserPreferenceServices services;
        // The dialog edits its own copy, taken once, here.
        if (parts.preferences)
            services.table = parts.preferences();
        services.exchanges = parts.exchanges ? parts.exchanges() : std::set<std::string>{};
        services.send = parts.sendToAccess;
        services.box = parts.box;
        return new VRK::Settings::CDlgUserPreference(std::move(services), parent);
    });
}

}  // namespace VRK::KORV
