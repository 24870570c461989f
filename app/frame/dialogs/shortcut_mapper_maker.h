#pragma once
// The Shortcut Mapper command's dialog over the running program: the application's
// shortcut tables and scheme files, the plug-in host's commands under the menu bar's
// captions, the frame's accelerator table, the restart question and the settings.

#include <functional>
#include <string>

namespace VRK::Plugins {
class CPluginHost;
}
namespace VRK::Settings {
class IShortcutAccelerators;
}
namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

class CFrameDialogFactory;
class CMainFrame;

struct ShortcutMapperParts {
    CMainFrame* frame = nullptr;
    const VRK::Plugins::CPluginHost* host = nullptr;
    VRK::Settings::IShortcutAccelerators* accelerators = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    // The settings keep the current scheme.
    std::function<void(const std::string& scheme)> setCurrentScheme;
    std::string appFolder;
};

// Every part outlives the factory. Without the application's shortcut file (no frame made
// it) the maker makes nothing, and the command names the missing dialog.
void RegisterShortcutMapperDialog(CFrameDialogFactory& factory, ShortcutMapperParts parts);

}  // namespace VRK::KORV
