#include "app/bonus_split_program.h"

#include <ctime>

#include "app/corporate_action_host.h"
#include "app/frame/dialogs/frame_dialog_factory.h"
#include "app/plugin_dispatch_frame_hooks.h"
#include "trades/bonus_split_dialog.h"
#include "ui/host_api_table.h"

namespace VRK::KORV {
namespace {

// The master, the plug-in's settlement request and the selector's contract as one dialog
// reaches them; a child of that dialog, so it lives exactly as long. UI thread.
class CProgramBonusSplitSources final : public QObject, public IBonusSplitSources {
public:
    explicit CProgramBonusSplitSources(const BonusSplitParts& parts) : m_parts(parts) {}

    std::optional<int> AskMaster(MasterRequest& request, MasterTextList* list, std::int32_t limit) override
    {
        if (!m_parts.master)
            return std::nullopt;
        return m_parts.master(request, list, &limit);
    }
    std::optional<std::int64_t> SettlementDate() override
    {
        if (m_parts.requests == nullptr)
            return std::nullopt;
        const PluginBonusSplitRequest& request = m_parts.requests->LastBonusSplit();
        return request.Flag != 0 ? std::optional<std::int64_t>(request.Date) : std::nullopt;
    }
    void ClearSettlement() override
    {
        if (m_parts.requests != nullptr)
            m_parts.requests->ClearBonusSplit();
    }
    std::pair<std::string, std::string> SelectorContract() override
    {
        return m_parts.link != nullptr ? m_parts.link->SelectorContract() : std::pair<std::string, std::string>{};
    }

private:
    BonusSplitParts m_parts;
};

}  // namespace

void RegisterBonusSplitDialog(CFrameDialogFactory& factory, BonusSplitParts parts)
{
    factory.Register(FrameDialog::BonusSplit, [parts](QWidget* parent) -> QDialog* {
        BonusSplitServices services;
        services.Host = parts.host;
        services.Store = parts.store;
        services.Box = parts.box;
        services.Now = parts.now ? parts.now : [] {
            const std::int64_t host = VRK::UI::g_HostApiTable.VRKGetTime(nullptr);
            return host != 0 ? host : static_cast<std::int64_t>(std::time(nullptr));
        };
        auto sources = std::make_unique<CProgramBonusSplitSources>(parts);
        services.Sources = sources.get();
        CCorporateActionLink* link = parts.link;
        auto* dialog = new DlgBonusSplit(std::move(services), parent);
        sources.release()->setParent(dialog);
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
