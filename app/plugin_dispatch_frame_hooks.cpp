#include "app/plugin_dispatch_frame_hooks.h"

#include <vector>

#include "app/frame/commands/frame_commands.h"
#include "app/frame/layout/property_bar.h"
#include "app/frame/main_frame.h"
#include "app/session_root.h"
#include "base/app_globals.h"
#include "base/master/master_index.h"
#include "base/master/master_store.h"
#include "base/records/underlying_master_store.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "net/access/load_threads.h"
#include "net/access/user_contract_store.h"
#include "plugins/plugin_host.h"
#include "ui/menubar/custom_menu_bar.h"

namespace VRK::KORV {

namespace {

void CallPluginPropertyChange(UI::CVRKPProp* property, std::uint64_t source)
{
    const auto* plugin =
        reinterpret_cast<const CPluginFrameRequests::PropertySource*>(static_cast<std::uintptr_t>(source));
    if (plugin != nullptr && plugin->change != nullptr)
        plugin->change(property, plugin->context);
}

}  // namespace

VRK::UI::PluginMenuMap HostMenusAsMenuMap(const VRK::Plugins::HostMenuMap& items)
{
    VRK::UI::PluginMenuMap map;
    for (const auto& [menuName, captions] : items) {
        for (const auto& [caption, entries] : captions) {
            for (const VRK::Plugins::PluginMenuEntry& entry : entries) {
                if (entry.Hidden != 0 || entry.CommandId == 0)
                    continue;
                map[VRK::Util::Utf16ToUtf8(menuName)][VRK::Util::Utf16ToUtf8(caption)].push_back(entry.CommandId);
            }
        }
    }
    return map;
}

void FillFrameDispatchHooks(CPluginDispatchWiring::Hooks& hooks, CPluginFrameRequests& requests,
                            std::function<CMainFrame*()> frame, std::function<CSessionRoot*()> sessions)
{
    auto pane = [frame]() -> CPropertyBar* {
        CMainFrame* main = frame();
        return main != nullptr ? main->PropertyPane() : nullptr;
    };
    hooks.hasPropertyPane = [pane] { return pane() != nullptr; };
    hooks.setPropertySource = [pane, &requests](KorvuPropertyChangeCallback change, void* context,
                                                const std::string& title) {
        CPropertyBar* bar = pane();
        if (bar == nullptr)
            return;
        CPluginFrameRequests::PropertySource& source = requests.PropertyPaneSource();
        source = {change, context};
        bar->SetSourceTitle(QString::fromStdString(title), true);
        bar->SetPluginCallback(&CallPluginPropertyChange,
                               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&source)));
    };
    hooks.propertyList = [pane]() -> void* {
        CPropertyBar* bar = pane();
        return bar != nullptr ? static_cast<void*>(&bar->GetList().GetList()) : nullptr;
    };
    hooks.showProperties = [pane](const std::string& pluginName) {
        CPropertyBar* bar = pane();
        if (bar == nullptr)
            return;
        bar->SetSourceTitle(QString::fromStdString(pluginName), true);
        bar->show();
        bar->raise();
        bar->setFocus();
    };
    hooks.showChatBadge = [frame](int count) {
        if (CMainFrame* main = frame())
            main->StatusBar().SetChatBadge(count);
    };
    hooks.hasMenuBar = [frame] { return frame() != nullptr && frame()->CustomMenuBar() != nullptr; };
    hooks.rebuildHostMenus = [frame](const VRK::Plugins::HostMenuMap& items) {
        CMainFrame* main = frame();
        if (main == nullptr || main->CustomMenuBar() == nullptr)
            return;
        VRK::UI::PluginMenuMap map = HostMenusAsMenuMap(items);
        main->CustomMenuBar()->BuildHelpMenu(map);
    };
    hooks.activateBar = [frame, sessions](const void* window) {
        CMainFrame* main = frame();
        CSessionRoot* root = sessions();
        if (main == nullptr || root == nullptr)
            return;
        // The registry hands back the id the window already has.
        const VRK::Plugins::HandleId id =
            root->PluginHost().Handles().Register(VRK::Plugins::HandleKind::Window, window, 0);
        main->Layout().ActivateBarByHandle(id);
    };
    hooks.openBonusSplit = [frame, &requests](std::uint8_t flag, std::int64_t date) {
        requests.SetBonusSplit({flag, date});
        if (CMainFrame* main = frame())
            main->Commands().OnBonusSplit();
    };
    hooks.forEachChainSecurity = [sessions](const auto& each) {
        CSessionRoot* root = sessions();
        if (root == nullptr)
            return;
        for (const std::string& exchange : root->PluginHost().Services().EnabledExchanges()) {
            VRK::KORV::CVRKMaster* master = root->Stores().Masters.Find(exchange);
            if (master == nullptr)
                continue;
            // Copies first: a plug-in's handler may ask the same master while it reads.
            std::vector<MasterRecord> records;
            master->FindExchange(exchange, [&](const VRK::KORV::CVRKMasterImpl::SecurityMap& securities) {
                for (const auto& [key, record] : securities)
                    if (record != nullptr)
                        records.push_back(MasterRecordGuard::Read(record));
            });
            for (const MasterRecord& record : records)
                each([&](VRK::Base::CTagValueMessage& message) { master->EncodeSecurity(message, record, false); });
        }
    };
    hooks.forEachUnderlying = [sessions](const auto& each) {
        CSessionRoot* root = sessions();
        if (root == nullptr)
            return;
        CVRKUnderLineMaster& store = root->Stores().Underlying;
        for (const UnderlyingRecord& record : store.CopyAll()) {
            if (record.deleted != 0)
                continue;
            each([&](VRK::Base::CTagValueMessage& message) { store.EncodeUnderlying(message, record, false); });
        }
    };
    hooks.answerContractQuery = [sessions](VRK::Base::CTagValueReader& reader) {
        CSessionRoot* root = sessions();
        if (root == nullptr)
            return;
        VRK::Net::ContractQueryIdentity who{root->Login().GetLoginId(), root->UserType()};
        root->ContractRules().OnPluginContractQuery(reader, root->PluginHost(), who);
    };
}

}  // namespace VRK::KORV
