#include "app/frame/dialogs/shortcut_mapper_maker.h"

#include <QMetaObject>
#include <QPointer>

#include "app/frame/commands/frame_commands_plugins.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/frame/main_frame.h"
#include "app/settings/app_settings.h"
#include "base/records/shortcut_file.h"
#include "settings/shortcut_mapper_dialog.h"
#include "ui/popup_window.h"

namespace VRK::KORV {

void CProgramShortcutModelHost::PromptRestart()
{
    // The question comes once the mapper has closed.
    QPointer<CMainFrame> frame = m_frame.get();
    if (frame)
        QMetaObject::invokeMethod(
            frame.data(), [frame] { if (frame) frame->PromptRestart(); }, Qt::QueuedConnection);
}

void CProgramShortcutModelHost::SetCurrentScheme(const std::string& scheme)
{
    m_settings.m_strShortCutFileName.Set(scheme);
}

void CProgramShortcutModelHost::Notify(const std::string& text) { VRK::UI::ShowPopupNotification(3000, text); }

void RegisterShortcutMapperDialog(CFrameDialogFactory& factory, ShortcutMapperParts parts)
{
    factory.Register(FrameDialog::ShortcutMapper, [parts](QWidget* parent) -> QDialog* {
        CShortCutFile* store = parts.frame != nullptr ? parts.frame->ShortcutFile() : nullptr;
        if (store == nullptr || parts.host == nullptr || parts.accelerators == nullptr || parts.box == nullptr)
            return nullptr;
        QPointer<CMainFrame> frame = parts.frame;
        VRK::Settings::ShortcutMapperServices services;
        services.tables = &store->Tables();
        services.store = store;
        services.commands = std::make_shared<CHostShortcutCommands>(*parts.host, [frame] {
            std::vector<std::string> names;
            if (frame)
                frame->GetMenuButtonNames(names);
            return names;
        });
        services.accelerators = parts.accelerators;
        services.box = parts.box;
        services.model = parts.model;
        services.appFolder = parts.appFolder;
        return new VRK::Settings::CPropDlgShortcutMapper(std::move(services), parent);
    });
}

}  // namespace VRK::KORV
