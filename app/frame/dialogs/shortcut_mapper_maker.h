#pragma once
// The Shortcut Mapper command's dialog over the running program: the application's
// shortcut tables and scheme files, the plug-in host's commands under the menu bar's
// captions, the frame's accelerator table, the restart question and the settings.

#include <memory>
#include <string>

#include "settings/shortcut_scheme_model.h"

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

class AppSettings;
class CFrameDialogFactory;
class CMainFrame;

// The program's part of the mapper: the frame's restart question (once the mapper has
// closed), the settings' current scheme and the pop-up. Both outlive the mappers.
// Thread: the UI thread.
class CProgramShortcutModelHost final : public VRK::Settings::IShortcutModelHost {
public:
    CProgramShortcutModelHost(const std::unique_ptr<CMainFrame>& frame, AppSettings& settings)
        : m_frame(frame), m_settings(settings)
    {}
    void PromptRestart() override;
    void SetCurrentScheme(const std::string& scheme) override;
    void Notify(const std::string& text) override;

private:
    const std::unique_ptr<CMainFrame>& m_frame;
    AppSettings& m_settings;
};

struct ShortcutMapperParts {
    CMainFrame* frame = nullptr;
    const VRK::Plugins::CPluginHost* host = nullptr;
    VRK::Settings::IShortcutAccelerators* accelerators = nullptr;
    VRK::UI::IMessageBox* box = nullptr;
    VRK::Settings::IShortcutModelHost* model = nullptr;
    std::string appFolder;
};

// Every part outlives the factory. Without the application's shortcut file (no frame made
// it) the maker makes nothing, and the command names the missing dialog.
void RegisterShortcutMapperDialog(CFrameDialogFactory& factory, ShortcutMapperParts parts);

}  // namespace VRK::KORV
