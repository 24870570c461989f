#include "app/manual_trade_program.h"

#include <QMetaObject>
#include <QObject>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/app_globals.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "base/bhav_copy_store.h"
#include "base/tag_value.h"
#include "base/trade_record.h"
#include "base/tags.h"
#include "base/vrk_log.h"
#include "net/load_threads.h"
#include "net/message_codes.h"
#include "net/session_dispatch.h"
#include "plugins/plugin_host.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

namespace {

constexpr const char* kGlobalPropertyKey = "GlobalProperty";
constexpr const char* kLocalTradeValue = "NetPosition-LocalTrade";

void Log(const char* text, const char* where, int line) { VRK::Util::CVRKLog::Log(text, 0, where, line); }

// Thread: any; the root is read-only here and gone only after the sessions' threads end.
class CSessionContractLookup final : public IContractLookup {
public:
    const MasterRecord* FindContract(std::string_view exchange, std::string_view securityId) const override
    {
        CSessionRoot* root = m_root.load();
        if (root == nullptr || root->IsShutDown())
            return nullptr;
        return root->ContractLookup().FindContract(exchange, securityId);
    }
    std::atomic<CSessionRoot*> m_root{nullptr};
};

CSessionContractLookup g_sessionContracts;

}  // namespace

void LendSessionLookups(CSessionRoot& sessions, CManualTradeProfile& store)
{
    g_sessionContracts.m_root = &sessions;
    store.SetContractLookup(&g_sessionContracts);
    store.SetBhavCopyLookup([&sessions](BhavCopyRequest& request) -> const BhavCopyRecord* {
        if (sessions.IsShutDown())
            return nullptr;
        request.kind = 0;
        request.result = nullptr;
        sessions.Stores().BhavCopies.BhavCopyReq(request, nullptr);
        return request.result;
    });
}

void StoreLocalTradeSwitchedOn(QObject& uiObject)
{
    g_AppSettings.m_bLocalTrade = true;
    g_AppSettings.m_bLocalTradeStored = true;
    QMetaObject::invokeMethod(
        &uiObject,
        [] {
            VRK::UI::CVRKPRegistrySP holder;
            VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
            if (!registry.CreateKey(kGlobalPropertyKey) || !registry.Write(kLocalTradeValue, std::int32_t{1}))
                Log("\"LocalTrade\" could not be stored", "VRK::KORV::StoreLocalTradeSwitchedOn", __LINE__);
        },
        Qt::QueuedConnection);
}

}  // namespace VRK::KORV
