/*
 * Exercises the broadcast client over a loopback connection to a CBroadcastServer, and without a
 * socket by putting bytes straight into its chunk FIFO. AddTestMessage derives a payload's length
 * and letter from its sequence number, and RecordingClient checks that relation on arrival, so a
 * cut or shifted message shows without keeping what was sent. The fixture starts the server first,
 * since the client's address needs its port. Tests that change the client's settings do so before
 * Connect, then send and wait for counts, because messages arrive on another thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/tests/net_test_util.h"
#include "net/transport/client_impl.h"
#include "tools/broadcast_server.h"

using namespace VRK::Net;
using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Loopback::CBroadcastServer;
using VRK::Net::Test::WaitUntil;

namespace {

constexpr std::uint16_t kTagSeq = 20001;
constexpr std::uint16_t kTagPayload = 55555;
constexpr std::uint16_t kCodeTest = 7000;

// Records the sequence numbers of the messages it is handed; throws on one of them.
class RecordingClient : public CVRKClientImpl {
public:
    // Stops the client while this class's mutex, vector and overrides still exist; by the time the
    // base destructor runs they are gone, and a thread still delivering would use them.
    ~RecordingClient() override { Stop(); }

    // Returns a copy taken under the lock, so a test can compare it while messages still arrive.
    std::vector<std::int32_t> Seqs()
    {
        std::lock_guard guard(m_mutex);
        return m_seqs;
    }
    std::size_t SeqCount()
    {
        std::lock_guard guard(m_mutex);
        return m_seqs.size();
    }
    std::atomic<int> connects{0};
    std::atomic<int> payloadErrors{0};
    // Neither atomic nor locked, so it has to be set before the client starts. The default of -1
    // matches no sequence number the tests send.
    std::int32_t throwAt = -1;

protected:
    void OnMessage(CTagValueReader& reader) override
    {
        // A message without the sequence tag keeps -1; that turns into a huge expected length
        // below and counts as a payload error.
        std::int32_t seq = -1;
        std::string payload;
        while (reader.NextTag()) {
            if (reader.GetTag() == kTagSeq) {
                reader.Get(seq);
            } else if (reader.GetTag() == kTagPayload) {
                reader.GetStdString(payload);
            }
        }
        // Sequence 37, for example, must bring 37 times the letter 'l' (37 % 26 = 11), and 100001
        // must bring 1001 letters. The length is compared first, then a search looks for any other
        // letter.
        if (payload.size() != static_cast<std::size_t>(seq % 9000) ||
            payload.find_first_not_of(static_cast<char>('a' + seq % 26)) != std::string::npos) {
            ++payloadErrors;
        }
        {
            std::lock_guard guard(m_mutex);
            m_seqs.push_back(seq);
        }
        // The throw comes after the message is recorded, so the failing message still appears in
        // Seqs() and a test can see that those behind it arrive too.
        if (seq == throwAt) {
            throw std::runtime_error("handler fault");
        }
    }
    void OnConnected() override { ++connects; }

private:
    std::mutex m_mutex;
    std::vector<std::int32_t> m_seqs;
};

// Appends one framed message to the stream, so several calls lay messages back to back as they
// would travel on the line. The payload stays under 9,000 bytes whatever the sequence number,
// which must not be negative.
void AddTestMessage(std::vector<std::uint8_t>& stream, std::int32_t seq)
{
    CTagValueMessage message(0);
    message.Add(VRK::Tag::MessageCode, kCodeTest);
    message.Add(kTagSeq, seq);
    message.AddStdString(kTagPayload,
                         std::string(static_cast<std::size_t>(seq % 9000), static_cast<char>('a' + seq % 26)));
    const std::uint8_t* data = message.GetData();
    stream.insert(stream.end(), data, data + message.GetSize());
}

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        // A short wait keeps the test that loses its connection from lasting long.
        client.SetReconnectWait(std::chrono::milliseconds(30));
        ASSERT_TRUE(client.SetAddressText(("127.0.0.1:" + std::to_string(server.Port())).c_str()));
    }
    void Connect()
    {
        ASSERT_TRUE(client.Initialize());
        client.Start();
        // Both sides are awaited, because the client may see its connection before the server has
        // counted it, and bytes sent to all in between would miss it. After a Stop this also waits
        // until the server has let go of the old connection.
        ASSERT_TRUE(WaitUntil([&] { return client.IsConnected() && server.ConnectionCount() == 1; }));
    }

    // Declared before the client, so the client is destroyed, and thereby stopped, while the
    // server still exists.
    CBroadcastServer server;
    RecordingClient client;
};

}  // namespace

TEST_F(ClientFixture, StreamCutAtRandomPointsIsFramedExactly)
{
    Connect();
    // Messages of many sizes, one batch among them, and a little garbage the framer skips;
    // well over one 64 KB receive buffer, so messages straddle buffers at random points.
    std::vector<std::uint8_t> stream;
    std::int32_t seq = 0;
    for (; seq < 300; ++seq) {
        // Steps of 37 spread the payloads from 0 to 8,991 bytes (243 * 37); past 9,000 the length
        // starts again, so 244 * 37 = 9028 carries 28. Only sequence 0 meets the condition, as 37
        // shares no factor with 9,000.
        AddTestMessage(stream, seq * 37 % 9000 == 0 ? seq : seq * 37);
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 300; ++i)
        expected.push_back(i * 37 % 9000 == 0 ? i : i * 37);
    // The garbage lies directly before the batch, so the framer has to find the batch's header
    // behind it.
    stream.insert(stream.end(), {0x01, 0x02, 0x03});
    {
        std::vector<std::uint8_t> inner;
        for (std::int32_t i = 1; i <= 3; ++i) {
            AddTestMessage(inner, 100000 + i);
            expected.push_back(100000 + i);
        }
        CTagValueMessage batch(0);
        batch.Add(VRK::Tag::MessageCode, kCodeBatch);
        // The inner messages lie back to back behind the batch's code field.
        std::vector<std::uint8_t> bytes(batch.GetData(), batch.GetData() + batch.GetSize());
        bytes.insert(bytes.end(), inner.begin(), inner.end());
        // The body length leaves out the 10 header bytes and sits at offset 8. It was written for
        // the code field alone, so it must be set anew once the inner messages are appended; three
        // payloads of about 1,000 bytes fit its 16 bits easily.
        const std::uint16_t bodyLength = static_cast<std::uint16_t>(bytes.size() - 10);
        std::memcpy(bytes.data() + 8, &bodyLength, 2);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // A message behind the batch shows that framing goes on at the right byte after the batch's
    // end.
    AddTestMessage(stream, 8999);
    expected.push_back(8999);

    // The fixed seed gives the same pieces, 1 to 20,000 bytes each, on every run. TCP may still
    // merge or split them before the client receives them.
    std::mt19937 random(7);
    std::size_t offset = 0;
    while (offset < stream.size()) {
        const std::size_t piece = std::min<std::size_t>(stream.size() - offset, random() % 20000 + 1);
        ASSERT_TRUE(server.SendBytesToAll(stream.data() + offset, piece));
        offset += piece;
    }
    // Waiting for at least the expected count lets a duplicate through to the comparison, which
    // then shows it.
    ASSERT_TRUE(WaitUntil([&] { return client.SeqCount() >= expected.size(); }));
    EXPECT_EQ(client.Seqs(), expected);
    EXPECT_EQ(client.payloadErrors.load(), 0);
}

TEST_F(ClientFixture, ThrowingHandlerLosesOnlyItsMessage)
{
    client.throwAt = 2;
    Connect();
    std::vector<std::uint8_t> stream;
    for (std::int32_t i = 1; i <= 4; ++i)
        AddTestMessage(stream, i);
    ASSERT_TRUE(server.SendBytesToAll(stream.data(), stream.size()));
    ASSERT_TRUE(WaitUntil([&] { return client.SeqCount() == 4; }));
    EXPECT_EQ(client.Seqs(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(ClientFixture, ReconnectsAfterServerDrops)
{
    Connect();
    EXPECT_EQ(client.connects.load(), 1);
    server.DropConnections();
    // The count of 2 matters: IsConnected alone could still be true for the connection being
    // dropped.
    ASSERT_TRUE(WaitUntil([&] { return client.connects.load() == 2 && client.IsConnected(); }));
    // The new session carries messages again.
    std::vector<std::uint8_t> stream;
    AddTestMessage(stream, 5);
    // Only the new connection is open: the dropped one may outlive the reconnect a while.
    ASSERT_TRUE(WaitUntil([&] { return server.AcceptedCount() == 2 && server.ConnectionCount() == 1; }));
    ASSERT_TRUE(server.SendBytesToAll(stream.data(), stream.size()));
    ASSERT_TRUE(WaitUntil([&] { return client.SeqCount() == 1; }));
}

TEST_F(ClientFixture, OneHeartBeatPerSilence)
{
    constexpr auto interval = std::chrono::milliseconds(150);
    client.SetHeartBeatInterval(interval);
    Connect();
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.size() >= 3; }, std::chrono::milliseconds(3000)));
    // The client stops first, so that it sends no more heart-beats while the list is examined.
    client.Stop();
    const auto requests = server.Requests();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].code, kCodeHeartBeat);
        if (i > 0) {
            // Never two heart-beats for one quiet interval.
            EXPECT_GE(requests[i].at - requests[i - 1].at, interval / 2) << i;
        }
    }
}

TEST_F(ClientFixture, SendWhileNotConnectedQueuesNothing)
{
    CTagValueMessage message(0);
    message.Add(VRK::Tag::MessageCode, kCodeTest);
    // The refused message must not turn up later: the server is expected to hold one request after
    // the second send.
    EXPECT_FALSE(client.Send(message));
    Connect();
    EXPECT_TRUE(client.Send(message));
    ASSERT_TRUE(server.WaitFor([](const auto& r) { return r.size() == 1; }));
    EXPECT_EQ(server.Requests()[0].code, kCodeTest);
}

TEST_F(ClientFixture, StopWakesBlockedThreadsAndStartsAgain)
{
    Connect();
    const auto before = std::chrono::steady_clock::now();
    client.Stop();  // the receive thread sits in a blocking receive
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.IsSocketValid());
    // The same object is initialized and started again; its connect counter runs on, hence 2.
    Connect();
    EXPECT_EQ(client.connects.load(), 2);
}

TEST(ClientAddressTest, HostPortTextSplitsAtFirstColon)
{
    struct Case {
        const char* text;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"127.0.0.1:9000", "127.0.0.1", "9000"},
        {"localhost:9000:extra", "localhost", "9000:extra"},
        {"127.0.0.1", "127.0.0.1", "9000:extra"},  // no colon: the previous port stays
    };
    // One client serves all cases in order, since the last one relies on the port text the second
    // left behind.
    CVRKClientImpl client;
    client.SetLogFailures(false);
    for (const Case& c : cases) {
        client.SetAddressText(c.text);
        EXPECT_EQ(client.GetHostText(), c.host) << c.text;
        EXPECT_EQ(client.GetPortText(), c.port) << c.text;
    }
    // Both parts are longer than their limits, and each is expected to be cut to its own maximum.
    client.SetAddressText((std::string(2000, 'h') + ":" + std::string(40, '1')).c_str());
    EXPECT_EQ(client.GetHostText().size(), kHostTextMax);
    EXPECT_EQ(client.GetPortText().size(), kPortTextMax);
}

namespace {

// The framer without a socket: received bytes go straight into the chunk FIFO.
class ChunkedClient : public RecordingClient {
public:
    using CVRKClientImpl::AppendReceived;
    using CVRKClientImpl::ProcessReceived;
    using CVRKClientImpl::SetChunkCapacity;
};

}  // namespace

// A message longer than two receive chunks is joined from all of them; joining only the
// next chunk left such a message, and every one behind it, waiting for good.
TEST(ClientChunkJoining, MessagesSpanningManyChunksArriveOnceInOrder)
{
    struct Case {
        std::uint32_t capacity;
        std::size_t cut;  // bytes per arrival
    };
    // The first message already takes more than 16 bytes, with 10 of header and 7 of payload, and
    // the last, with 280 of payload, spans at least 18 such chunks. A capacity of 3 splits even
    // the header over four chunks, and a cut of 65 exceeds a chunk of 64 by one byte.
    const Case cases[] = {{16, 1}, {16, 7}, {16, 4096}, {10, 3}, {64, 65}, {3, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", cut " + std::to_string(c.cut));
        std::vector<std::uint8_t> stream;
        for (std::int32_t seq = 1; seq <= 40; ++seq)
            AddTestMessage(stream, seq * 7);
        ChunkedClient client;
        client.SetChunkCapacity(c.capacity);
        // Framing runs after every arrival, so it meets incomplete messages over and over and must
        // neither lose nor repeat them. The results are read below without a wait, so
        // ProcessReceived has to deliver before it returns.
        for (std::size_t at = 0; at < stream.size(); at += c.cut) {
            client.AppendReceived(stream.data() + at, std::min(c.cut, stream.size() - at));
            client.ProcessReceived();
        }
        std::vector<std::int32_t> expected;
        for (std::int32_t seq = 1; seq <= 40; ++seq)
            expected.push_back(seq * 7);
        EXPECT_EQ(client.Seqs(), expected);
        EXPECT_EQ(client.payloadErrors.load(), 0);
    }
}
