/*
 * Routes messages from the access server to the handler registered for their code and keeps secret
 * values out of the copies made for the binary log and the plug-ins. The registration functions
 * fill a table of rows at set-up, and a later registration of a code replaces the earlier one.
 * AttachDispatch then ties the table to a client: its work-pool thread runs OnMessage, while its
 * I/O thread logs messages as they arrive. OnMessage serves live trades, the traffic count and the
 * plug-ins before the row itself, and the read position is put back in between. A code without a
 * row goes to the download sequence or the text log.
 */
#include "net/access/access_dispatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/master/master_index.h"
#include "base/master/master_store.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/symbol_info_store.h"
#include "base/records/underlying_master_store.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/message_sequence.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;
using VRK::Util::CVRKLog;

namespace {

// Level of the text-log line of a message nobody handled.
constexpr int kMissingCodeLevel = 1;

// The one RmsAction value on which the risk notice row acts; other values are read and dropped.
constexpr std::int32_t kRmsSquareUp = 12;

// Upper bounds for texts that come from the server and end up in notices, so that a long field
// cannot fill the user's screen.
constexpr std::size_t kNoticeTextChars = 512;
constexpr std::size_t kShortTextChars = 20;
constexpr std::size_t kSpinNameChars = 32;

// A reference to the shared list, not a copy, so the search here and the list of secret tags
// cannot drift apart.
constexpr const auto& kSecretTags = kSecretFieldTags;

bool MayBeSecretTag(std::uint16_t tag)
{
    return std::find(kSecretTags.begin(), kSecretTags.end(), tag) != kSecretTags.end();
}

// One byte of a secret tag, searched for through a message: the high one, or the low one.
struct SecretTagByte {
    // The byte to search for; the other byte of the tag is checked only after a hit.
    std::uint8_t value;
    bool high;
    // std::find in SecretTagBytes needs this to keep equal bytes out of the list. Both members
    // count: the same value as a high and as a low byte makes two searches.
    friend bool operator==(const SecretTagByte&, const SecretTagByte&) = default;
};

// A byte of each secret tag, each byte once. The high bytes of the 55,000s fill a security
// master record, so a tag is looked for by its low byte, unless other secret tags share its
// high byte (one search then finds them all).
std::vector<SecretTagByte> SecretTagBytes()
{
    std::vector<SecretTagByte> bytes;
    for (const std::uint16_t tag : kSecretTags) {
        const auto high = static_cast<std::uint8_t>(tag >> 8);
        // The count includes the tag itself, so more than one means that another entry has the
        // same high byte.
        const bool shared = std::count_if(kSecretTags.begin(), kSecretTags.end(),
                                          [high](std::uint16_t other) { return other >> 8 == high; }) > 1;
        // With tags 0x1234, 0x1256 and 0x4378, the first two share 0x12 and give one entry {0x12,
        // high}, while the third stands alone and gives {0x78, low}: two searches for three tags.
        const SecretTagByte byte{shared ? high : static_cast<std::uint8_t>(tag), shared};
        if (std::find(bytes.begin(), bytes.end(), byte) == bytes.end())
            bytes.push_back(byte);
    }
    return bytes;
}

// False when the bytes hold no field mark followed by a secret tag. Every field starts so,
// so only bytes that pass need reading field by field; a pass may still be a value's bytes.
// A byte of each secret tag is searched for (memchr), since field marks are everywhere.
bool MayHoldSecretTag(const std::uint8_t* data, std::size_t size)
{
    // Built once, on the first call, and only read afterwards. The I/O thread (logging) and the
    // work-pool thread (plug-ins) both come here, and the language makes the initialisation of a
    // local static safe between them.
    static const std::vector<SecretTagByte> kSearched = SecretTagBytes();
    // A mark and a two-byte tag take three bytes. The check also keeps the start positions below,
    // up to data + 2, inside the buffer.
    if (size < 3)
        return false;
    const std::uint8_t* end = data + size;
    for (const SecretTagByte& byte : kSearched) {
        // The tag's two bytes follow a field mark: a found high byte needs two bytes before
        // it, a found low byte one before it and one after it.
        const std::uint8_t* at = data + (byte.high ? 2 : 1);
        // One past the last place where the byte may stand. For three bytes (mark, low, high) the
        // low-byte search looks at index 1 only and the high-byte search at index 2 only, so the
        // reads of tag[-1] and tag[1] below stay within the buffer.
        const std::uint8_t* last = byte.high ? end : end - 1;
        while (at < last) {
            at = static_cast<const std::uint8_t*>(std::memchr(at, byte.value, static_cast<std::size_t>(last - at)));
            if (at == nullptr)
                break;
            // Points at the tag's low byte in either case: tags are stored low byte first, so a
            // found high byte lies one behind it.
            const std::uint8_t* tag = byte.high ? at - 1 : at;
            if (tag[-1] == VRK::Base::kTagMark && MayBeSecretTag(static_cast<std::uint16_t>(tag[0] | (tag[1] << 8))))
                return true;
            // Goes on just one byte further, because a false hit may be directly followed by the
            // byte of a real tag.
            ++at;
        }
    }
    return false;
}

void LogLine(int level, const std::string& text)
{
    CVRKLog::Instance().WriteEntry(level, false, text.c_str(), text.size());
}

void LogMissing(MessageCode code) { LogLine(kMissingCodeLevel, "Missing MessageCode: " + std::to_string(code)); }

// Reads the whole message without using it.
void ReadToEnd(CTagValueReader& reader)
{
    // Leaves the read position at the end, so a caller that still needs the fields has to save the
    // position first.
    while (reader.NextTag()) {
    }
}

// The value of the first field of the tag, as text; false when the message has none.
bool FindText(CTagValueReader& reader, std::uint16_t tag, std::string& text)
{
    // Reads forward from the current position and stops behind the field it found. The result is
    // also false when the field is there but GetStdString cannot read it.
    while (reader.NextTag())
        if (reader.GetTag() == tag)
            return reader.GetStdString(text);
    return false;
}

// Posts two heap texts that the handler of the message frees.
bool PostTexts(VRK::Platform::IMessageTarget* target, std::uint32_t message, const std::string& first,
               const std::string& second)
{
    // Checked before the texts are allocated: without a target nobody would take them over and
    // free them.
    if (target == nullptr)
        return false;
    return PostOwned(target, message, reinterpret_cast<VRK::Platform::WPARAM>(new std::string(first)),
                     reinterpret_cast<VRK::Platform::LPARAM>(new std::string(second)));
}

}  // namespace

// ============================== secrets =========================================================

bool HasSecretFields(CTagValueReader& reader, std::uint16_t start)
{
    // Two stages: a cheap byte search that rejects most messages without secrets, then a walk
    // through the fields, because the search can also hit bytes inside a value. The first test
    // also refuses an empty body, and it keeps the length passed on from going below zero.
    if (reader.GetData() == nullptr || start >= reader.GetEnd() ||
        !MayHoldSecretTag(reader.GetData() + start, reader.GetEnd() - start))
        return false;
    // The position is restored at the end. The received hook must leave the reader as it found it,
    // and OfferToPlugins passes the same reader on.
    const std::uint16_t saved = reader.GetPosition();
    reader.SetPosition(start);
    bool found = false;
    while (!found && reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        if (!MayBeSecretTag(tag))
            continue;
        // Only a text that would be masked counts (an empty password is no secret).
        const std::uint8_t* data = reader.GetData();
        const std::size_t at = reader.GetPosition(), end = reader.GetEnd();
        // The two length bytes themselves must fit; a field cut off before them has no value to
        // mask, and nothing follows it.
        if (at + 2 > end)
            break;
        const std::size_t claimed = static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
        // The claimed length is cut to what the message holds. With at = 100, a claimed length of
        // 50 and end = 120, the value starts at 102 and min(152, 120) - 102 leaves 18 bytes to
        // test.
        found = IsSecretValue(tag, data + at + 2, std::min(at + 2 + claimed, end) - (at + 2));
    }
    reader.SetPosition(saved);
    return found;
}

// Puts a new header in front of the reader's body, as if the message had come uncompressed, and
// lets MaskSecretFields write the masked result into packet. The reader's own bytes stay as they
// are, since the row's handler still needs the real values. On false the caller must not use
// packet.
bool BuildMaskedPacket(const CTagValueReader& reader, std::vector<std::uint8_t>& packet)
{
    using namespace VRK::Base;
    // An inflated body starts at 0 of the reader's bytes, any other behind the header.
    const std::uint16_t bodyStart = reader.GetMode() == kTagValueModeCompressed ? 0 : kTagValueHeaderLength;
    // Without this, an end before the body's start would wrap round in the 16-bit length below.
    if (reader.GetData() == nullptr || reader.GetEnd() < bodyStart)
        return false;
    // The length field counts the body without the header. An inflated body ending at 40 and an
    // uncompressed message ending 40 bytes behind its header both give 40.
    const std::uint16_t bodyLength = static_cast<std::uint16_t>(reader.GetEnd() - bodyStart);
    std::vector<std::uint8_t> plain(kTagValueHeaderLength);
    // The mode is always plain here: a compressed body has already been inflated in the reader,
    // and a copy that still claimed compression would be inflated a second time. The values are
    // named variables because memcpy needs their addresses.
    const std::uint16_t headerMode = Tag::HeaderMode, headerLength = Tag::HeaderLength, mode = kTagValueModePlain;
    // The header is two fields in a row, mode and body length, each made of a mark, a two-byte tag
    // and a two-byte value; that is why the second mark stands at 5.
    plain[0] = kTagMark;
    std::memcpy(&plain[1], &headerMode, 2);
    std::memcpy(&plain[kTagValueModeOffset], &mode, 2);
    plain[5] = kTagMark;
    std::memcpy(&plain[6], &headerLength, 2);
    std::memcpy(&plain[kTagValueLengthOffset], &bodyLength, 2);
    plain.insert(plain.end(), reader.GetData() + bodyStart, reader.GetData() + reader.GetEnd());
    return MaskSecretFields(plain.data(), plain.size(), packet);
}

// ============================== the dispatch ====================================================

CAccessDispatch::CAccessDispatch(Services services) : m_services(std::move(services)) { m_index.fill(kNoRow); }

// m_index maps a code straight to its place in m_rows, with kNoRow for codes that have none. A
// second registration overwrites the row in place, so the code keeps one row and the last handler
// wins.
void CAccessDispatch::Register(MessageCode code, std::string_view name, DispatchHandler handler)
{
    if (m_index[code] != kNoRow) {
        m_rows[m_index[code]] = Row{code, std::string(name), std::move(handler)};
        return;
    }
    m_index[code] = static_cast<std::uint16_t>(m_rows.size());
    m_rows.push_back(Row{code, std::string(name), std::move(handler)});
}

// For handlers that need neither the code nor the plug-in flag; the wrapper drops the
// DispatchCall, so both kinds are stored in the same row type.
void CAccessDispatch::Register(MessageCode code, std::string_view name, std::function<void(CTagValueReader&)> handler)
{
    Register(code, name,
             [handler = std::move(handler)](CTagValueReader& reader, const DispatchCall&) { handler(reader); });
}

void CAccessDispatch::RegisterIgnored(std::initializer_list<MessageCode> codes)
{
    // An ignored code still gets a row, which keeps it from being reported as unmatched. Being an
    // ordinary registration, it also replaces a handler registered earlier for the same code.
    for (const MessageCode code : codes)
        Register(code, "read, no effect", ReadToEnd);
}

std::string CAccessDispatch::RowName(MessageCode code) const
{
    return m_index[code] == kNoRow ? std::string() : m_rows[m_index[code]].name;
}

std::vector<MessageCode> CAccessDispatch::Codes() const
{
    // Sorted on a copy, because m_rows stays in registration order and m_index depends on that
    // order.
    std::vector<MessageCode> codes;
    codes.reserve(m_rows.size());
    for (const Row& row : m_rows)
        codes.push_back(row.code);
    std::sort(codes.begin(), codes.end());
    return codes;
}

void CAccessDispatch::OnMessage(CTagValueReader& reader)
{
    DispatchCall call;
    call.code = reader.GetCode();
    call.start = reader.GetPosition();
    // A message without a body starts at its end; there is nothing to read again then, and the
    // position is left alone.
    const bool startInside = call.start < reader.GetEnd();
    const auto rewind = [&] {
        if (startInside)
            reader.SetPosition(call.start);
    };

    // A live trade goes to its service before the plug-ins see it. This does not replace the row:
    // the message takes the rest of the way like any other.
    if (call.code == MSG_LIVE_TRADE && m_services.LiveTrade) {
        m_services.LiveTrade(reader);
        rewind();
    }

    if (m_services.Traffic != nullptr)
        m_services.Traffic->AddTcpBytes(reader.GetEnd());

    // Secret values are masked in every copy that leaves the session.
    call.takenByPlugin = OfferToPlugins(reader, call.start);

    // A plug-in may have read the original reader when there was nothing to mask, so the row's
    // handler is given the message from its start again.
    rewind();
    const std::uint16_t at = m_index[call.code];
    if (at == kNoRow) {
        ReportUnmatched(reader, call);
        return;
    }
    // A reference into m_rows, in use while the handler runs. A handler must therefore not
    // register rows itself: a push_back can move the vector, and a replacement would destroy the
    // function being executed.
    const Row& row = m_rows[at];
    // An exception ends this one message only. It is logged with code and row name and goes no
    // further, so the calling thread carries on with the next message; what the handler had
    // already changed stays changed.
    try {
        row.handler(reader, call);
    } catch (const std::exception& e) {
        const std::string text =
            "Handler of code " + std::to_string(call.code) + " (" + row.name + ") threw: " + e.what();
        AccessLog(text.c_str(), 0, "VRK::Net::CAccessDispatch::OnMessage", __LINE__);
    } catch (...) {
        const std::string text = "Handler of code " + std::to_string(call.code) + " (" + row.name + ") threw.";
        AccessLog(text.c_str(), 0, "VRK::Net::CAccessDispatch::OnMessage", __LINE__);
    }
}

// Runs on the I/O thread through the received hook, before the message is handled. It takes what
// it needs from the reader without moving the position.
void LogReceivedMessage(CTagValueReader& reader, const BinaryLogWriteFn& write)
{
    const MessageCode code = reader.GetCode();
    // The limit is exclusive: a message whose end equals kBinaryLogMaxMessage is already left out.
    // The two codes are tested first, so that master records of a download cost no search for
    // secrets.
    if (code == MSG_MASTER_RECORD || code == MSG_UNLOGGED_NOTICE || reader.GetEnd() >= kBinaryLogMaxMessage)
        return;
    // Both branches below write through the same sink: the given function when there is one, else
    // the process's own binary log.
    const auto put = [&](const std::uint8_t* data, std::size_t size) {
        if (write)
            write(kBinaryLogReceived, data, size);
        else
            WriteAccessBinaryLog(kBinaryLogReceived, data, size);
    };
    // Most of the cost is avoided here: a message without secrets is written straight from the
    // reader's bytes, and only one with secrets is copied and masked.
    if (!HasSecretFields(reader, reader.GetPosition())) {
        put(reader.GetData(), reader.GetEnd());
        return;
    }
    // If the masked copy cannot be built, the message is missing from the log; there is no way
    // back to the unmasked bytes.
    std::vector<std::uint8_t> masked;
    if (BuildMaskedPacket(reader, masked))
        put(masked.data(), masked.size());
}

// Returns whether a plug-in took the message. A message without secrets is passed on as it is, one
// with secrets only as a masked copy. If that copy cannot be built or framed, the plug-ins do not
// get the message and the result is false, as if none had wanted it.
bool CAccessDispatch::OfferToPlugins(CTagValueReader& reader, std::uint16_t start)
{
    IServerMessagePlugins* plugins = m_services.Plugins;
    if (plugins == nullptr)
        return false;
    if (!HasSecretFields(reader, start))
        return plugins->DispatchServerMessage(reader, start);
    std::vector<std::uint8_t> masked;
    if (!BuildMaskedPacket(reader, masked))
        return false;
    // The copy reads from the local buffer, so it is valid only until this call returns.
    CTagValueReader copy(masked.data(), masked.size());
    if (!copy.Frame())
        return false;
    // The start must be the copy's own: an inflated body begins at 0 in the original but behind
    // the rebuilt header in the copy.
    return plugins->DispatchServerMessage(copy, copy.GetPosition());
}

void CAccessDispatch::ReportUnmatched(CTagValueReader& reader, const DispatchCall& call)
{
    // The sequence is told even when a plug-in took the message, with the flag to tell the cases
    // apart. Without a sequence, only a message that nobody took is worth a line in the text log.
    if (m_services.Sequence != nullptr)
        m_services.Sequence->ReportMissingMessageCode(call.code, reader, call.takenByPlugin);
    else if (!call.takenByPlugin)
        LogMissing(call.code);
}

void AttachDispatch(CaClient& client, CAccessDispatch& dispatch)
{
    // This hook holds a reference, so the dispatch must outlive its use by the client; take the
    // hook away before the dispatch is destroyed. Rows should be registered before this call,
    // since messages can arrive from here on.
    client.SetMessageHook([&dispatch](CTagValueReader& reader) { dispatch.OnMessage(reader); });
    // Logged as each arrives, beside the thread that handles them; by value, so that the
    // line's thread never reaches into a dispatch that has gone.
    client.SetReceivedHook([write = dispatch.GetServices().BinaryLog](CTagValueReader& reader) {
        LogReceivedMessage(reader, write);
    });
}

// ============================== session link ====================================================

bool CaClientSessionLink::Send(VRK::Base::CTagValueMessage& message) { return m_client.Send(message); }

// The function is copied under the lock and called without it, so a slow send does not hold up
// SetSelectedServerSend, and a send that sets a new function does not lock itself out. With none
// set, the message goes to the access server.
bool CaClientSessionLink::SendToSelectedServer(VRK::Base::CTagValueMessage& message)
{
    std::function<bool(VRK::Base::CTagValueMessage&)> send;
    {
        std::lock_guard guard(m_lock);
        send = m_sendToSelected;
    }
    return send ? send(message) : m_client.Send(message);
}

void CaClientSessionLink::SetReportDisconnect(bool on) { m_client.SetReportDisconnect(on); }

void CaClientSessionLink::SetClientConnected(bool on) { m_client.AccessStatus().SetConnected(on); }

// The contact text is kept in the client's download sequence, not in the link, so both see the
// same value.
std::string CaClientSessionLink::ForgotPasswordContact() const { return m_client.Sequence().PendingPreLoginText(); }

void CaClientSessionLink::SetForgotPasswordContact(std::string contact)
{
    m_client.Sequence().SetPendingPreLoginText(std::move(contact));
}

// An empty function undoes the selection: later sends go through the access client again. A send
// already under way still finishes with the function it copied.
void CaClientSessionLink::SetSelectedServerSend(std::function<bool(VRK::Base::CTagValueMessage&)> send)
{
    std::lock_guard guard(m_lock);
    m_sendToSelected = std::move(send);
}

// ============================== rows ============================================================

namespace {

// The notices the dispatch itself turns into window messages.
void RegisterNoticeRows(CAccessDispatch& dispatch, const DispatchContext& ctx)
{
    // The rows capture these pointers by value and not the context, which may be gone when a
    // message arrives. The objects behind them must live as long as the rows can run.
    SessionHub* net = ctx.Net;
    VRK::Platform::IMessageTarget* owner = ctx.Owner;
    VRK::Platform::IMessageTarget* mainFrame = ctx.MainFrame;

    dispatch.Register(MSG_SPIN_ERROR, "spin error", [owner](CTagValueReader& reader) {
        std::string text, name, id;
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case Tag::MessageText:
                ReadText(reader, text);
                break;
            case Tag::SpinName:
                ReadText(reader, name, kSpinNameChars);
                break;
            case Tag::SpinID:
                ReadText(reader, id, kShortTextChars);
                break;
            default:
                break;
            }
        }
        // The notice needs both parts; a message with only a name or only a text is dropped.
        if (!name.empty() && !text.empty())
            PostSessionNotification(owner, "Spin Error", "Spin: " + name + "\n" + text);
    });

    dispatch.Register(MSG_RESTART_REQUEST, "restart request", [mainFrame](CTagValueReader& reader) {
        std::string text;
        // FindText sets no limit, so the text is cut here: 600 characters become 512. A text of
        // exactly 512 is left as it is.
        if (FindText(reader, Tag::RejectText, text) && text.size() > kNoticeTextChars)
            text.resize(kNoticeTextChars);
        if (!text.empty())
            PostTexts(mainFrame, WM_RESTART_PROMPT, "TerminalRestart", text);
    });

    dispatch.Register(MSG_ORDER_ERROR, "order error", [owner](CTagValueReader& reader) {
        std::int16_t code = 0;
        std::string user, client, text;
        while (reader.NextTag()) {
            switch (reader.GetTag()) {
            case Tag::RejectCode:
                ReadValue(reader, code);
                break;
            case Tag::UserID:
                ReadText(reader, user, kShortTextChars);
                break;
            case Tag::ClientID:
                ReadText(reader, client, kShortTextChars);
                break;
            case Tag::RejectText:
                ReadText(reader, text, kNoticeTextChars);
                break;
            default:
                break;
            }
        }
        // The reject code alone decides: with 0, or without the field, no notice appears even if a
        // text came along.
        if (code != 0)
            PostSessionNotification(owner, "Order Error", text);
    });

    // One message can carry several groups, and each non-empty text becomes a notice of its own
    // when its GroupEnd arrives.
    dispatch.Register(MSG_STATUS_TEXTS, "status texts", [mainFrame](CTagValueReader& reader) {
        std::string text;
        while (reader.NextTag()) {
            if (reader.GetTag() == Tag::RejectText) {
                ReadText(reader, text, kNoticeTextChars);
            } else if (reader.GetTag() == Tag::GroupEnd) {
                if (!text.empty())
                    PostSessionNotification(mainFrame, "Access Server Status", text);
                // Keeps a group without a text from repeating the one before. The fields text A,
                // end, end, text B, end give two notices, A and B; a text with no GroupEnd behind
                // it is not shown.
                text.clear();
            }
        }
    });

    dispatch.Register(MSG_RMS_NOTICE, "risk notice", [mainFrame](CTagValueReader& reader) {
        std::int32_t action = 0;
        while (reader.NextTag())
            if (reader.GetTag() == Tag::RmsAction)
                ReadValue(reader, action);
        // If the field occurs more than once, the last value read counts. The window message is
        // posted, so this thread does not wait for the main frame.
        if (action == kRmsSquareUp && mainFrame != nullptr)
            mainFrame->PostMessage(WM_RMS_SQUARE_UP, 0, 0);
    });

    dispatch.Register(MSG_NETPOSITION_RECALC, "net position recalculation", [mainFrame](CTagValueReader& reader) {
        ReadToEnd(reader);
        // Sent, not posted: this thread waits until the main frame has handled it, and later
        // messages wait as well. No lock that the UI thread may need can be held here.
        if (mainFrame != nullptr)
            mainFrame->SendMessage(WM_NETPOSITION_RECALC, 0, 0);
    });

    // Without a session hub there is no row, and this message is then reported as unmatched.
    if (net != nullptr) {
        dispatch.Register(MSG_USE_BALANCE_END, "use balance end", [net, mainFrame](CTagValueReader& reader) {
            ReadToEnd(reader);
            // A balance end for which TakeUseBalanceRequested returns false is read and has no
            // further effect, so the window refreshes only on request.
            if (net->TakeUseBalanceRequested() && mainFrame != nullptr)
                mainFrame->SendMessage(WM_USE_BALANCE_REFRESH, 0, 0);
        });
    }

    // The code gets a row in either case; without a parser the message is ignored instead of being
    // reported as unmatched.
    if (ctx.ParseExchangeMessage)
        dispatch.Register(MSG_EXCHANGE_MESSAGE, "exchange message", ctx.ParseExchangeMessage);
    else
        dispatch.RegisterIgnored({MSG_EXCHANGE_MESSAGE});
}

// The rows that move the download sequence besides its own handlers.
void RegisterSequenceStepRows(CAccessDispatch& dispatch, const DispatchContext& ctx)
{
    IDownloadSequence* sequence = ctx.Sequence;
    SessionHub* net = ctx.Net;
    if (sequence == nullptr)
        return;

    dispatch.Register(MSG_NOT_IMPLEMENTED, "request not implemented",
                      [sequence, mainFrame = ctx.MainFrame](CTagValueReader& reader, const DispatchCall& call) {
                          // The second message code names the request the server does not know.
                          std::uint16_t request = 0;
                          while (reader.NextTag()) {
                              // Stops at the first message code found from the current position
                              // on; 0 remains when there is none, and the test for 0 below then
                              // ends the handling.
                              if (reader.GetTag() == Tag::MessageCode) {
                                  ReadValue(reader, request);
                                  break;
                              }
                          }
                          // The master update has its own way on in the sequence and does not
                          // depend on the cursor, so it is settled before the cursor is looked at.
                          if (request == MSG_MASTER_UPDATE_REQUEST) {
                              sequence->OnMasterNotImplemented();
                              return;
                          }
                          if (request == 0)
                              return;
                          MessageSequenceEntry entry;
                          // Only a refusal of the request at which the cursor stands counts. A
                          // late one for another request would otherwise be charged to the wrong
                          // step.
                          if (!sequence->CursorEntry(entry) || entry.RequestCode != request)
                              return;
                          const std::string name(entry.RequestName.View());
                          CVRKLog::Print("NotImpl Msg: #C", 0, name.c_str());
                          // The program's own optional requests: a server without them is no
                          // news for the user, and the toast would stay until closed.
                          if (request != MSG_DLL_LIST_REQUEST)
                              PostSessionNotification(mainFrame, "NotImpl Msg",
                                                      "NotImpl Msg: \n" + name + "\nPlease contact admin");
                          // Reported under the response code of the cursor's entry, not under the
                          // code of this message: the sequence knows its step by the answer it
                          // expected.
                          sequence->ReportMissingMessageCode(entry.ResponseCode, reader, call.takenByPlugin);
                      });

    if (net != nullptr) {
        dispatch.Register(MSG_TRADE_HISTORY_RESPONSE, "trade history end",
                          [sequence, net](CTagValueReader& reader, const DispatchCall&) {
                              // When a wait was pending, this message ends it and the next request
                              // goes out. Otherwise the sequence gets it as an unmatched message,
                              // marked as taken whatever the plug-ins said.
                              if (net->TakeTradeHistoryWait())
                                  sequence->SendNextSequenceRequest();
                              else
                                  sequence->ReportMissingMessageCode(MSG_TRADE_HISTORY_RESPONSE, reader, true);
                          });
    }

    dispatch.Register(MSG_ERROR_REPORT_RESPONSE, "error report end",
                      [sequence, mainFrame = ctx.MainFrame](CTagValueReader& reader, const DispatchCall& call) {
                          // The waiting page closes on an empty record.
                          if (mainFrame != nullptr)
                              mainFrame->PostMessage(WM_ERROR_REPORT_RECORD, 0, 0);
                          // This row handles the page only; the sequence still has to hear of the
                          // answer, so it is reported there too.
                          sequence->ReportMissingMessageCode(call.code, reader, call.takenByPlugin);
                      });

    if (ctx.Handlers != nullptr && ctx.Tables != nullptr) {
        dispatch.Register(MSG_OTP_NEW_PASSWORD_RESPONSE, "password reset reply",
                          [sequence, handlers = ctx.Handlers, tables = ctx.Tables](CTagValueReader& reader,
                                                                                   const DispatchCall& call) {
                              // Saved because the handler reads the fields, and
                              // ReportMissingMessageCode gets the same reader afterwards.
                              const std::uint16_t start = reader.GetPosition();
                              handlers->OnPasswordResetReply(reader);
                              // Read only after the handler has run, since the reply decides the
                              // outcome. On success the pending contact text is cleared and the
                              // awaited response removed.
                              if (tables->PasswordResetDone) {
                                  sequence->ClearPendingPreLoginText();
                                  reader.SetPosition(start);
                                  sequence->ReportMissingMessageCode(call.code, reader, call.takenByPlugin);
                                  sequence->RemoveAwaitedResponse(MSG_OTP_NEW_PASSWORD_REQUEST);
                              } else {
                                  // On failure the cursor goes back one step so that the request
                                  // can be made again; the contact text is kept for that.
                                  sequence->StepCursorBack();
                              }
                          });
    }
}

// The exchange text of a record message; the read position goes back to where it was.
std::string ExchangeOf(CTagValueReader& reader)
{
    // The stores read the whole record themselves after this look ahead, so the position must be
    // where it was. A message without the field gives an empty text.
    const std::uint16_t start = reader.GetPosition();
    std::string exchange;
    FindText(reader, Tag::Exchange, exchange);
    reader.SetPosition(start);
    return exchange;
}

// ExchangeOf without the copy: a view of the text in the reader's bytes, read as
// GetStdString reads it (up to its first NUL), valid while those bytes are.
std::string_view ExchangeViewOf(CTagValueReader& reader)
{
    const std::uint16_t start = reader.GetPosition();
    std::string_view exchange;
    while (reader.NextTag()) {
        if (reader.GetTag() != Tag::Exchange)
            continue;
        const std::size_t at = reader.GetPosition(), end = reader.GetEnd();
        if (at + 2 > end)
            break;
        const std::uint8_t* data = reader.GetData();
        const std::size_t length = static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
        // A length that reaches beyond the message gives an empty view instead of a cut-off name,
        // which could match the wrong segment.
        if (at + 2 + length > end)
            break;
        const char* value = reinterpret_cast<const char*>(data + at + 2);
        // The field may be padded: five bytes "ABC", NUL, NUL give a view of three characters.
        // strnlen stops at the field's length when there is no NUL.
        exchange = std::string_view(value, strnlen(value, length));
        break;
    }
    reader.SetPosition(start);
    return exchange;
}

// Record messages of the reference-data stores.
void RegisterStoreRows(CAccessDispatch& dispatch, const DispatchContext& ctx)
{
    using namespace VRK::KORV;
    if (ctx.SymbolInfo != nullptr) {
        dispatch.Register(MSG_SYMBOL_INFO_RECORD, "symbol information record",
                          [stores = ctx.SymbolInfo](CTagValueReader& reader) {
                              CVRKSymbol* store = stores->Find(ExchangeOf(reader));
                              if (store == nullptr)
                                  return;
                              int outcome = 0;
                              const SymbolInfoRecord* record = store->ApplyRecord(reader, outcome);
                              // The deleted flag is known only once the record has been applied,
                              // so the removal comes second. An outcome of 0 leaves the index
                              // alone.
                              if (record != nullptr && outcome != 0 && record->deleted != 0)
                                  store->RemoveFromIndex(record);
                          });
    }
    if (ctx.Volatility != nullptr) {
        dispatch.Register(MSG_OPT_VOLATILITY_RECORD, "option volatility record",
                          [stores = ctx.Volatility](CTagValueReader& reader) {
                              CVRKOptionVolatility* store = stores->Find(ExchangeOf(reader));
                              // Unlike the symbol information store, this one must also be open
                              // before a record is applied; otherwise the record is dropped.
                              if (store == nullptr || !store->IsOpen())
                                  return;
                              int outcome = 0;
                              const OptVolatilityRecord* record = store->ApplyRecord(reader, outcome);
                              if (record != nullptr && outcome != 0 && record->deleted != 0)
                                  store->RemoveFromIndex(record);
                          });
    }
    if (ctx.Masters != nullptr) {
        // The segment of the last record and its master: a download's records are all of one
        // segment, and a segment's master, once made, stays the map's for the whole run.
        struct LastMaster {
            // An owned copy: the view it is compared with points into the message and ends with
            // it.
            std::string exchange;
            CVRKMaster* store = nullptr;
        };
        // The lambda is copied into two rows below. The shared pointer gives both the same
        // remembered segment and lets the lambda change it although its call operator is const. No
        // lock is needed as long as rows run on one thread at a time.
        const auto apply = [masters = ctx.Masters, last = std::make_shared<LastMaster>()](CTagValueReader& reader,
                                                                                          const DispatchCall& call) {
            const std::string_view exchange = ExchangeViewOf(reader);
            // A segment that had no master is looked up again with every record, so one made in
            // the meantime is found.
            if (last->store == nullptr || exchange != last->exchange) {
                last->store = masters->Find(exchange);
                last->exchange.assign(exchange);
            }
            CVRKMaster* store = last->store;
            if (store == nullptr || !store->IsOpen())
                return;
            const MasterRecord* record = nullptr;
            std::int32_t outcome = kMasterUnchanged;
            if (call.code == MSG_MASTER_RECORD) {
                // While the master file loads, its records would race the load's merge;
                // the download asks for them again once the load is done.
                if (store->IsLoading())
                    return;
                record = store->ApplyServerRecord(reader, outcome);
            } else {
                // ApplyUpdate reports no outcome, so a returned record counts as changed. Updates
                // are also applied while the file loads; only download records are held back.
                record = store->ApplyUpdate(reader);
                outcome = kMasterChanged;
            }
            if (record != nullptr && outcome != kMasterUnchanged && record->Deleted != 0)
                store->RemoveFromIndex(record);
        };
        dispatch.Register(MSG_MASTER_RECORD, "security master record", apply);
        dispatch.Register(MSG_MASTER_UPDATE_RECORD, "security master update", apply);
    }
    if (ctx.BhavCopies != nullptr) {
        dispatch.Register(MSG_CLOSING_PRICE_RECORD, "closing price record",
                          [stores = ctx.BhavCopies](CTagValueReader& reader) {
                              const std::uint16_t start = reader.GetPosition();
                              // Stays -1 when the message has no record number, so that such a
                              // message does not restart the day.
                              std::int32_t recordNumber = -1;
                              std::int64_t day = 0;
                              std::string exchange;
                              bool haveDay = false;
                              // Looks ahead only as far as the first readable date. The exchange
                              // and the record number are therefore expected before it; behind it
                              // they would be missed.
                              while (!haveDay && reader.NextTag()) {
                                  switch (reader.GetTag()) {
                                  case Tag::MasterRecordNumber:
                                      ReadValue(reader, recordNumber);
                                      break;
                                  case Tag::Exchange:
                                      ReadText(reader, exchange);
                                      break;
                                  case Tag::DateTime:
                                      haveDay = ReadValue(reader, day);
                                      break;
                                  default:
                                      break;
                                  }
                              }
                              // ApplyRecord below must see the record from its first field, not
                              // from behind the date.
                              reader.SetPosition(start);
                              CVRKBhavCopy* store = stores->FindStore(exchange, day);
                              if (store == nullptr)
                                  return;
                              // The server starts the day again with its header record.
                              if (recordNumber == 0)
                                  store->RestartDay();
                              int outcome = 0;
                              // Comes after the restart, so the header record itself goes into the
                              // newly started day.
                              store->ApplyRecord(reader, outcome);
                          });
    }
    // One store serves all exchanges here, so no look-up by exchange comes before decoding.
    if (ctx.Underlyings != nullptr) {
        dispatch.Register(MSG_UNDERLYING_RECORD, "underlying record",
                          [store = ctx.Underlyings](CTagValueReader& reader) {
                              int outcome = 0;
                              store->DecodeUnderlying(reader, outcome);
                          });
    }
}

}  // namespace

void RegisterInlineRows(CAccessDispatch& dispatch, const DispatchContext& context)
{
    dispatch.RegisterIgnored(
        {MSG_HEARTBEAT, 14, MSG_UNLOGGED_NOTICE, 159, 161, 163, 165, 167, 169, 172, 212, 257, 8121, 9212, 60134});
    // Fields read by their handlers and used nowhere.
    dispatch.RegisterIgnored({222, 60009, 60010});
    // These calls follow the ignored codes on purpose of order: should a code stand in both
    // places, the row with an effect replaces the ignoring one.
    RegisterNoticeRows(dispatch, context);
    RegisterSequenceStepRows(dispatch, context);
    RegisterStoreRows(dispatch, context);
}

void RegisterSessionHandlerRows(CAccessDispatch& dispatch, const DispatchContext& context)
{
    CSessionHandlers* handlers = context.Handlers;
    if (handlers == nullptr)
        return;
    // Every code the handlers know, through their own table; the log-out and password-reset
    // replies have rows of their own that do more.
    for (const MessageCode code : CSessionHandlers::HandledCodes()) {
        // Register overwrites, so without this skip the general row could displace the fuller
        // password-reset row, depending on which registration function runs last.
        if (code == MSG_LOGOUT_REPLY || code == MSG_OTP_NEW_PASSWORD_RESPONSE)
            continue;
        dispatch.Register(code, "session handler",
                          [handlers, code](CTagValueReader& reader) { handlers->Dispatch(code, reader); });
    }
    dispatch.Register(MSG_LOGOUT_REPLY, "log-out reply",
                      [handlers, link = context.Link, net = context.Net](CTagValueReader& reader) {
                          // The handler deals with the reply first; then both received flags are
                          // cleared, so that neither still counts from the ended log-in.
                          handlers->OnLogoutReply(reader);
                          if (link != nullptr)
                              link->SetAccessPropertyReceived(false);
                          if (net != nullptr)
                              net->SetErrorReportReceived(false);
                      });
}

void RegisterSequenceRows(CAccessDispatch& dispatch, IDownloadSequence& sequence)
{
    // The rows keep this pointer, so the sequence must live as long as the dispatch can deliver
    // messages.
    IDownloadSequence* s = &sequence;
    dispatch.Register(MSG_CONNECT_STATUS, "download start", [s](CTagValueReader& r) { s->OnConnectStatus(r); });
    // The three codes share one handler, which gets the code as an argument to tell the steps
    // apart.
    for (const MessageCode code : {MSG_MASTER_RESPONSE, MSG_MASTER_STEP, MSG_MASTER_UPDATE_STEP})
        dispatch.Register(code, "master download step",
                          [s, code](CTagValueReader& r) { s->OnMasterDownloadStep(code, r); });
    dispatch.Register(MSG_SYMBOL_INFO_MASTER_RESPONSE, "symbol information step",
                      [s](CTagValueReader& r) { s->OnSymbolInfoDownloadStep(r); });
    dispatch.Register(MSG_OPTION_VOLATILITY_RESPONSE, "option volatility step",
                      [s](CTagValueReader& r) { s->OnOptVolatilityDownloadStep(r); });
    dispatch.Register(MSG_MASTER_TIME, "master time", [s](CTagValueReader& r) { s->OnMasterTime(r); });
    dispatch.Register(MSG_SYMBOL_INFO_TIME, "symbol information time",
                      [s](CTagValueReader& r) { s->OnSymbolInfoTime(r); });
    dispatch.Register(MSG_VOLATILITY_TIME, "option volatility time",
                      [s](CTagValueReader& r) { s->OnVolatilityTime(r); });
    dispatch.Register(MSG_HOLIDAY_RECORD, "holiday", [s](CTagValueReader& r) { s->OnHoliday(r); });
    dispatch.Register(MSG_PLUGIN_FILE, "plug-in file", [s](CTagValueReader& r) { s->OnPluginFile(r); });
}

}  // namespace VRK::Net
