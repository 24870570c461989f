#include "app/local_trade_program.h"

#include <QKeyEvent>

#include <algorithm>
#include <cstring>

#include "base/master/master_record.h"
#include "base/text_util.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/trade_book_bridge.h"
#include "ui/host_api_table.h"
#include "ui/popup_window.h"
#include "ui/xml/xml_settings.h"

namespace VRK::KORV {
namespace {

constexpr const char* kRectKey = "VirtualTrade\\";
constexpr const char* kRectValue = "VirtualTrade";

void PutText(char16_t (&field)[KORVU_REQUEST_TEXT_CHARS], const std::string& text)
{
    const std::u16string wide = VRK::Util::Utf8ToUtf16(text);
    const std::size_t n = std::min(wide.size(), std::size_t{KORVU_REQUEST_TEXT_CHARS - 1});
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(wide.begin(), n, field);
}

KorvuMasterRequest MakeRequest(int kind, const std::array<std::string, kKeyFieldCount>& key, const std::string& search,
                               const std::string& extra)
{
    KorvuMasterRequest request{};
    request.Kind = kind;
    PutText(request.Exchange, key[0]);
    PutText(request.InstrumentType, key[1]);
    PutText(request.Symbol, key[2]);
    PutText(request.Expiry, key[3]);
    PutText(request.OptionType, key[4]);
    PutText(request.Strike, key[5]);
    PutText(request.Filter, search);
    PutText(request.SecurityId, extra);
    return request;
}

std::string FieldOf(const char* field, std::size_t width) { return std::string(field, ::strnlen(field, width)); }

}  // namespace

std::vector<std::string> CHostDeleteDataMaster::List(int kind, const std::array<std::string, kKeyFieldCount>& key,
                                                     const std::string& search, std::size_t limit)
{
    KorvuMasterRequest request = MakeRequest(kind, key, search, std::string());
    std::vector<std::u16string> found;
    VRK::UI::g_HostApiTable.CallGetMasterRequest(request, &found, static_cast<std::int32_t>(limit));
    std::vector<std::string> list;
    for (const std::u16string& text : found) {
        if (list.size() == limit)
            break;
        list.push_back(VRK::Util::Utf16ToUtf8(text));
    }
    return list;
}

std::optional<DeleteDataContract> CHostDeleteDataMaster::Resolve(int kind,
                                                                  const std::array<std::string, kKeyFieldCount>& key,
                                                                  const std::string& extra)
{
    KorvuMasterRequest request = MakeRequest(kind, key, std::string(), extra);
    VRK::UI::g_HostApiTable.CallGetMasterRequest(request, nullptr, static_cast<std::int32_t>(kSuggestionLimit));
    if (request.Result == nullptr)
        return std::nullopt;
    MasterRecord copy{};
    if (!VRK::UI::g_HostApiTable.CopyMasterRecord(request.Result, &copy, sizeof copy))
        return std::nullopt;
    DeleteDataContract contract;
    contract.Identity = request.Result;
    contract.Exchange = FieldOf(copy.Exchange, sizeof copy.Exchange);
    contract.SecurityType = FieldOf(copy.SecurityType, sizeof copy.SecurityType);
    contract.StrikeText = FieldOf(copy.StrikeText, sizeof copy.StrikeText);
    return contract;
}

bool ReadLocalTradeRect(int& x, int& y, int& w, int& h)
{
    VRK::UI::CVRKPRegistrySP registry;
    VRK::UI::CVRKPRegistry& store = registry.Create(false, true);
    VRK::UI::SettingsRect rect;
    if (!store.Open(kRectKey) || !store.Read(kRectValue, rect))
        return false;
    x = rect.left;
    y = rect.top;
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
    return true;
}

void StoreLocalTradeRect(int x, int y, int w, int h)
{
    VRK::UI::CVRKPRegistrySP registry;
    VRK::UI::CVRKPRegistry& store = registry.Create(false, false);
    // The key is made when missing: the dialog's place is kept from its first close on.
    if (store.CreateKey(kRectKey))
        store.Write(kRectValue, VRK::UI::SettingsRect{x, y, x + w, y + h});
}

DeleteDataServices LocalTradeDialogServices(CManualTradeProfile& store, CTradeBookBridge& bridge,
                                            VRK::UI::IMessageBox& box, IDeleteDataHost& host)
{
    DeleteDataServices services;
    services.store = &store;
    services.bridge = &bridge;
    services.box = &box;
    static CHostDeleteDataMaster hostMaster;
    services.master = &hostMaster;
    services.host = &host;
    return services;
}

void RunDeleteDataModal(DeleteDataServices services, QWidget* owner)
{
    CDeleteData dialog(std::move(services), owner);
    dialog.exec();
}

bool CloseLocalTradeDialog(const CTradeBookBridge* bridge)
{
    CDeleteData* dialog = bridge != nullptr ? bridge->RunDeleteDialog() : nullptr;
    if (dialog == nullptr || !dialog->UnsavedUpdate())
        return true;
    return dialog->CloseDialog();
}

}  // namespace VRK::KORV
