/*
 * Judges the server's answer to a log-in and, on acceptance, brings the session into its logged-in
 * state. ReadLoginReply gathers the tags into a LoginReply; OnLoginResponse then settles whether
 * the log-in stands, leaves early on a refusal, and otherwise clears the per-log-in tables,
 * records the server and the log-in's keys, and starts the broadcast connection. The order
 * matters: the tables are emptied before the reply's settings are parsed into them, and the server
 * is entered in the server table before its address is written to the ini file.
 */
#include "net/access/login_reply.h"

#include "base/app_globals.h"
#include "base/ini_file.h"
#include "base/number_util.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/access_globals.h"
#include "net/access/holiday_calendar.h"
#include "net/access/message_sequence.h"
#include "net/access/position_seams.h"
#include "net/access/sequence_services.h"
#include "net/access/server_table.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

namespace {

constexpr std::size_t kField55023Chars = 18;
constexpr std::size_t kDisplayTextChars = 96;
constexpr std::uint16_t kRefusalForgetsField55023 = 101;
constexpr std::int32_t kUserTypeDealer = 2;
constexpr const char* kCategoryLogin = "Login";

}  // namespace

// Tags may come in any order; unknown ones are skipped, and a field whose tag is absent keeps the
// value LoginReply starts with. Only Field55023 and DisplayText are read with an explicit limit,
// 18 and 96.
LoginReply ReadLoginReply(CTagValueReader& reader)
{
    LoginReply reply;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::UserTypeByte:
            reader.Get(Tag::UserTypeByte, reply.UserType);
            break;
        case Tag::Accepted:
            reader.Get(Tag::Accepted, reply.Accepted);
            break;
        case Tag::RejectCode:
            reader.Get(Tag::RejectCode, reply.RefusalCode);
            break;
        case Tag::OrderID:
            reader.Get(Tag::OrderID, reply.FirstOrderNumber);
            break;
        case Tag::MagicSign:
            reader.Get(Tag::MagicSign, reply.MagicSign);
            break;
        case Tag::UserType:
            reader.Get(Tag::UserType, reply.UserTypeOverride);
            break;
        case Tag::ServerStart:
            reader.Get(Tag::ServerStart, reply.ServerStartStamp);
            break;
        case Tag::Field50017:
            reader.Get(Tag::Field50017, reply.Field50017);
            break;
        case Tag::DataServerHost:
            ReadText(reader, reply.DataServerHost);
            break;
        case Tag::Field55023:
            ReadText(reader, reply.Field55023, kField55023Chars);
            break;
        case Tag::MessageText:
            ReadText(reader, reply.Message);
            break;
        case Tag::ServerName:
            ReadText(reader, reply.ServerName);
            break;
        case Tag::DisplayText:
            ReadText(reader, reply.DisplayText, kDisplayTextChars);
            break;
        case Tag::LoginSettings:
            ReadText(reader, reply.LoginSettings);
            break;
        default:
            break;
        }
    }
    return reply;
}

// Returns true only when the log-in stands and the steps after it have run. accepted starts from
// the reply's flag and can only be turned off afterwards, by the restart check.
bool CDownloadSequence::OnLoginResponse(CTagValueReader& reader)
{
    LoginReply reply = ReadLoginReply(reader);
    bool accepted = reply.Accepted != 0;
    // A non-zero refusal code skips the restart check, the user type and the notification. Code
    // 101 also forgets m_field55023, though a value in this same reply sets it again below.
    if (reply.RefusalCode != 0) {
        if (reply.RefusalCode == kRefusalForgetsField55023)
            m_field55023.clear();
    } else {
        // A stored 0 means no server start has been noted yet. The first accepted log-in stores
        // the stamp, say 500; a later one with 500 passes, and one with 900 is turned into a
        // refusal.
        if (accepted && m_serverStartStamp != 0 && m_serverStartStamp != reply.ServerStartStamp) {
            // The server lost every session's state: this run cannot go on with it.
            reply.Message = kServerRestartedText;
            m_session.StopConnection();
            accepted = false;
        } else if (accepted && m_serverStartStamp == 0) {
            m_serverStartStamp = reply.ServerStartStamp;
        }
        if (accepted) {
            // Set whether or not the reply carries a message.
            m_ctx.UserType->store(reply.HasUserTypeOverride() ? reply.UserTypeOverride : reply.UserType);
        }
        if (!reply.Message.empty()) {
            // Turned off only for a refusal that brings its own text; a refusal without one leaves
            // the disconnect report as it was.
            if (!accepted)
                m_session.SetReportDisconnect(false);
            PostSessionNotification(
                Owner(), kCategoryLogin,
                reply.Message + "\n" + VRK::Util::FormatTime(VRK::Util::Time64Now(), "HH:mm:ss", false));
        }
    }
    m_field50017 = reply.Field50017;
    // An empty value does not overwrite, so the last one received stays. Field50017 is taken from
    // each reply, refused ones too.
    if (!reply.Field55023.empty())
        m_field55023 = reply.Field55023;
    // Stored before WM_LOGIN_REFUSED is posted, so that the text is there when the dialog comes
    // back; an accepted log-in empties what an earlier refusal left.
    m_ctx.Tables->SetLoginMessage(accepted ? std::string() : reply.Message);
    if (accepted)
        m_ctx.Tables->SetAccountDisplayText(reply.DisplayText);
    WriteEvent(" UserAppConn UserID: ", m_ctx.Login->GetLoginId() + "ApplicationName: " + reply.ServerName +
                                            "DataServerHost: " + reply.DataServerHost + reply.Message);
    if (!accepted) {
        m_ctx.Flags->AutoLoginArmed = false;
        // The user sees why where he typed: the log-in dialog comes back with the text.
        if (VRK::Platform::IMessageTarget* owner = Owner())
            owner->PostMessage(WM_LOGIN_REFUSED, 0, 0);
        // Nothing below has run: the exchange tables, the server table, the password and the ini
        // file stay as they were before this reply.
        return false;
    }

    if (m_loginAcceptedHook)
        m_loginAcceptedHook();
    if (m_ctx.Positions != nullptr)
        m_ctx.Positions->ResetViews(2);
    // StartLoadThreads reports the progress of an exchange only while this is set, so it has to be
    // set before the load threads start.
    m_ctx.Flags->UserIdLocked = true;
    VRK::Platform::IMessageTarget* owner = Owner();
    if (owner != nullptr)
        owner->SendMessage(WM_SHOW_STARTUP_PAGE, 0, 0);
    m_session.AccessStatus().SetConnected(true);
    if (owner != nullptr) {
        owner->PostMessage(WM_LOGIN_ACCEPTED, 0, 0);
        owner->PostMessage(WM_CLEAR_ERROR_REPORT_PANE, 0, 0);
    }

    // The tables this log-in fills again.
    m_ctx.Tables->ClearExchangeTables();
    m_ctx.Tables->ClearUserCtclIds();
    m_ctx.Tables->ClearOpenCtclIds();
    m_ctx.Net->BroadcastGatewayStates().Clear();
    m_ctx.Holidays->Clear();
    {
        // Held for this one list only, so the plug-in clearing that follows runs without m_lock.
        std::lock_guard guard(m_lock);
        m_dllUpdateList.clear();
    }
    if (m_ctx.Services != nullptr)
        m_ctx.Services->ClearPluginUpdateData();

    const std::string ini = ConfigIni();
    VRK::KORV::LoginInfo& login = *m_ctx.Login;
    const std::string loginId = login.GetLoginId();
    const std::string newPassword = login.GetNewPassword();
    // Acceptance makes the new password the current one. This has to come before
    // rememberedPassword is built from GetPassword, or the old password would be saved.
    if (!newPassword.empty()) {
        login.SetPassword(newPassword);
        login.SetNewPassword("");
    }
    // Parsed into the same tables object that was cleared above, so it has to follow the clearing.
    if (!reply.LoginSettings.empty())
        ParseLoginSettings(reply.LoginSettings, *m_ctx.Tables);
    m_ctx.Net->Login().SetFirstOrderNumber(reply.FirstOrderNumber);
    // The remembered password never lies in the file in the clear.
    const std::string rememberedPassword = m_ctx.Settings.PasswordRetain && m_ctx.Settings.PasswordRetain()
                                               ? VRK::Base::EncipherRememberedPassword(login.GetPassword())
                                               : std::string();

    ServerTable& servers = *m_ctx.Servers;
    const std::string host = login.GetHostAddress();
    // When the reply's name is not listed yet, the entry under the host address goes and Set files
    // the session under the name instead. A name already listed leaves the host's entry alone.
    if (!servers.Contains(reply.ServerName))
        servers.Erase(host);
    servers.Set(reply.ServerName, host, &m_session);
    SessionHub& net = *m_ctx.Net;
    std::string address;
    {
        // The log-in's keys and the broadcast address's default below go into the file in one
        // rewrite: each rewrite ends in a rename over the old file, which can wait on the disk.
        VRK::Util::CIniWriteBatch oneRewrite;
        // rememberedPassword is empty when PasswordRetain is unset or returns false; the key is
        // then written with an empty value in place of one saved earlier. HostAddressText looks up
        // the name that Set entered just above.
        VRK::Util::WriteIniStrings(ini, VRK::Util::kCommonSection,
                                   {{kKeyLoginId, loginId},
                                    {kKeyMagicSign, VRK::Util::IntToString(reply.MagicSign)},
                                    {kKeyPassword, rememberedPassword},
                                    {kKeyHostAddress, servers.HostAddressText(reply.ServerName)}});
        servers.SetSelectedServer(reply.ServerName);
        m_ctx.Net->Login().SetSelectedServer(reply.ServerName);
        // Reads the stored type, so an override in the reply counts: true for 2.
        m_userType2 = m_ctx.UserType->load() == kUserTypeDealer;

        // Declared after the batch, so the lock is let go before the batch writes the file.
        address = net.Broadcast().Endpoints().ApplyLoginHost(
            reply.DataServerHost, [&] { return VRK::Util::ReadCommonIniString(ini, kKeyBroadcastIp); });
        net.Login().SetLoginId(login.GetLoginId());
    }
    if (net.Broadcast().Running())
        WriteEvent("BCastStart Broadcast send Connect.", "");
    // The block above has ended, so the batch is done with the file before the broadcast starts. A
    // bound StartBroadcast takes the place of the hub's own Start.
    if (m_ctx.StartBroadcast)
        m_ctx.StartBroadcast(address);
    else
        net.Broadcast().Start(address);

    // Port 0 starts no order server, even with EnableOrderPlace set.
    if (m_ctx.Settings.EnableOrderPlace && m_ctx.Settings.OrderPort != 0 && m_ctx.Services != nullptr)
        m_ctx.Services->StartOrderServer(m_ctx.Settings.OrderPort);
    return true;
}

}  // namespace VRK::Net
