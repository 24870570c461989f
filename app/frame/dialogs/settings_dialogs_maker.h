#pragma once
// The Settings and About commands' dialogs over the running program: the settings sheet
// writes the application's settings through the given writer, shows its notices in the
// program's message box and keeps the application's focus history; the about box opens
// its links through the desktop.

#include "settings/settings_sheet_model.h"

namespace VRK::UI {
class IMessageBox;
class FocusHistory;
}

namespace VRK::KORV {

class AppSettings;
class CFrameDialogFactory;

// The program's part of the sheet: the application's settings file (a failed write is
// logged) and the focus history the open sheet joins and leaves. Both outlive it.
// Thread: the UI thread.
class CProgramSettingsSheet final : public VRK::Settings::ISettingsSheetHost {
public:
    CProgramSettingsSheet(AppSettings& settings, VRK::UI::FocusHistory& focus) : m_settings(settings), m_focus(focus) {}
    void SaveSettings() override;
    void FocusPush(void* sheet) override;
    void FocusRemove(void* sheet) override;

private:
    AppSettings& m_settings;
    VRK::UI::FocusHistory& m_focus;
};

struct SettingsDialogsParts {
    VRK::UI::IMessageBox* box = nullptr;
    // Writes the settings and keeps the focus history (null: neither).
    VRK::Settings::ISettingsSheetHost* sheet = nullptr;
};

// The parts outlive the factory.
void RegisterSettingsDialogs(CFrameDialogFactory& factory, SettingsDialogsParts parts);

}  // namespace VRK::KORV
