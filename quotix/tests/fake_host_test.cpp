// The fake host serves the plug-in messages as the host does, so later tests of the plug-in
// can lean on it: timers a test ticks, position answers, the derivative chain, exchange
// lists, window routing and quote requests.
#include <gtest/gtest.h>

#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "plugins/plugin_codes.h"
#include "quotix/model/market_records.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;

// The host's callbacks are plain function pointers with no context argument, so they can record
// only into globals. These outlive a single test, which is why SetUp empties the two vectors.
std::vector<std::uint16_t> g_codes;
std::vector<unsigned> g_ticks;
std::int32_t g_netQuantity = 0;

// Serves as both the plug-in and the broadcast callback, so g_codes holds the codes of both in
// order of arrival. Only a 32076 is decoded; tags other than NetQuantity are passed over.
int Record(KorvuMessageView* message)
{
    g_codes.push_back(message->code);
    if (message->code == 32076) {
        Base::CTagValueReader reader(message->bytes, message->length);
        reader.Frame();
        while (reader.NextTag())
            if (reader.GetTag() == Tag::NetQuantity)
                reader.Get(g_netQuantity);
    }
    return 1;
}

void Timer(unsigned id) { g_ticks.push_back(id); }

class FakeHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_codes.clear();
        g_ticks.clear();
        // Binding comes before anything else uses the table, since Id and the send calls go
        // through the functions bound here.
        table.Bind(host.Resolver());
        host.PluginCallback = &Record;
        host.BroadcastCallback = &Record;
    }
    Base::CTagValueMessage Message(std::uint16_t code)
    {
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, code);
        return message;
    }
    KorvuHandleId Id(const void* address) { return table.RegisterCallback(address); }

    // Declared before table, so the host is built first and destroyed last, and stays current for
    // as long as the table exists.
    FakeHost host;
    UI::CHostApiTable table;
};

TEST_F(FakeHostTest, ServesThePluginMessages)
{
    // The period's bytes are little-endian: e8 03 00 00 is 0x3E8, or 1000. The length is given
    // explicitly because the value contains zero bytes, at which a C string would end after two.
    auto timer = Message(32005);
    timer.Add(Tag::ReplyCallback, Id(reinterpret_cast<const void*>(&Timer)));
    // A length-prefixed value of four bytes, as the program's host reads it.
    timer.AddBytes(Tag::PluginTimerPeriod, "\xe8\x03\0\0", 4);
    table.CallPluginDataSend(timer);
    // Tick runs each timer once whatever its period, so the test need not wait: two ticks give two
    // entries, both with the id 50.
    host.Tick();
    host.Tick();
    EXPECT_EQ(g_ticks, (std::vector<unsigned>{50, 50}));

    // The key must equal the exchange and security id sent below, joined by '|', for the request
    // to find this position.
    host.Positions["NSEFO|35001"] = {75, 25950.5};
    auto position = Message(32075);
    position.AddStdString(Tag::Exchange, "NSEFO");
    position.AddStdString(Tag::SecurityID, "35001");
    table.CallPluginDataSend(position);
    EXPECT_EQ(g_codes, std::vector<std::uint16_t>{32076});
    EXPECT_EQ(g_netQuantity, 75);

    g_codes.clear();
    auto chain = Message(7009);
    table.CallPluginDataSend(chain);
    // An ASSERT, because front() and back() on an empty vector are undefined. With the master's
    // eleven contracts the count is 12: one message per contract and the closing 7011.
    ASSERT_EQ(g_codes.size(), host.Masters.size() + 1);
    EXPECT_EQ(g_codes.front(), 7010);
    EXPECT_EQ(g_codes.back(), 7011);

    g_codes.clear();
    auto exchanges = Message(Plugins::kCodeExchangeListRequest);
    // This request carries the callback's id under PluginWindow, where the timer request above
    // uses ReplyCallback.
    exchanges.Add(Tag::PluginWindow, Id(reinterpret_cast<const void*>(&Record)));
    table.CallPluginDataSend(exchanges);
    EXPECT_EQ(g_codes, std::vector<std::uint16_t>{Plugins::kCodeExchangeList});
}

TEST_F(FakeHostTest, RoutesWindowMessagesAndAnswersQuoteRequests)
{
    // A plain callback records through a static: emptied here, so a repeated run starts afresh.
    static std::vector<std::uint16_t> byWindow;
    byWindow.clear();
    // A lambda without captures converts to a plain function pointer; byWindow is static, so it
    // can be used without being captured.
    const KorvuMessageCallback windowCallback = [](KorvuMessageView* message) {
        byWindow.push_back(message->code);
        return 1;
    };
    // Only the address matters: it stands for a window handle, and no real window is needed.
    int window = 0;
    const KorvuHandleId windowId = table.RegisterWindow(reinterpret_cast<KorvuWindow>(&window));
    auto registration = Message(32021);
    registration.Add(Tag::PluginWindow, windowId);
    registration.Add(Tag::ReplyCallback, Id(reinterpret_cast<const void*>(windowCallback)));
    table.CallPluginDataSend(registration);

    // The request names its own callback too, but the window's callback must get it. Were Record
    // also called here, the check of g_codes further down would find more than the one 32023.
    auto selected = Message(32022);
    selected.Add(Tag::PluginWindow, windowId);
    selected.Add(Tag::ReplyCallback, Id(reinterpret_cast<const void*>(&Record)));
    table.CallPluginDataSend(selected);
    EXPECT_EQ(byWindow, std::vector<std::uint16_t>{32022});
    // An unknown window: an empty reply through the request's own callback.
    auto unknown = Message(32022);
    unknown.Add(Tag::PluginWindow, KorvuHandleId{999});
    unknown.Add(Tag::ReplyCallback, Id(reinterpret_cast<const void*>(&Record)));
    table.CallPluginDataSend(unknown);
    EXPECT_EQ(g_codes, std::vector<std::uint16_t>{32023});

    g_codes.clear();
    BroadCastRecord quote;
    quote.SetKey(ScriptKey("NSEFO", "35001"));
    quote.SetLastPrice(25950.5);
    // Cached before the request is sent, so that the record for this key is there when the host
    // answers.
    host.PutQuote(quote);
    auto request = Message(5157);
    request.AddStdString(Tag::Exchange, "NSEFO");
    request.AddStdString(Tag::SecurityID, "35001");
    table.SendToDataFeed(request);
    EXPECT_EQ(host.QuoteRequests, std::vector<std::string>{"NSEFO|35001"});
    EXPECT_EQ(g_codes, std::vector<std::uint16_t>{5158});
    host.AnswerQuoteRequests = false;
    table.SendToDataFeed(request);
    // g_codes was not cleared after the first answer, so a size still at 1 shows that the second
    // request brought no 5158.
    EXPECT_EQ(g_codes.size(), 1u);
}

}  // namespace
}  // namespace VRK::Quotix
