#pragma once
// Every message of the access-server session passes through CAccessDispatch, one at a
// time and in arrival order: live trades go to the trade path first, the message is
// written (secrets masked) to the binary log, its bytes are counted, the plug-ins that
// registered for its code are offered it, and then the dispatch table (message code ->
// handler, filled by registration) handles it. A code without a row goes to the download
// sequence's response matching.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/access/access_globals.h"
#include "net/access/message_catalog.h"
#include "net/access/session_seams.h"
#include "net/wire/message_codes.h"

namespace VRK::Base {
class CTagValueReader;
}
namespace VRK::KORV {
class MasterStoreMap;
class CVRKSymbol;
class CVRKOptionVolatility;
class CVRKUnderLineMaster;
class BhavCopyStoreMap;
class OptVolatilityStoreMap;
template <class Store>
class CStoreMap;
}  // namespace VRK::KORV

namespace VRK::Net {

class CaClient;
class CSessionHandlers;
class SessionTables;
class SessionHub;

// Kind of a binary-log entry of a received message.
inline constexpr int kBinaryLogReceived = 2;
// A frequent notice, left out of the binary log like the master records.
inline constexpr MessageCode MSG_UNLOGGED_NOTICE = 157;
// Messages this long or longer stay out of the binary log.
inline constexpr std::uint16_t kBinaryLogMaxMessage = 32000;

// ---- The plug-in host's offer of server messages ---------------------------------------
// Thread: the session's work-pool thread; the plug-in host guards its callback tables.
class IServerMessagePlugins {
public:
    virtual ~IServerMessagePlugins() = default;
    // Work-pool thread. Calls every plug-in callback registered for the message's code,
    // setting the read position back to position before each; true when at least one
    // callback moved the read position (read a field).
    virtual bool DispatchServerMessage(VRK::Base::CTagValueReader& reader, std::uint16_t position) = 0;
};

// ---- What the dispatch needs of the download sequence -----------------------------------
// Implemented by the session's download sequence. Thread: the session's work-pool thread.
class IDownloadSequence {
public:
    virtual ~IDownloadSequence() = default;
    // Code 10: the server's hello starts the walk.
    virtual void OnConnectStatus(VRK::Base::CTagValueReader& reader) = 0;
    // A message without a row: the awaited response moves the walk on; any other code is
    // logged unless a plug-in took it.
    virtual void ReportMissingMessageCode(MessageCode code, VRK::Base::CTagValueReader& reader, bool taken) = 0;
    virtual void SendNextSequenceRequest() = 0;
    // The entry under the cursor; false when the walk has none.
    virtual bool CursorEntry(MessageSequenceEntry& entry) const = 0;
    // Moves the cursor back by one entry, so the next step sends the same request again.
    virtual void StepCursorBack() = 0;
    virtual void RemoveAwaitedResponse(MessageCode requestCode) = 0;
    virtual void ClearPendingPreLoginText() = 0;
    // Code 17 naming the master update request 8127 (counted toward the fallback 7000).
    virtual void OnMasterNotImplemented() = 0;
    // Step messages of the three downloads.
    virtual void OnMasterDownloadStep(MessageCode code, VRK::Base::CTagValueReader& reader) = 0;  // 7002, 7033, 8129
    virtual void OnSymbolInfoDownloadStep(VRK::Base::CTagValueReader& reader) = 0;                // 374
    virtual void OnOptVolatilityDownloadStep(VRK::Base::CTagValueReader& reader) = 0;             // 60090
    // Server times, holidays and plug-in files.
    virtual void OnMasterTime(VRK::Base::CTagValueReader& reader) = 0;      // 60046
    virtual void OnSymbolInfoTime(VRK::Base::CTagValueReader& reader) = 0;  // 60073
    virtual void OnVolatilityTime(VRK::Base::CTagValueReader& reader) = 0;  // 60091
    virtual void OnHoliday(VRK::Base::CTagValueReader& reader) = 0;         // 60080
    virtual void OnPluginFile(VRK::Base::CTagValueReader& reader) = 0;      // 6003
};

// ---- The session's own flags that the handlers read ------------------------------------------
// Members of the session (set by the download sequence and the login reply, read by the
// order and trade handlers). Any thread.
struct SessionFlags {
    std::atomic<bool> Downloading{false};            // from the pre-login request to response 8002
    std::atomic<bool> LoggedIn{false};               // set by the login reply
    std::atomic<std::int32_t> LastOrderSequence{0};  // of the latest order update outside the download
};

// ---- The dispatch ----------------------------------------------------------------------------

// What a handler learns about the message besides its reader.
struct DispatchCall {
    MessageCode code = 0;
    std::uint16_t start = 0;     // read position just past the message code
    bool takenByPlugin = false;  // a plug-in callback read a field
};

using DispatchHandler = std::function<void(VRK::Base::CTagValueReader& reader, const DispatchCall& call)>;

// Thread: the table is filled before the session connects and only read afterwards; the
// work-pool thread alone runs OnMessage.
class CAccessDispatch {
public:
    struct Services {
        IServerMessagePlugins* Plugins = nullptr;  // null: no plug-in takes anything
        IDownloadSequence* Sequence = nullptr;     // null: codes without a row are only logged
        // The trade path of a live trade (9101), before anything else sees the message.
        std::function<void(VRK::Base::CTagValueReader& reader)> LiveTrade;
        // Received messages, kind kBinaryLogReceived; unset: WriteAccessBinaryLog.
        BinaryLogWriteFn BinaryLog;
        SessionHub* Traffic = nullptr;  // counts the bytes received (null: not counted)
    };

    explicit CAccessDispatch(Services services);

    // Adds the row of a code, replacing one it had.
    void Register(MessageCode code, std::string_view name, DispatchHandler handler);
    // A row whose handler needs only the reader.
    void Register(MessageCode code, std::string_view name, std::function<void(VRK::Base::CTagValueReader&)> handler);
    // Codes whose messages are read to their end and have no effect.
    void RegisterIgnored(std::initializer_list<MessageCode> codes);
    bool HasRow(MessageCode code) const { return m_index[code] != kNoRow; }
    // The name a row was registered with (empty without a row).
    std::string RowName(MessageCode code) const;
    std::vector<MessageCode> Codes() const;

    // Handles a message; its record in the binary log is LogReceivedMessage's, made as it
    // arrived.
    void OnMessage(VRK::Base::CTagValueReader& reader);

    Services& GetServices() { return m_services; }

private:
    static constexpr std::uint16_t kNoRow = 0xFFFF;
    struct Row {
        MessageCode code;
        std::string name;
        DispatchHandler handler;
    };

    bool OfferToPlugins(VRK::Base::CTagValueReader& reader, std::uint16_t start);
    void ReportUnmatched(VRK::Base::CTagValueReader& reader, const DispatchCall& call);

    Services m_services;
    std::vector<Row> m_rows;
    std::array<std::uint16_t, 65536> m_index;
};

// The message's fields whose values never reach a log or a plug-in (see MaskSecretFields):
// true when it carries one. The read position is left as it was.
bool HasSecretFields(VRK::Base::CTagValueReader& reader, std::uint16_t start);
// A plain (mode 0) packet of the reader's message with the secret values masked.
bool BuildMaskedPacket(const VRK::Base::CTagValueReader& reader, std::vector<std::uint8_t>& packet);

// ---- The session link over the real session ----------------------------------------------------
// The handlers' view of the CaClient that received the message. Thread: any;
// the session guards its own state.
class CaClientSessionLink final : public ISessionLink {
public:
    explicit CaClientSessionLink(CaClient& client) : m_client(client) {}

    bool Send(VRK::Base::CTagValueMessage& message) override;
    // Sends through the hook set for the selected server's session, else on this one.
    bool SendToSelectedServer(VRK::Base::CTagValueMessage& message) override;
    void SetReportDisconnect(bool on) override;
    void SetClientConnected(bool on) override;
    bool AccessPropertyReceived() const override { return m_accessProperty.load(); }
    std::string ForgotPasswordContact() const override;

    void SetAccessPropertyReceived(bool on) { m_accessProperty = on; }
    // The session's pending pre-login text (its download sequence keeps the one copy).
    void SetForgotPasswordContact(std::string contact);
    void SetSelectedServerSend(std::function<bool(VRK::Base::CTagValueMessage&)> send);

private:
    CaClient& m_client;
    std::atomic<bool> m_accessProperty{false};
    mutable std::mutex m_lock;  // guards the hook below
    std::function<bool(VRK::Base::CTagValueMessage&)> m_sendToSelected;
};

// ---- The rows ----------------------------------------------------------------------------------

// Everything the rows built here reach. Null members leave their rows out.
struct DispatchContext {
    VRK::Platform::IMessageTarget* Owner = nullptr;
    VRK::Platform::IMessageTarget* MainFrame = nullptr;
    SessionHub* Net = nullptr;
    SessionTables* Tables = nullptr;
    CSessionHandlers* Handlers = nullptr;
    IDownloadSequence* Sequence = nullptr;
    CaClientSessionLink* Link = nullptr;  // the access-property flag cleared at log-out
    VRK::KORV::MasterStoreMap* Masters = nullptr;
    VRK::KORV::CStoreMap<VRK::KORV::CVRKSymbol>* SymbolInfo = nullptr;
    VRK::KORV::OptVolatilityStoreMap* Volatility = nullptr;
    VRK::KORV::BhavCopyStoreMap* BhavCopies = nullptr;
    VRK::KORV::CVRKUnderLineMaster* Underlyings = nullptr;
    // The shell's decoder of exchange notifications (code 60000); unset: read and dropped.
    std::function<void(VRK::Base::CTagValueReader&)> ParseExchangeMessage;
};

// The rows handled by the dispatch itself: codes with no effect, notices, the sequence's
// own steps and the record messages of the reference-data stores.
void RegisterInlineRows(CAccessDispatch& dispatch, const DispatchContext& context);
// The session handlers' rows (state, gateways, errors, user and exchange data).
void RegisterSessionHandlerRows(CAccessDispatch& dispatch, const DispatchContext& context);
// The download sequence's rows (its start, download steps, server times, plug-in files).
void RegisterSequenceRows(CAccessDispatch& dispatch, IDownloadSequence& sequence);

// The binary log's record of one received message, written with write (unset: the access
// log's writer): every message but the master records (7001), the code 157 and messages of
// kBinaryLogMaxMessage bytes or more, secrets masked. Any thread; the reader's position is
// left as it was.
void LogReceivedMessage(VRK::Base::CTagValueReader& reader, const BinaryLogWriteFn& write);

// Makes the dispatch the session's OnMessage, and LogReceivedMessage with the dispatch's
// log writer what the line does with each message as it arrives.
void AttachDispatch(CaClient& client, CAccessDispatch& dispatch);

}  // namespace VRK::Net
