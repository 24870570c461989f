// The position, trade, bar and messaging exports as a plug-in calls them: by their C names,
// with the interface's records and sinks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "app/exports/host_api_world.h"
#include "app/settings/app_settings.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/plugin_host.h"
#include "positions/net_position_record.h"

extern "C" {
// These prototypes are written out by hand under C linkage, where the linker matches names only. A
// parameter changed in an export must be changed here too, or the call still links and passes the
// wrong arguments.
std::int32_t GetPluginBarID(const char16_t* pluginName, const char16_t* barName);
void SetPluginBarName(const std::int32_t* id, const char16_t* pluginName, const char16_t* barName);
void PluginRemoveBarID(const std::int32_t* id, const char16_t* pluginName);
void InsertPluginID(KorvuRecordSink* set, const std::int32_t* view);
void InsertStrategyName(KorvuRecordSink* set, const std::int32_t* view);
std::int64_t SendToAccess(KorvuMessage* message);
std::int64_t OnTrade(const KorvuTradeRecord* trade, const std::int32_t* view);
void GetNetPositions(const KorvuTradeRecord* filter, const std::int32_t* view, KorvuRecordSink* rows);
std::int32_t PluginDataSend(KorvuMessage* message);
}

namespace VRK::Plugins {
namespace {

std::vector<std::string> g_texts;
// Sink function with the context unused: the texts go to g_texts, which a test clears before each
// query. strnlen stops at the first zero or at size, so a field filled to its last byte without a
// terminator is not read past its end.
void AppendText(void*, const void* record, std::uint32_t size)
{
    g_texts.emplace_back(static_cast<const char*>(record), ::strnlen(static_cast<const char*>(record), size));
}

// A session that counts what it was asked to send.
class CountingServices final : public IPluginDispatchServices {
public:
    // The code is read while the message is still at hand, and the 1 returned is what the export
    // is expected to pass back to the plug-in.
    std::int64_t SendToAccess(Base::CTagValueMessage& message) override
    {
        ++sent;
        Base::CTagValueReader reader(message);
        code = reader.GetCode();
        return 1;
    }
    int sent = 0;
    std::uint16_t code = 0;
};

class PluginExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The exports take no host argument, so the fixture's host has to be made the active one
        // before a test calls them.
        SetActivePluginHost(&m_host);
        m_host.SetDispatchServices(&m_services);
        g_texts.clear();
        // The world holds pointers to the fixture's tables, so a test can look into m_bars right
        // after a call. It is only filled here; InstallWorld makes it visible, which lets a test
        // call an export before that.
        m_world.PluginBars = {&m_bars, &m_freeBarIds, &m_lastBarId};
    }
    // The exports' anchor with the program's bar-id table.
    void InstallWorld() { KORV::Exports::SetActiveHostApiWorld(&m_world); }
    void TearDown() override
    {
        // Both globals are cleared before the fixture's members are destroyed, so that neither is
        // left pointing at a dead object for the next test.
        SetActivePluginHost(nullptr);
        KORV::Exports::SetActiveHostApiWorld(nullptr);
    }

    // Declared before the host that is given its address, so it is destroyed after the host.
    CountingServices m_services;
    CPluginHost m_host;
    std::map<std::string, std::map<std::string, std::int32_t>> m_bars;
    std::set<std::int32_t> m_freeBarIds;
    // Holds the last id given out, so the first new bar gets 10000 + 1 = 10001.
    std::atomic<std::int32_t> m_lastBarId{10000};
    KORV::Exports::HostApiWorld m_world;
};

TEST_F(PluginExportsTest, BarIdsThroughTheExports)
{
    // No program installed: no id is handed out, and nothing fails.
    EXPECT_EQ(GetPluginBarID(u"Option Chain", u"Chain"), 0);
    InstallWorld();
    EXPECT_EQ(GetPluginBarID(u"Option Chain", u"Chain"), 10001);
    // The plug-in name without its space finds the entry made a line earlier, so the id is 10001
    // again and the counter does not move.
    EXPECT_EQ(GetPluginBarID(u"OptionChain", u"Chain"), 10001);
    EXPECT_EQ(GetPluginBarID(u"Scanner", u"A"), 10002);
    EXPECT_EQ(GetPluginBarID(u"Scanner", u"B"), 10003);
    // 10001 was given to the option chain and 10003 to the scanner's bar B, so the scanner may
    // change only the second.
    const std::int32_t foreign = 10001, own = 10003;
    SetPluginBarName(&foreign, u"Scanner", u"Taken");  // not the scanner's: nothing changes
    EXPECT_EQ(m_bars.at("Scanner").count("Taken"), 0u);
    // The removed 10003 becomes free and goes to the next new name, C. With nothing free after
    // that, D takes the counter's next value, 10003 + 1 = 10004.
    PluginRemoveBarID(&own, u"Scanner");
    EXPECT_EQ(GetPluginBarID(u"Scanner", u"C"), 10003);
    EXPECT_EQ(GetPluginBarID(u"Scanner", u"D"), 10004);
}

TEST_F(PluginExportsTest, NameSetsOnlyForViewsOneToThree)
{
    // The exports reach the program's engine through the installed world.
    KORV::AppSettings settings;
    KORV::CProgramPositions positions(settings);
    KORV::Exports::HostApiWorld world;
    world.Positions = &positions.Engine;
    world.ManualTrades = &positions.ManualTrades;
    KORV::Exports::SetActiveHostApiWorld(&world);
    KorvuTradeRecord raw{};
    TradeRecord trade = KORV::MakeEmptyTrade();
    std::strcpy(trade.Exchange, "NSEFO");
    std::strcpy(trade.SecurityID, "9901");
    std::strcpy(trade.ClientID, "C1");
    std::strcpy(trade.PluginID, "Scalper");
    std::strcpy(trade.StrategyName, "Straddle");
    trade.Side = 1;
    trade.Quantity = 10;
    trade.Price = 100;
    trade.Multiplier = 1;
    trade.ProductType = 3;
    // The trade is filled in as the host's record and handed over as the plug-in's by copying
    // bytes, which works only while the two types share one layout.
    std::memcpy(&raw, &trade, sizeof raw);
    const std::int32_t three = 3;
    OnTrade(&raw, &three);

    KorvuRecordSink sink{nullptr, &AppendText};
    struct Case {
        std::int32_t view;
        std::vector<std::string> plugins;
    };
    // 0 and 4 lie just outside the range on either side and must add nothing to the sink; 3 is the
    // view the trade was booked under and yields its plug-in name.
    for (const Case& c : {Case{4, {}}, Case{0, {}}, Case{3, {"Scalper"}}}) {
        g_texts.clear();
        InsertPluginID(&sink, &c.view);
        EXPECT_EQ(g_texts, c.plugins) << c.view;
    }
    g_texts.clear();
    InsertStrategyName(&sink, &three);
    EXPECT_EQ(g_texts, std::vector<std::string>{"Straddle"});

    std::vector<std::vector<std::uint8_t>> rows;
    // A lambda without captures converts to the plain function pointer the sink needs, so the list
    // travels through the context. Rows are kept as bytes to let the size handed to the sink be
    // checked.
    KorvuRecordSink rowSink{&rows, [](void* context, const void* record, std::uint32_t size) {
                                auto* list = static_cast<std::vector<std::vector<std::uint8_t>>*>(context);
                                list->emplace_back(static_cast<const std::uint8_t*>(record),
                                                   static_cast<const std::uint8_t*>(record) + size);
                            }};
    // With All in each text field and the three numbers below, the filter lets the one booked
    // position through.
    TradeRecord filter = KORV::MakeEmptyTrade();
    for (char* field :
         {filter.Exchange, filter.SecurityID, filter.ClientID, filter.ManagerID, filter.UserID, filter.StrategyName,
          filter.PluginID, filter.Symbol, filter.SecurityType, filter.ExpiryDate, filter.OptionType})
        std::strcpy(field, "All");
    filter.ProductType = -1;
    filter.StrikePrice = 999999;
    filter.TradeState = 2;
    std::memcpy(&raw, &filter, sizeof raw);
    GetNetPositions(&raw, &three, &rowSink);
    // This has to stop the test on failure, because the next line reads rows[0].
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), sizeof(KORV::NetPositionRecord));
}

TEST_F(PluginExportsTest, SendToAccessBeforeLoginSendsNothing)
{
    std::vector<std::uint8_t> bytes = {'#', 1, 0, 0, 0, '#', 0x11, 0x27, 0, 0, '#', 0x12, 0x27, 0x39, 0x30};
    // The message only points into the vector, which must therefore stay alive and keep its size
    // during the calls.
    KorvuMessage message{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0};
    // The program's session answers 0 before log-in.
    IPluginDispatchServices before;
    // This session is a local object, so it is replaced by the fixture's own before the test ends.
    m_host.SetDispatchServices(&before);
    EXPECT_EQ(SendToAccess(&message), 0);
    // With a session, the plug-in's message goes out as it was built.
    m_host.SetDispatchServices(&m_services);
    EXPECT_EQ(SendToAccess(&message), 1);
    EXPECT_EQ(m_services.sent, 1);
    EXPECT_EQ(m_services.code, 12345);
    // A null message is answered with 0 even though a session is installed by now.
    EXPECT_EQ(SendToAccess(nullptr), 0);
}

TEST_F(PluginExportsTest, PluginDataSendServesAndOffers)
{
    // An empty ping: served (the reply 32097 is dispatched), never offered.
    std::vector<std::uint8_t> ping = {'#', 1, 0, 0, 0, '#', 0x11, 0x27, 0, 0, '#', 0x12, 0x27, 0x60, 0x7d};
    KorvuMessage message{ping.data(), static_cast<std::uint32_t>(ping.size()), 0};
    // The export writes into the caller's buffer, so the bytes must be writable. Byte 8 goes in as
    // 0 and comes back as 5, the count of bytes from index 10 to the end.
    EXPECT_EQ(PluginDataSend(&message), 1);
    // Finished in place: the body length is in the header now.
    EXPECT_EQ(ping[8], 5);
    std::vector<std::uint8_t> junk = {1, 2, 3};
    KorvuMessage bad{junk.data(), 3, 0};
    // Three bytes that form no message are answered with 1 as well, so the return value does not
    // tell a served message from an unusable one.
    EXPECT_EQ(PluginDataSend(&bad), 1);
}

}  // namespace
}  // namespace VRK::Plugins
