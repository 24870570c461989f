#include "app/frame/dialogs/settings_dialogs_maker.h"

#include <QWidget>

#include "app/frame/dialogs/frame_dialog_factory.h"
#include "settings/about_box.h"
#include "settings/settings_sheet.h"
#include "ui/focus_history.h"

namespace VRK::KORV {

void RegisterSettingsDialogs(CFrameDialogFactory& factory, SettingsDialogsParts parts)
{
    factory.Register(FrameDialog::Settings, [parts](QWidget* parent) -> QDialog* {
        VRK::Settings::SettingsSheetServices services;
        services.box = parts.box;
        services.saveSettings = parts.saveSettings;
        if (VRK::UI::FocusHistory* focus = parts.focus) {
            services.focusPush = [focus](void* sheet) { focus->Push(static_cast<QWidget*>(sheet)); };
            services.focusRemove = [focus](void* sheet) { focus->Remove(static_cast<QWidget*>(sheet)); };
        }
        return new VRK::Settings::SettingsPropSheet(std::move(services), parent);
    });
    factory.Register(FrameDialog::About,
                     [](QWidget* parent) -> QDialog* { return new VRK::Settings::DlgAbout(parent); });
}

}  // namespace VRK::KORV
