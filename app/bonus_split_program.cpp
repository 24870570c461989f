#include "app/bonus_split_program.h"

#include <ctime>

#include "app/corporate_action_host.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "trades/bonus_split_dialog.h"
#include "ui/dll_comman.h"

namespace VRK::KORV {

void RegisterBonusSplitDialog(CFrameDialogFactory& factory, BonusSplitParts parts)
{
    factory.Register(FrameDialog::BonusSplit, [parts](QWidget* parent) -> QDialog* {
        BonusSplitServices services;
        services.Host = parts.host;
        services.Store = parts.store;
        services.Box = parts.box;
        services.Master = parts.master;
        services.Now = parts.now ? parts.now : [] {
            const std::int64_t host = VRK::UI::g_DllComman.VRKGetTime(nullptr);
            return host != 0 ? host : static_cast<std::int64_t>(std::time(nullptr));
        };
        services.SettlementDate = []() -> std::optional<std::int64_t> {
            const PluginBonusSplitRequest& request = LastPluginBonusSplit();
            return request.Flag != 0 ? std::optional<std::int64_t>(request.Date) : std::nullopt;
        };
        services.ClearSettlement = [] { ClearPluginBonusSplit(); };
        return new DlgBonusSplit(std::move(services), parent);
    });
}

bool SelectCorporateActionRecord(const MasterRecord* record)
{
    DlgBonusSplit* open = DlgBonusSplit::Current();
    return open != nullptr && record != nullptr && open->SelectRecord(*record);
}

}  // namespace VRK::KORV
