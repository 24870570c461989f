#include "app/bonus_split_program.h"

#include <ctime>

#include "app/corporate_action_host.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "trades/bonus_split_dialog.h"
#include "ui/host_api_table.h"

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
            const std::int64_t host = VRK::UI::g_HostApiTable.VRKGetTime(nullptr);
            return host != 0 ? host : static_cast<std::int64_t>(std::time(nullptr));
        };
        CPluginFrameRequests* requests = parts.requests;
        services.SettlementDate = [requests]() -> std::optional<std::int64_t> {
            if (requests == nullptr)
                return std::nullopt;
            const PluginBonusSplitRequest& request = requests->LastBonusSplit();
            return request.Flag != 0 ? std::optional<std::int64_t>(request.Date) : std::nullopt;
        };
        services.ClearSettlement = [requests] {
            if (requests != nullptr)
                requests->ClearBonusSplit();
        };
        CCorporateActionLink* link = parts.link;
        if (link != nullptr)
            services.SelectorContract = [link] { return link->SelectorContract(); };
        auto* dialog = new DlgBonusSplit(std::move(services), parent);
        if (link != nullptr)
            link->SetOpenDialog(dialog);
        return dialog;
    });
}

void CCorporateActionLink::SetOpenDialog(DlgBonusSplit* dialog) { m_open = dialog; }

DlgBonusSplit* CCorporateActionLink::OpenDialog() const { return static_cast<DlgBonusSplit*>(m_open.data()); }

bool CCorporateActionLink::SelectRecord(const MasterRecord* record)
{
    m_exchange = record != nullptr ? std::string(FieldText(record->Exchange)) : std::string();
    m_symbol = record != nullptr ? std::string(FieldText(record->Symbol)) : std::string();
    DlgBonusSplit* open = OpenDialog();
    return open != nullptr && record != nullptr && open->SelectRecord(*record);
}

}  // namespace VRK::KORV
