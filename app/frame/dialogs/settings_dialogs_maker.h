#pragma once
// The Settings and About commands' dialogs over the running program: the settings sheet
// writes the application's settings through the given writer, shows its notices in the
// program's message box and keeps the application's focus history; the about box opens
// its links through the desktop.

#include <functional>

namespace VRK::UI {
class IMessageBox;
class FocusHistory;
}

namespace VRK::KORV {

class CFrameDialogFactory;

struct SettingsDialogsParts {
    VRK::UI::IMessageBox* box = nullptr;
    // Writes the settings as held in memory (the application's SaveSettingsFile).
    std::function<void()> saveSettings;
    // The program's focus history the open sheet joins and leaves (null: none).
    VRK::UI::FocusHistory* focus = nullptr;
};

// The parts outlive the factory.
void RegisterSettingsDialogs(CFrameDialogFactory& factory, SettingsDialogsParts parts);

}  // namespace VRK::KORV
