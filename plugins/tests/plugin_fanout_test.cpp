// The event fan-out against a real test plug-in: the quote records after the positions'
// revaluation, the order a depth record meets its three kinds of callback, the guarded call
// that switches a throwing callback off, TER entries marked removed, server and broadcast
// messages, timers after closing and menu commands.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/keyed_record_queue.h"
#include "net/broadcast/position_quote_sink.h"
#include "net/broadcast/quote_consumers.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/plugin_host_access.h"

namespace VRK::Plugins {
namespace {

namespace fs = std::filesystem;

// The positions engine's entry: notes the last price it was given.
class RecordingQuotes final : public KORV::IPositionQuoteSink {
public:
    void OnPriceUpdate(const Net::ContractKey&, double ltp, double, double, double) override
    {
        lastLtp = ltp;
        ++updates;
    }
    // Static because the probe below is a plain function without an object to ask. The value
    // outlives a test, so SetUp puts it back to 0.
    static inline double lastLtp = 0;
    int updates = 0;
};

// Handed to the plug-in as a function pointer; a callback that calls it learns which price the
// positions had at that moment.
double ProbeRevalued() { return RecordingQuotes::lastLtp; }

// Counts matches that do not overlap, since the search goes on behind each hit: "aa" is found once
// in "aaa". The part must not be empty, or the position would never advance.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Loads a private copy of the test plug-in into a fresh host for each test. The plug-in's
// callbacks note letters as they run, and the tests compare the resulting text from Calls() to see
// who was called, how often and in what order.
class PluginFanoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep runs that go on at the same time out of each
        // other's directories.
        m_root = fs::temp_directory_path() / ("plugin_fanout_test_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Plugin");
        // Puts the dump base inside the test's own directory, which is where CrashReports counts
        // the files.
        Base::CVRKExceptionHandler::SetDumpPathBase((m_root / "plugins_tests").c_str());
        // An empty hook, so that a callback that throws on purpose does not bring up an error box
        // in the middle of a test run.
        Base::SetErrorBoxHook([](const char*, const char*) {});
        m_host = std::make_unique<CPluginHost>();
        SetActivePluginHost(m_host.get());
        fs::copy_file(fs::path(KORVU_TEST_PLUGIN_DIR) / "fanout_plugin.so", m_root / "Plugin" / "fanout_plugin.so");
        ASSERT_TRUE(m_host->LoadPlugin((m_root / "Plugin").string(), "fanout_plugin.so", 7));
        // RTLD_NOLOAD gives a handle only to a library that is already loaded. The symbols looked
        // up through it are thus those of the instance the host loaded, and a null handle means
        // that the host did not load this path.
        m_library = ::dlopen((m_root / "Plugin" / "fanout_plugin.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(m_library, nullptr);
        Fn<void (*)()>("FanoutReset")();
        RecordingQuotes::lastLtp = 0;
    }
    void TearDown() override
    {
        // The global pointer goes first, then the host, and the directory with the plug-in's file
        // last.
        SetActivePluginHost(nullptr);
        Base::SetErrorBoxHook(nullptr);
        m_host.reset();
        fs::remove_all(m_root);
    }
    // F has to be the symbol's real type, as dlsym knows only names and the cast is not checked. A
    // misspelt name gives null, and calling it crashes the test.
    template <class F>
    F Fn(const char* name) const
    {
        return reinterpret_cast<F>(::dlsym(m_library, name));
    }
    const void* Address(const char* name) const { return ::dlsym(m_library, name); }
    // Registers the callback for module 1. The tests call it again with the same name to get at
    // the same callback, so registering an address twice has to return the same id.
    HandleId Id(const char* name) { return m_host->Handles().Register(HandleKind::Callback, Address(name), 1); }
    Net::RecordCallback Record(const char* name) const { return Fn<Net::RecordCallback>(name); }
    std::string Calls() const { return Fn<const char* (*)()>("FanoutCalls")(); }
    // Looks only at the entries directly in the test directory, not below it.
    int CrashReports() const
    {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(m_root))
            n += entry.path().string().find(".dmp.txt") != std::string::npos ? 1 : 0;
        return n;
    }

    fs::path m_root;
    std::unique_ptr<CPluginHost> m_host;
    void* m_library = nullptr;
    const Net::ContractKey m_key = Net::MakeContractKey("NSEFO", "35001");
};

TEST_F(PluginFanoutTest, TwoWatchCallbacksRunAfterTheRevaluation)
{
    RecordingQuotes quotes;
    Net::CQuoteConsumers consumers(&quotes, m_host.get());
    // WatchA and WatchB are expected to see 812.5 through the probe. Had the plug-ins been served
    // before the positions, the value seen would still be the 0 from SetUp.
    Fn<void (*)(double (*)())>("FanoutSetProbe")(&ProbeRevalued);
    TablesOf(*m_host).WatchCallbacks.AddRef(m_key, Record("WatchA"));
    TablesOf(*m_host).WatchCallbacks.AddRef(m_key, Record("WatchB"));
    auto record = Net::MakeKeyedRecord<Net::BroadCastRecord>(m_key);
    record.LTP = 812.5;
    consumers.DispatchWatchRecord(&record);
    EXPECT_EQ(quotes.updates, 1);
    const std::string calls = Calls();
    // The length together with the two counts rules out a callback that ran twice or was left out.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(Count(calls, "A"), 1u);
    EXPECT_EQ(Count(calls, "B"), 1u);
    // Ascending address order.
    EXPECT_EQ(calls, Address("WatchA") < Address("WatchB") ? "AB" : "BA");
    EXPECT_DOUBLE_EQ(Fn<double (*)()>("FanoutSeenValue")(), 812.5);
}

TEST_F(PluginFanoutTest, AThrowingCallbackIsReportedOnceThenSkippedWhileOthersRun)
{
    // Three records go out. The first makes WatchThrow note its X and throw, which writes one
    // report and switches it off, so the next two pass it by; WatchB gets all three.
    TablesOf(*m_host).WatchCallbacks.AddRef(m_key, Record("WatchThrow"));
    TablesOf(*m_host).WatchCallbacks.AddRef(m_key, Record("WatchB"));
    auto record = Net::MakeKeyedRecord<Net::BroadCastRecord>(m_key);
    m_host->DispatchWatchRecord(&record);
    m_host->DispatchWatchRecord(&record);
    m_host->DispatchWatchRecord(&record);
    EXPECT_EQ(Count(Calls(), "X"), 1u);
    EXPECT_EQ(Count(Calls(), "B"), 3u);
    EXPECT_EQ(CrashReports(), 1);
    EXPECT_FALSE(m_host->IsCallbackEnabled(Id("WatchThrow")));
    EXPECT_TRUE(m_host->IsCallbackEnabled(Id("WatchB")));
}

TEST_F(PluginFanoutTest, ARemovedTerEntryIsErasedAndNotCalled)
{
    const HandleId live = Id("Ter");
    // Event serves here merely as a second callback with a different address. If it were called,
    // its letter would follow the T.
    const HandleId removed = Id("Event");
    m_host->Subscriptions().Subscribe(QuoteEvent::Ter, m_key, live);
    m_host->Subscriptions().Subscribe(QuoteEvent::Ter, m_key, removed);
    // Unsubscribing only marks the entry. The dispatch below is what takes it out of the set, so
    // the set is checked after the dispatch.
    m_host->Subscriptions().UnsubscribeTer(m_key, removed);
    Net::TerRecord record{};
    record.Key = m_key;
    m_host->DispatchTerRecord(&record);
    EXPECT_EQ(Calls(), "T");
    EXPECT_EQ(m_host->Subscriptions().Find(QuoteEvent::Ter, m_key), (std::set<HandleId>{live}));
}

// Each record kind reaches its own table's callbacks for its contract only.
TEST_F(PluginFanoutTest, RecordKindsReachTheirOwnCallbacks)
{
    const Net::ContractKey other = Net::MakeContractKey("NSECM", "22");
    m_host->Subscriptions().Subscribe(QuoteEvent::Index, m_key, Id("Index"));
    m_host->Subscriptions().Subscribe(QuoteEvent::Arrival, m_key, Id("Arrival"));
    m_host->Subscriptions().Subscribe(QuoteEvent::Event, m_key, Id("Event"));
    // The same function is entered twice, here for one contract and below as a feed for all
    // contracts. A depth record of m_key therefore calls it twice, DD, and one of another contract
    // once, D.
    TablesOf(*m_host).DepthCallbacks.AddRef(m_key, Record("Depth"));
    m_host->Subscriptions().AddDepthFeed(Id("Depth"), 1);

    struct Case {
        const char* name;
        Net::ContractKey key;
        const char* calls;
    };
    const Case cases[] = {{"index", m_key, "I"},      {"index other", other, ""}, {"arrival", m_key, "R"},
                          {"event", m_key, "E"},      {"event other", other, ""}, {"depth", m_key, "DD"},
                          {"depth other", other, "D"}};
    for (const Case& c : cases) {
        Fn<void (*)()>("FanoutReset")();
        const std::string name = c.name;
        auto depth = Net::MakeKeyedRecord<Net::BroadCastRecord>(c.key);
        // rfind with position 0 tests for a prefix, so "index" and "index other" take the same
        // branch and differ only in their key.
        if (name.rfind("index", 0) == 0) {
            auto record = Net::MakeKeyedRecord<Net::IndexRecord>(c.key);
            m_host->DispatchIndexRecord(&record);
        } else if (name.rfind("arrival", 0) == 0) {
            m_host->DispatchBroadCastRecord(&depth.Key);
        } else if (name.rfind("event", 0) == 0) {
            Net::BroadCastEventRecord event{};
            m_host->DispatchEventRecord(&c.key, &event);
        } else {
            m_host->DispatchDepthRecord(&depth);
        }
        EXPECT_EQ(Calls(), c.calls) << c.name;
    }
}

// A run of received records as the UDP thread hands it on: each record of a contract with an
// arrival callback reaches it, in the run's order, the others nothing; a contract subscribed
// after a run is found by the next.
TEST_F(PluginFanoutTest, ARunOfReceivedRecordsReachesTheArrivalCallbacksOfItsContracts)
{
    const Net::ContractKey other = Net::MakeContractKey("NSECM", "22");
    const auto first = Net::MakeKeyedRecord<Net::BroadCastRecord>(m_key);
    const auto second = Net::MakeKeyedRecord<Net::BroadCastRecord>(other);
    // The first contract comes up twice in the run, so one subscription to it already gives two
    // calls.
    const Net::ContractKey* keys[] = {&first.Key, &second.Key, &first.Key};
    std::size_t hashes[3];
    // The caller supplies the hashes, and each must belong to the key at the same index.
    for (std::size_t i = 0; i < 3; ++i)
        hashes[i] = Net::ContractKeyHash{}(*keys[i]);
    struct Step {
        const char* name;
        const Net::ContractKey* subscribe;  // null: none before the run
        const char* calls;
    };
    // Subscriptions add up from step to step while the noted letters are reset: none at first,
    // then RR for the first contract's two records, then RRR once the second contract's single
    // record counts too.
    const Step steps[] = {{"nothing subscribed", nullptr, ""},
                          {"the first contract", &m_key, "RR"},
                          {"the second as well, after a run", &other, "RRR"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.subscribe != nullptr)
            m_host->Subscriptions().Subscribe(QuoteEvent::Arrival, *step.subscribe, Id("Arrival"));
        Fn<void (*)()>("FanoutReset")();
        m_host->DispatchBroadCastRecords(keys, hashes, 3);
        EXPECT_EQ(Calls(), step.calls);
    }
    // Exactly the two subscribed contracts are held; the first run, made with no subscriptions,
    // left no entry behind.
    EXPECT_EQ(m_host->Subscriptions().Contracts(QuoteEvent::Arrival), 2u);
    EXPECT_EQ(m_host->Subscriptions().Find(QuoteEvent::Arrival, other), (std::set<HandleId>{Id("Arrival")}));
}

// Depth callbacks of the test program, each noting its letter.
std::string g_depthOrder;
void ScriptDepth(const KorvuBroadCastRecord*) { g_depthOrder += 'S'; }
void RegistryDepth(const KorvuBroadCastRecord*) { g_depthOrder += 'R'; }
void FeedDepth(const KorvuBroadCastRecord*) { g_depthOrder += 'F'; }

// A depth record reaches the modules subscribed to its contract first, then the callbacks
// asked for that contract's depth, then the feeds that take every contract's.
TEST_F(PluginFanoutTest, DepthReachesScriptHandlersThenTheRegistryThenTheFeeds)
{
    constexpr ModuleId kModule = 1;
    constexpr int kDepthType = 2;
    const auto handle = [this](KorvuDepthCallback callback) {
        return m_host->Handles().Register(HandleKind::Callback, reinterpret_cast<const void*>(callback), kModule);
    };
    // The three kinds are set up in the reverse of the order expected below, so SRF cannot come
    // about merely by order of registration.
    m_host->Subscriptions().AddDepthFeed(handle(&FeedDepth), kModule);
    TablesOf(*m_host).DepthCallbacks.AddRef(m_key, reinterpret_cast<Net::RecordCallback>(&RegistryDepth));
    // The module path needs both halves: the module subscribed to the contract, and its handler
    // for the depth type.
    m_host->Subscriptions().AddScriptSubscriber(m_key, kModule);
    m_host->Subscriptions().SetTypeHandler(kDepthType, kModule, handle(&ScriptDepth));

    g_depthOrder.clear();
    auto depth = Net::MakeKeyedRecord<Net::BroadCastRecord>(m_key);
    m_host->DispatchDepthRecord(&depth);
    EXPECT_EQ(g_depthOrder, "SRF");

    g_depthOrder.clear();
    // Nobody asked for this contract by key, so only the feed that takes every contract is left.
    auto other = Net::MakeKeyedRecord<Net::BroadCastRecord>(Net::MakeContractKey("NSECM", "22"));
    m_host->DispatchDepthRecord(&other);
    EXPECT_EQ(g_depthOrder, "F");
}

// ---- drains through both consumers, a bite of records at a time

// What the drain test's consumers saw, in order: "P<n>" for the positions, "C<n>" for a
// plug-in callback, n the contract's number.
std::string g_drainOrder;
// Set only while DrainInOrder runs, so that DrainCallback can change the registry it is being
// called from.
Net::CallbackRegistry* g_drainRegistry = nullptr;
constexpr int kDrainContracts = 130;  // two whole bites and a part
// Contract 10's callback subscribes contract 20 (which had none) and releases contract 30's,
// both later in the same bite.
constexpr int kSubscriber = 10;
constexpr int kSubscribed = 20;
constexpr int kReleased = 30;

// The number becomes the security id as text, and DrainNumber turns it back, so a record can be
// traced by its key alone.
Net::ContractKey DrainKey(int n) { return Net::MakeContractKey("NSEFO", std::to_string(n)); }
int DrainNumber(const char* securityId) { return std::atoi(securityId); }

// Notes the contract's number and, for contract 10, changes the registry in the middle of a drain.
// Adding and releasing name the same instantiation, because the registry knows a callback by its
// address and Release must hit the one DrainInOrder added.
template <class PluginRecord>
void DrainCallback(const PluginRecord* record)
{
    // Plug-in records carry the contract where the host's do.
    const int n = DrainNumber(reinterpret_cast<const Net::BroadCastRecord*>(record)->Key.SecurityID);
    g_drainOrder += "C" + std::to_string(n) + " ";
    if (n == kSubscriber) {
        g_drainRegistry->AddRef(DrainKey(kSubscribed), reinterpret_cast<Net::RecordCallback>(&DrainCallback<PluginRecord>));
        g_drainRegistry->Release(DrainKey(kReleased), reinterpret_cast<Net::RecordCallback>(&DrainCallback<PluginRecord>));
    }
}

class OrderedQuotes final : public KORV::IPositionQuoteSink {
public:
    void OnPriceUpdate(const Net::ContractKey& key, double, double, double, double) override
    {
        g_drainOrder += "P" + std::to_string(DrainNumber(key.SecurityID)) + " ";
    }
};

// Fills a queue, drains it through positions and plug-ins, and returns what both noted. The drain
// function passed in decides whether the depth or the watch path is run; the registry must be the
// one the host uses for that path.
template <class R, class PluginRecord, class DrainQueue>
std::string DrainInOrder(CPluginHost& host, Net::CallbackRegistry& registry, DrainQueue drain)
{
    OrderedQuotes quotes;
    Net::CQuoteConsumers consumers(&quotes, &host);
    Net::CKeyedRecordQueue<R> queue;
    std::vector<R> scratch;
    // Records of other contracts taken first, so the waiting ones wrap round the ring's end.
    constexpr int kBefore = 1000;
    for (int n = 0; n < kBefore; ++n)
        queue.Push(Net::MakeKeyedRecord<R>(Net::MakeContractKey("NSECM", std::to_string(n))));
    // Without consumers the drain just empties the queue. The records used here carry another
    // exchange, so their keys cannot meet those of DrainKey.
    drain(queue, scratch, nullptr);
    g_drainRegistry = &registry;
    // Contract 20 is queued like the rest but starts without a callback; it can only get one from
    // contract 10's callback during the drain.
    for (int n = 0; n < kDrainContracts; ++n) {
        if (n != kSubscribed)
            registry.AddRef(DrainKey(n), reinterpret_cast<Net::RecordCallback>(&DrainCallback<PluginRecord>));
        queue.Push(Net::MakeKeyedRecord<R>(DrainKey(n)));
    }
    g_drainOrder.clear();
    // One call has to take all 130 records, across the bites, and report that number.
    EXPECT_EQ(drain(queue, scratch, &consumers), static_cast<std::size_t>(kDrainContracts));
    g_drainRegistry = nullptr;
    return g_drainOrder;
}

// Each drained record reaches the positions, then its contract's callbacks as they stand when
// the record's turn comes: a callback subscribed or released by an earlier record of the same
// bite counts for the later ones.
TEST_F(PluginFanoutTest, DrainedRecordsReachThePositionsThenTheCallbacksAsTheyStandAtTheirTurn)
{
    std::string expected;
    // Around the special contracts the text reads P20 C20, because 10 subscribed it in time, and
    // P30 P31 C31, because 30 was released before its turn.
    for (int n = 0; n < kDrainContracts; ++n) {
        expected += "P" + std::to_string(n) + " ";
        if (n != kReleased)
            expected += "C" + std::to_string(n) + " ";
    }
    // Two separate registries, so the second drain starts from an empty one and not from what the
    // first drain's callbacks changed.
    Net::CallbackRegistry depth;
    Net::CallbackRegistry watch;
    m_host->SetQuoteRegistries(&watch, &depth);
    EXPECT_EQ((DrainInOrder<Net::BroadCastRecord, KorvuBroadCastRecord>(*m_host, depth, &Net::DrainDepthQueue)),
              expected);
    EXPECT_EQ((DrainInOrder<Net::BroadCastRecord, KorvuBroadCastRecord>(*m_host, watch, &Net::DrainWatchQueue)), expected);
}

// Builds a message with a code and four bytes of data for a callback to read. Finish comes last,
// after all fields are in.
Base::CTagValueMessage ServerMessage(std::uint16_t code)
{
    Base::CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    const std::uint8_t field[4] = {1, 2, 3, 4};
    message.AddBytes(Tag::Data, field, sizeof field);
    message.Finish();
    return message;
}

TEST_F(PluginFanoutTest, DispatchServerMessageIsTrueOnlyWhenACallbackRead)
{
    constexpr std::uint16_t kCode = 9101;
    Base::CTagValueMessage message = ServerMessage(kCode);
    Base::CTagValueReader reader(message);
    // Taken before any dispatch, as the place from which each callback is to start reading.
    const std::uint16_t start = reader.GetPosition();
    EXPECT_FALSE(m_host->DispatchServerMessage(reader, start)) << "no callback for the code";
    // Looker is called but leaves the data unread, so the answer stays false although a callback
    // ran.
    TablesOf(*m_host).ServerCallbacks[kCode][Id("Looker")] = 1;
    EXPECT_FALSE(m_host->DispatchServerMessage(reader, start));
    TablesOf(*m_host).ServerCallbacks[kCode][Id("Reader")] = 1;
    EXPECT_TRUE(m_host->DispatchServerMessage(reader, start));
    // The first dispatch notes nothing, the second one l, and the third l and r.
    EXPECT_EQ(Calls(), "llr");
}

TEST_F(PluginFanoutTest, BroadcastMessageCallbacksGetTheSavedPositionBack)
{
    constexpr std::uint16_t kCode = 5017;
    Base::CTagValueMessage message = ServerMessage(kCode);
    Base::CTagValueReader reader(message);
    const std::uint16_t start = reader.GetPosition();
    // Reader is entered first, so the position has already been moved when Looker's turn comes,
    // and it still has to be back at start after the last callback.
    TablesOf(*m_host).BroadcastCallbacks[kCode].insert(Id("Reader"));
    TablesOf(*m_host).BroadcastCallbacks[kCode].insert(Id("Looker"));
    EXPECT_EQ(m_host->CallMessageCallbacks(reader, start), start);
    EXPECT_EQ(reader.GetPosition(), start);
    EXPECT_EQ(Calls(), "rl");  // registration order
}

TEST_F(PluginFanoutTest, ATimerAfterClosingCallsNothing)
{
    // Of the three calls that follow, only the first notes an M: 52 has no entry, and the last
    // comes after closing although 51 is still in the table.
    TablesOf(*m_host).PluginTimers[51] = Id("Timer");
    m_host->OnPluginTimer(51);
    m_host->OnPluginTimer(52);  // unknown
    m_host->SetClosing(true);
    m_host->OnPluginTimer(51);
    EXPECT_EQ(Calls(), "M");
}

TEST_F(PluginFanoutTest, AHostMenuCommandGetsItsTextsAndLogsOneTimingLine)
{
    PluginMenuEntry entry;
    std::u16string menu = u"Tools", caption = u"Scan";
    // Only the characters are copied, without a terminator; the callback finds the end of each
    // text by what the entry's buffers hold behind them.
    std::copy(menu.begin(), menu.end(), entry.MenuName);
    std::copy(caption.begin(), caption.end(), entry.Caption);
    entry.Callback = Id("HostMenu");
    TablesOf(*m_host).HostMenuCommands[870] = entry;
    TablesOf(*m_host).CommandCallbacks[26500] = Id("ThrowingCommand");
    // The log is shared by the whole process and may already hold such lines, so the checks below
    // compare the counts before and after.
    const std::string before = Util::CVRKLog::Instance().PendingText();

    // 870 is found among the host menu commands and 26500 among the command callbacks; 26501 is in
    // neither table and gives 0.
    EXPECT_EQ(m_host->OnPluginCommand(870), 1);
    EXPECT_EQ(m_host->OnPluginCommand(26500), 1);
    EXPECT_EQ(m_host->OnPluginCommand(26500), 1);  // switched off, still handled
    EXPECT_EQ(m_host->OnPluginCommand(26501), 0);
    // The menu callback notes H with its two texts. The throwing command adds a single c, as its
    // second call is skipped, though that call still returns 1 and gets its timing line.
    EXPECT_EQ(Calls(), "HTools/Scanc");

    const std::string after = Util::CVRKLog::Instance().PendingText();
    EXPECT_EQ(Count(after, "870 Command Time  >>>>> TIME +(") - Count(before, "870 Command Time  >>>>> TIME +("), 1u);
    // The timing line is written even for the command that threw.
    EXPECT_EQ(Count(after, "26500 Command Time  >>>>> TIME +(") - Count(before, "26500 Command Time  >>>>> TIME +("),
              2u);
    // Key 1 is the module under which Id registers the callbacks. at() throws if that module has
    // no statistics, which fails the test as well.
    EXPECT_EQ(TablesOf(*m_host).PluginStatistics.at(1).count("Command Time"), 1u);
}

}  // namespace
}  // namespace VRK::Plugins
