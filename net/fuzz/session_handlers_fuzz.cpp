// Fuzz target of the session handlers: the first input byte picks a message code, the rest
// is the message body as the server would send it. Every handler, the data stores and the
// contract rules must read any body without fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/app_globals.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/tag_value.h"
#include "net/access/session_handlers.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/session_seams_fakes.h"
#include "net/wire/message_codes.h"
#include "net/wire/server_data_maps.h"
#include "platform/tests/recording_target.h"

using namespace VRK::Net;

namespace {

// The codes the handlers dispatch, then the replies the download sequence and the plug-in
// path hand to them by name.
std::vector<std::uint16_t> FuzzedCodes()
{
    const auto handled = CSessionHandlers::HandledCodes();
    std::vector<std::uint16_t> codes(handled.begin(), handled.end());
    codes.insert(codes.end(), {MSG_PRE_LOGIN_RESPONSE, MSG_SECURITY_QUEANS_RESPONSE,
                               MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE, PLG_CONTRACT_QUERY});
    return codes;
}

struct Rig {
    Rig()
    {
        ctx.Owner = &target;
        ctx.MainFrame = &target;
        ctx.Session = &link;
        ctx.Tables = &tables;
        ctx.Net = &net;
        ctx.Permissions = &permissions;
        ctx.UserMasters = &users;
        ctx.ContractRules = &rules;
        ctx.Login = &login;
        ctx.UserType = &userType;
        ctx.ConfigIniPath = (std::filesystem::temp_directory_path() / "korvu_session_handlers_fuzz.ini").string();
        ctx.Now = [] { return std::int64_t{1700000000}; };
        handlers = std::make_unique<CSessionHandlers>(ctx);
        // Posted payloads are the main frame's to free.
        target.SetHandler([](const VRK::Platform::CRecordingTarget::Entry& e) -> VRK::Platform::LRESULT {
            if (e.message == WM_SESSION_NOTIFICATION && !e.sent) {
                delete reinterpret_cast<std::string*>(e.wParam);
                delete reinterpret_cast<std::string*>(e.lParam);
            } else if (e.message == WM_ERROR_REPORT_RECORD) {
                delete reinterpret_cast<ErrorReportRecord*>(e.lParam);
            }
            return 0;
        });
    }
    VRK::Platform::CRecordingTarget target;
    CRecordingSessionLink link;
    CRecordingPluginReplyPath replies;
    SessionTables tables;
    SessionHub net;
    UserMasterStore users;
    UserExchangePermissionStore permissions{users};
    UserContractStore rules;
    VRK::KORV::LoginInfo login;
    std::atomic<std::int32_t> userType{3};
    SessionContext ctx;
    std::unique_ptr<CSessionHandlers> handlers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Rig rig;
    static const std::vector<std::uint16_t> codes = FuzzedCodes();
    if (size < 1 || size > 60000)
        return 0;
    const std::uint16_t code = codes[data[0] % codes.size()];
    // A plain packet: header, the message code, then the input as the rest of the body.
    const std::size_t bodyLength = 5 + (size - 1);
    std::vector<std::uint8_t> packet = {'#',
                                        1,
                                        0,
                                        0,
                                        0,
                                        '#',
                                        0x11,
                                        0x27,
                                        static_cast<std::uint8_t>(bodyLength),
                                        static_cast<std::uint8_t>(bodyLength >> 8),
                                        '#',
                                        0x12,
                                        0x27,
                                        static_cast<std::uint8_t>(code),
                                        static_cast<std::uint8_t>(code >> 8)};
    packet.insert(packet.end(), data + 1, data + size);
    VRK::Base::CTagValueReader reader(packet.data(), packet.size());
    if (!reader.Frame())
        return 0;
    switch (code) {
    case MSG_PRE_LOGIN_RESPONSE:
        rig.handlers->OnPreLoginReply(reader);
        break;
    case MSG_SECURITY_QUEANS_RESPONSE:
        rig.handlers->OnSecurityAnswerReply(reader);
        break;
    case MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE:
        rig.handlers->OnExchangePermissionReply(reader);
        break;
    case PLG_CONTRACT_QUERY:
        rig.rules.OnPluginContractQuery(reader, rig.replies, ContractQueryIdentity{"U1", 3});
        break;
    default:
        rig.handlers->Dispatch(code, reader);
        break;
    }
    rig.target.Clear();
    return 0;
}
