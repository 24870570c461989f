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

std::atomic<std::int64_t> g_VirtualTradeDay{0};

namespace {

constexpr const char* kVirtualTradeKey = "VirtualTrade";
constexpr const char* kVirtualTradeDateTime = "DateTime";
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

void LendSessionLookups(CSessionRoot& sessions)
{
    g_sessionContracts.m_root = &sessions;
    CManualTradeProfile& store = g_AppGlobals.ManualTrades();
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

std::int64_t ReadVirtualTradeDay()
{
    VRK::UI::CVRKPRegistrySP holder;
    VRK::UI::CVRKPRegistry& registry = holder.Create(true, true);
    std::string text;
    if (!registry.Open(kVirtualTradeKey) || !registry.Read(kVirtualTradeDateTime, text))
        return 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || seconds < 0) {
        Log(("the virtual-trade day is not a time: " + text).c_str(), "VRK::KORV::ReadVirtualTradeDay", __LINE__);
        return 0;
    }
    return seconds;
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

VirtualTradeDaySeams VirtualTradeDayOfProgram(QObject& uiObject, CSessionRoot& sessions)
{
    VirtualTradeDaySeams seams;
    seams.Now = [&sessions] {
        return static_cast<std::int64_t>(std::time(nullptr)) + sessions.PluginHost().ServerClockOffset.load();
    };
    seams.StoredDay = &g_VirtualTradeDay;
    seams.PersistDay = [&uiObject](std::int64_t day) {
        QMetaObject::invokeMethod(
            &uiObject,
            [day] {
                VRK::UI::CVRKPRegistrySP holder;
                VRK::UI::CVRKPRegistry& registry = holder.Create(true, false);
                if (!registry.CreateKey(kVirtualTradeKey) ||
                    !registry.Write(kVirtualTradeDateTime, std::to_string(day)))
                    Log("the virtual-trade day could not be stored", "VRK::KORV::VirtualTradeDayOfProgram", __LINE__);
            },
            Qt::QueuedConnection);
    };
    seams.Backup = [] { g_AppGlobals.ManualTrades().BackupFile(); };
    seams.RequestHistory = [&sessions](std::int64_t from, std::int64_t to) {
        VRK::Base::CTagValueMessage request;
        request.Add(VRK::Tag::MessageCode, VRK::Net::MSG_TRADE_HISTORY_REQUEST);
        request.Add(VRK::Tag::FileStamp, from);
        request.Add(VRK::Tag::HistoryTo, to);
        request.Add(VRK::Tag::UserType, sessions.UserType());
        request.AddStdString(VRK::Tag::ClientID, "ALL");
        return sessions.Session().Send(request);
    };
    return seams;
}

}  // namespace VRK::KORV
