#include "app/frame/dialogs/settings_dialogs_maker.h"

#include <QWidget>

#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/settings/app_settings.h"
#include "base/log/vrk_log.h"
#include "settings/about_box.h"
#include "settings/settings_sheet.h"
#include "ui/focus_history.h"

namespace VRK::KORV {

void CProgramSettingsSheet::SaveSettings()
{
    if (!m_settings.SaveSettingsFile())
        VRK::Util::CVRKLog::Log("the settings file was not written", 0, "VRK::KORV::SettingsPropSheet::OnBnClickedOk",
                                __LINE__);
}

void CProgramSettingsSheet::FocusPush(void* sheet) { m_focus.Push(static_cast<QWidget*>(sheet)); }

void CProgramSettingsSheet::FocusRemove(void* sheet) { m_focus.Remove(static_cast<QWidget*>(sheet)); }

void RegisterSettingsDialogs(CFrameDialogFactory& factory, SettingsDialogsParts parts)
{
    factory.Register(FrameDialog::Settings, [parts](QWidget* parent) -> QDialog* {
        return new VRK::Settings::SettingsPropSheet({parts.box, parts.sheet}, parent);
    });
    factory.Register(FrameDialog::About,
                     [](QWidget* parent) -> QDialog* { return new VRK::Settings::DlgAbout(parent); });
}

}  // namespace VRK::KORV
