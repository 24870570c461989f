// The snapshot round trip against the loopback broadcast server: the hub's 5157 goes out
// on a TCP session, the server answers 5158 with its current record of the contract, and
// the answer goes back into the hub; a contract the server does not know gets no answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/wire/tag_value.h"
#include "quotix/shell/watch_data_hub.h"
#include "tools/broadcast_server.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

int g_session = -1;

// The host's SendToDataFeed as the program runs it: the message finished and sent on the
// market-data session.
std::uint8_t SendOnSession(KorvuMessage* message)
{
    if (message == nullptr || message->length < Base::kTagValueHeaderLength)
        return 0;
    const auto body = static_cast<std::uint16_t>(message->length - Base::kTagValueHeaderLength);
    std::memcpy(message->bytes + Base::kTagValueLengthOffset, &body, sizeof body);
    return ::send(g_session, message->bytes, message->length, MSG_NOSIGNAL) == static_cast<ssize_t>(message->length)
               ? 1
               : 0;
}

// One framed message from the session, or none within the wait.
std::vector<std::uint8_t> ReadMessage(int milliseconds)
{
    std::vector<std::uint8_t> bytes;
    for (;;) {
        Base::CTagValueReader reader(bytes.data(), bytes.size());
        std::uint16_t needed = 0, consumed = 0;
        if (!bytes.empty() && reader.Frame(needed, consumed)) {
            bytes.resize(consumed);
            return bytes;
        }
        pollfd wait{g_session, POLLIN, 0};
        if (::poll(&wait, 1, milliseconds) <= 0)
            return {};
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(g_session, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {};
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

TEST(QuoteSnapshotLoopback, RequestGoesToTheServerAndItsAnswerIntoTheHub)
{
    Loopback::CBroadcastServer server;
    ASSERT_TRUE(server.Start());
    const Net::BroadCastRecord current = Loopback::MakeLoopbackQuote(2884, 7);  // NSECM|2885
    server.SetSnapshot(current);

    g_session = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    ASSERT_EQ(::connect(g_session, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    UI::CHostApiTable table;
    table.Bind([](const char* name) -> void* {
        return std::strcmp(name, "SendToDataFeed") == 0 ? reinterpret_cast<void*>(&SendOnSession) : nullptr;
    });
    CWatchDataHub hub(table);
    BroadCastRecord record;
    EXPECT_FALSE(hub.GetBroadCastRecord(ScriptKey("NSECM", "999999"), record, true));  // unknown to the server
    EXPECT_FALSE(hub.GetBroadCastRecord(ScriptKey("NSECM", "2885"), record, true));

    const std::vector<std::uint8_t> answer = ReadMessage(5000);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(hub.StoreQuoteAnswer(answer.data(), answer.size()), 1);
    ASSERT_TRUE(hub.GetBroadCastRecord(ScriptKey("NSECM", "2885"), record, false));
    EXPECT_EQ(std::memcmp(&record, &current, sizeof record), 0);
    EXPECT_FALSE(hub.GetBroadCastRecord(ScriptKey("NSECM", "999999"), record, false));
    EXPECT_TRUE(ReadMessage(100).empty());  // nothing for the unknown contract
    EXPECT_EQ(server.Count(kCodeQuoteRequest), 2u);

    ::close(g_session);
    server.Stop();
}

}  // namespace
}  // namespace VRK::Quotix
