// The plug-in's entry points over the fake host with recording watches: the registration
// messages against their field table, the notices and plug-in messages, the greeting's
// settings, live quotes handed on byte for byte, the start-up's timer and worker, and the
// three menu commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/master/master_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "plugins/plugin_codes.h"
#include "quotix/grid/excel_link.h"
#include "quotix/shell/host_registry.h"
#include "quotix/shell/plugin_commands.h"
#include "quotix/shell/plugin_messages.h"
#include "quotix/shell/plugin_registration.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_worker.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using namespace std::chrono_literals;

std::string KeyOf(const ScriptKey& key) { return std::string(key.Exchange) + "|" + key.SecurityID; }

// ---- recording watches ----------------------------------------------------------------------

struct RecordingGrid : IWatchGridCommands {
    void InsertScriptRow(WatchRow& row, int& position, bool afterOnly) override
    {
        Rows.push_back(KeyOf(row.Key));
        Calls.push_back("insert " + KeyOf(row.Key) + " at " + std::to_string(position) + (afterOnly ? " after" : ""));
        position = static_cast<int>(Rows.size()) - 1;
    }
    void RedrawRows() override { Calls.push_back("redraw"); }
    void FillSelectedScriptReply(Base::CTagValueMessage& reply) override
    {
        reply.AddStdString(Tag::Exchange, "NSEFO");
        reply.AddStdString(Tag::SecurityID, "35001");
    }
    bool HasScript(const ScriptKey& key) const override
    {
        return std::find(Rows.begin(), Rows.end(), KeyOf(key)) != Rows.end();
    }
    int SelectedPosition() const override { return Selection; }
    void SelectRow(int position) override { Calls.push_back("select " + std::to_string(position)); }
    void InsertEmptyRow(int& position, bool) override
    {
        Rows.push_back("");
        position = static_cast<int>(Rows.size()) - 1;
    }
    void MarkChanged() override { Changed = true; }
    void RewriteExcelWhenOn() override { Calls.push_back("excel"); }
    void SendScriptsTo(KorvuHandleId) override { Calls.push_back("scripts"); }
    void SendSelectedBlock(KorvuHandleId) override { Calls.push_back("block"); }
    void FillPropertyList(void* list) override { Calls.push_back(list != nullptr ? "fill" : "fill null"); }
    void ApplyProperty(void*) override { Calls.push_back("apply"); }
    void RemoveAllScripts() override
    {
        Rows.clear();
        Calls.push_back("remove all");
    }
    void ApplySelectionColors() override { Calls.push_back("colours"); }
    void ShowAndFocus() override { Calls.push_back("show"); }

    std::vector<std::string> Rows;
    std::vector<std::string> Calls;
    int Selection = -1;
    bool Changed = false;
};

struct RecordingWatches : IWatchCommands {
    void OpenWatch(const std::string& name, const std::string& folder, bool forced) override
    {
        Calls.push_back("open " + folder + "|" + name + (forced ? " forced" : ""));
    }
    void SetRecentWatchFile(const std::string& path, int value) override
    {
        Calls.push_back("recent " + path + " " + std::to_string(value));
    }
    void LoadRecentFiles() override { Calls.push_back("load recent"); }
    void RestoreWatches(const std::string& key) override { Calls.push_back("restore " + key); }
    void ReportWatchFocus(int index) override { Calls.push_back("focus " + std::to_string(index)); }
    void SaveGlobalSettings() override { Calls.push_back("save settings"); }
    void SaveAllWatches() override { Calls.push_back("save all"); }
    void ApplyColorThemes() override { Calls.push_back("themes"); }
    void CheckRollOvers() override { Calls.push_back("roll-overs"); }
    int UpdateHighlights() override { return 7; }
    void ListSavedWatches() override { Calls.push_back("list saved"); }
    void OpenSavedWatch(const std::string& name) override { Calls.push_back("saved " + name); }
    void OnMasterRecord(const MasterRecord& record) override
    {
        Calls.push_back(std::string("master ") + record.Exchange + "|" + record.SecurityID);
    }
    void QueueRecord(const BroadCastRecord& record) override
    {
        EXPECT_TRUE(Lock->try_lock()) << "WatchLock is re-entrant and held";
        Lock->unlock();
        Queued.push_back(KeyOf(record.GetKey()));
    }
    void OnBroadCast(const BroadCastRecord& record) override { Broadcasts.push_back(record); }
    void SendScriptValue(const ScriptKey& key) override { Calls.push_back("value " + KeyOf(key)); }
    IWatchGridCommands* FindWatchByWindow(KorvuHandleId window) override
    {
        return window == WatchWindow ? &Grid : nullptr;
    }
    IWatchGridCommands* FindWatchByName(const std::string& name) override { return name == "Main" ? &Grid : nullptr; }
    std::vector<std::string> WatchNames() override { return {"Main"}; }
    IWatchGridCommands* CurrentWatch() override { return Current; }
    bool IsDerivativeChain(const IWatchGridCommands* grid) const override { return grid == &Chain; }
    IWatchGridCommands* DerivativeChainWatch(std::int32_t barId) override
    {
        Calls.push_back("chain " + std::to_string(barId));
        return &Chain;
    }
    std::vector<std::shared_ptr<ExcelGridState>> ExcelStates() override { return {}; }

    RecordingGrid Grid;
    RecordingGrid Chain;
    IWatchGridCommands* Current = nullptr;
    KorvuHandleId WatchWindow = 0;
    std::recursive_mutex* Lock = nullptr;
    std::vector<std::string> Calls;
    std::vector<std::string> Queued;
    std::vector<BroadCastRecord> Broadcasts;
};

struct RecordingManager : IWatchManager {
    IWatchGridRows* NewWatch() override
    {
        ++Watches;
        return nullptr;
    }
    void HighlightScript(const ScriptKey&) override {}
    void SetNetQty(const ScriptKey&, std::int32_t) override {}
    int Watches = 0;
};

struct ScriptedChooser : IWatchFileChooser {
    std::string ChooseWatchFile() override { return Answer; }
    std::string Answer;
};

// ---- the library's callbacks, as plain functions over the fixture -----------------------------

class PluginMessagesTest;
PluginMessagesTest* g_test = nullptr;
std::vector<std::uint16_t> g_replies;  // codes reaching the requester's callback
std::string g_selectedExchange = "NSEFO", g_selectedId = "35001";

int PluginMessageEntry(KorvuMessageView* message);
void TimerEntry(unsigned) {}
void WatchRecordEntry(const KorvuBroadCastRecord*) {}
int Requester(KorvuMessageView* message)
{
    g_replies.push_back(message->code);
    return 1;
}
// A bar of another plug-in that answers the selected-script question with its script.
int BarAnswer(KorvuMessageView* message);

class PluginMessagesTest : public ::testing::Test, protected Testing::WatchGridHost {
protected:
    void SetUp() override
    {
        g_test = this;
        g_replies.clear();
        watches.Lock = &watchLock;
        hub.SetWatchManager(std::make_unique<RecordingManager>());
        host.PluginCallback = &PluginMessageEntry;
        host.DefaultWatchShown = false;
        InstallHostRegistry(table);
    }
    static PluginCallbacks MakeCallbacks()
    {
        PluginCallbacks callbacks;
        callbacks.OnPluginMessage = &PluginMessageEntry;
        callbacks.OnDataHubTimer = &TimerEntry;
        callbacks.OnWatchRecord = &WatchRecordEntry;
        return callbacks;
    }
    // The modules asked about and the answer a test sets; work posted to the UI thread runs
    // at once unless a test keeps it (post).
    struct TestEnvironment final : IPluginEnvironment {
        void PostToUiThread(std::function<void()> work) override
        {
            if (post)
                post(std::move(work));
            else
                work();
        }
        bool ModuleLoaded(const char* module) override
        {
            asked.push_back(module);
            return siblingLoaded;
        }
        std::function<void(std::function<void()>)> post;
        std::vector<std::string> asked;
        bool siblingLoaded = false;
    };
    void TearDown() override { g_test = nullptr; }

    int Deliver(Base::CTagValueMessage& message)
    {
        message.Finish();
        return FakeHost::Deliver(&PluginMessageEntry,
                                 std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize()));
    }
    static Base::CTagValueMessage Message(std::uint16_t code)
    {
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, code);
        return message;
    }
    KorvuHandleId Id(const void* address) { return table.RegisterCallback(address); }
    std::size_t SentCount(std::uint16_t code) const
    {
        return static_cast<std::size_t>(std::count(host.PluginMessages.begin(), host.PluginMessages.end(), code));
    }

    RecordingWatches watches;
    std::recursive_mutex watchLock;
    int flushes = 0;
    CWatchWorker worker{[this] { ++flushes; }, 5ms, 2000ms};
    TestEnvironment environment;
    std::vector<std::string>& asked = environment.asked;
    bool& siblingLoaded = environment.siblingLoaded;
    PluginCallbacks callbacks = MakeCallbacks();

public:
    CPluginMessages messages{table, hub, watches, watchLock, worker, callbacks, environment};
};

int PluginMessageEntry(KorvuMessageView* message) { return g_test->messages.OnPluginMessage(message); }

int BarAnswer(KorvuMessageView* message)
{
    Base::CTagValueReader reader(message->bytes, message->length);
    if (!reader.Frame())
        return 1;
    Base::CTagValueMessage answer(Base::kTagValueModePlain);
    answer.Add(Tag::MessageCode, kCodeSelectedScriptReply);
    answer.AddStdString(Tag::Exchange, g_selectedExchange);
    answer.AddStdString(Tag::SecurityID, g_selectedId);
    answer.Finish();
    return FakeHost::Deliver(&PluginMessageEntry,
                             std::vector<std::uint8_t>(answer.GetData(), answer.GetData() + answer.GetSize()));
}

// ---- registration -------------------------------------------------------------------------------

struct VectorSink {
    static int Append(void* context, const void* bytes, std::uint32_t length)
    {
        auto* self = static_cast<VectorSink*>(context);
        if (self->Refuse-- > 0)
            return 0;
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        self->Bytes.insert(self->Bytes.end(), p, p + length);
        return 1;
    }
    std::vector<std::uint8_t> Bytes;
    int Refuse = 0;
};

// Each message as (code, its fields as "tag=value" texts in order).
std::vector<std::pair<std::uint16_t, std::vector<std::string>>> Decode(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::pair<std::uint16_t, std::vector<std::string>>> messages;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        Base::CTagValueReader reader(bytes.data() + offset, bytes.size() - offset);
        std::uint16_t needed = 0, consumed = 0;
        if (!reader.Frame(needed, consumed) || consumed == 0)
            break;
        std::vector<std::string> fields;
        while (reader.NextTag()) {
            const std::uint16_t tag = reader.GetTag();
            std::string value;
            switch (Base::TagValueWidth(tag)) {
            case 1: {
                std::uint8_t v = 0;
                reader.Get(v);
                value = std::to_string(v);
                break;
            }
            case 2: {
                std::uint16_t v = 0;
                reader.Get(v);
                value = std::to_string(v);
                break;
            }
            case 4: {
                std::int32_t v = 0;
                reader.Get(v);
                value = std::to_string(v);
                break;
            }
            case 8: {
                std::int64_t v = 0;
                reader.Get(v);
                value = std::to_string(v);
                break;
            }
            case Base::kTagValueLengthPrefixed: {
                std::uint8_t raw[512] = {};
                std::uint16_t size = sizeof raw - 2;
                reader.GetBytes(raw, size);
                if (size == kMenuTextBytes) {  // a UTF-16 text field
                    for (std::size_t i = 0; i + 1 < size && (raw[i] != 0 || raw[i + 1] != 0); i += 2)
                        value += static_cast<char>(raw[i]);
                    value += "/" + std::to_string(size);
                } else {
                    value.assign(reinterpret_cast<const char*>(raw), strnlen(reinterpret_cast<const char*>(raw), size));
                }
                break;
            }
            default:
                break;
            }
            fields.push_back(std::to_string(tag) + (value.empty() ? "" : "=" + value));
        }
        messages.emplace_back(reader.GetCode(), fields);
        offset += consumed;
    }
    return messages;
}

TEST(QuotixRegistration, AppendsTheFiveMessagesFieldByField)
{
    RegistrationIds ids{11, 12, 21, 22, 23};
    VectorSink sink;
    KorvuByteSink buffer{&sink, &VectorSink::Append, 0, {}};
    const std::uint8_t flag = 0;
    AppendDllInfo(&buffer, &flag, ids);

    const auto messages = Decode(sink.Bytes);
    ASSERT_EQ(messages.size(), 5u);
    const std::vector<std::string> identity{
        "20005=1", "20006=1001", "55020=Quotix", "55017=Quotix quote watch for KORVU", "55112=KORV Quotix DLL.",
        "5076=0",  "20128=0",    "20129=7"};
    EXPECT_EQ(messages[0].first, 30004);
    EXPECT_EQ(messages[0].second, identity);

    auto entry = [](const char* caption, int handler, int index, int ctrl, int key) {
        return std::vector<std::string>{"55192=&View/128",
                                        "30001=" + std::to_string(handler),
                                        "20127=" + std::to_string(index),
                                        std::string("55353=") + caption + "/128",
                                        "5029=0",
                                        "5064=" + std::to_string(ctrl),
                                        "5065=0",
                                        "5066=0",
                                        "126=" + std::to_string(key),
                                        "65535"};
    };
    std::vector<std::string> menu;
    for (const auto& one : {entry("Create Watch", 21, 0, 1, 78), entry("Open Watch", 22, 1, 0, 0x73),
                            entry("Derivative Chain", 23, 2, 0, 0)})
        menu.insert(menu.end(), one.begin(), one.end());
    EXPECT_EQ(messages[1].first, 30005);
    EXPECT_EQ(messages[1].second, menu);

    EXPECT_EQ(messages[2].first, 30006);
    EXPECT_EQ(messages[2].second, (std::vector<std::string>{"30001=11", "11122=9101", "11122=257", "65535"}));
    EXPECT_EQ(messages[3].first, 30027);
    EXPECT_EQ(messages[3].second, (std::vector<std::string>{"30001=11", "11122=10", "11122=5158", "65535"}));
    std::vector<std::string> codes{"30001=12"};
    for (const char* code : {"30019", "30025", "7010", "7011", "32022", "30024", "32033", "32034", "32036", "32056",
                             "30020", "30021", "32076", "32080", "32074", "32024"})
        codes.push_back(std::string("11122=") + code);
    codes.push_back("65535");
    EXPECT_EQ(messages[4].first, 30007);
    EXPECT_EQ(messages[4].second, codes);
}

TEST(QuotixRegistration, AFlagStopsAfterTheIdentityAndARefusedAppendLosesOnlyItsMessage)
{
    VectorSink flagged;
    KorvuByteSink buffer{&flagged, &VectorSink::Append, 0, {}};
    const std::uint8_t flag = 1;
    AppendDllInfo(&buffer, &flag, RegistrationIds{});
    const auto only = Decode(flagged.Bytes);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].first, 30004);

    VectorSink refusing;
    refusing.Refuse = 1;  // the identity is refused
    KorvuByteSink second{&refusing, &VectorSink::Append, 0, {}};
    const std::uint8_t none = 0;
    AppendDllInfo(&second, &none, RegistrationIds{});
    const auto rest = Decode(refusing.Bytes);
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_EQ(rest[0].first, 30005);
    AppendDllInfo(nullptr, &none, RegistrationIds{});  // nothing to append to: nothing happens
}

// ---- live quotes ---------------------------------------------------------------------------------

TEST_F(PluginMessagesTest, ALiveQuoteReachesTheWatchesAsTheHostHandedIt)
{
    BroadCastRecord quote;
    auto* in = reinterpret_cast<std::uint8_t*>(static_cast<KorvuBroadCastRecord*>(&quote));
    for (std::size_t i = 0; i < sizeof(KorvuBroadCastRecord); ++i)
        in[i] = static_cast<std::uint8_t>(i + 1);  // distinct, never zero
    quote.SetKey(ScriptKey("NSEFO", "35001"));
    quote.SetLastPrice(26012.5);
    quote.SetBestSellQty(300);
    messages.OnWatchRecord(&quote);
    messages.OnWatchRecord(nullptr);
    ASSERT_EQ(watches.Broadcasts.size(), 1u);
    const BroadCastRecord& seen = watches.Broadcasts[0];
    EXPECT_EQ(KeyOf(seen.GetKey()), "NSEFO|35001");
    EXPECT_EQ(seen.LastPrice(), 26012.5);
    EXPECT_EQ(seen.BestSellQty(), 300u);
    // Every byte as it came, the depth below the best levels and the header's spare included.
    EXPECT_EQ(std::memcmp(static_cast<const KorvuBroadCastRecord*>(&seen), in, sizeof(KorvuBroadCastRecord)), 0);
    EXPECT_EQ(seen.HeaderValue(), quote.HeaderValue());
}

// ---- OnMessage -----------------------------------------------------------------------------------

TEST_F(PluginMessagesTest, QuoteAnswersAreStoredAndQueuedInOrderAndShortRecordsSkipped)
{
    auto answer = Message(kCodeQuoteAnswer);
    for (const char* id : {"35001", "35002", "40001"}) {
        BroadCastRecord record;
        record.SetKey(ScriptKey("NSEFO", id));
        answer.AddBytes(Tag::Data, static_cast<KorvuBroadCastRecord*>(&record), sizeof(KorvuBroadCastRecord));
    }
    answer.AddBytes(Tag::Data, "short", 5);
    answer.Finish();
    KorvuMessageView view{answer.GetData(), answer.GetSize(), 0, kCodeQuoteAnswer, {}};
    EXPECT_EQ(messages.OnMessage(&view), 1);
    EXPECT_EQ(watches.Queued, (std::vector<std::string>{"NSEFO|35001", "NSEFO|35002", "NSEFO|40001"}));
    BroadCastRecord kept;
    EXPECT_TRUE(hub.GetBroadCastRecord(ScriptKey("NSEFO", "35002"), kept, false));
}

TEST_F(PluginMessagesTest, AChangedMasterIsDecodedAndPostedToTheUiThread)
{
    std::vector<std::function<void()>> posted;
    TestEnvironment keeping;
    keeping.post = [&](std::function<void()> work) { posted.push_back(std::move(work)); };
    CPluginMessages posting{table, hub, watches, watchLock, worker, callbacks, keeping};

    auto master = Message(kCodeMasterChanged);
    KORV::CVRKMasterImpl codec;
    codec.EncodeSecurity(master, host.Masters[0], false);
    master.Finish();
    KorvuMessageView view{master.GetData(), master.GetSize(), 0, kCodeMasterChanged, {}};
    posting.OnMessage(&view);
    EXPECT_TRUE(watches.Calls.empty()) << "nothing reaches the watches on the session's thread";
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    EXPECT_EQ(watches.Calls, std::vector<std::string>{"master NSEFO|35001"});

    auto empty = Message(kCodeMasterChanged);  // no key: skipped
    empty.Finish();
    KorvuMessageView nothing{empty.GetData(), empty.GetSize(), 0, kCodeMasterChanged, {}};
    posting.OnMessage(&nothing);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(PluginMessagesTest, BadMessagesAreIgnoredWithTheDefaultAnswer)
{
    const std::uint8_t garbage[] = {'#', 1, 0, 0, 0, '#', 0x11, 0x27, 0xFF, 0xFF, 1, 2};
    KorvuMessageView view{garbage, sizeof garbage, 0, 0, {}};
    EXPECT_EQ(messages.OnMessage(&view), 1);
    EXPECT_EQ(messages.OnPluginMessage(&view), 1);
    EXPECT_EQ(messages.OnMessage(nullptr), 1);
    EXPECT_EQ(messages.OnPluginMessage(nullptr), 1);
    KorvuMessageView empty{nullptr, 0, 0, 0, {}};
    EXPECT_EQ(messages.OnPluginMessage(&empty), 1);
}

TEST_F(PluginMessagesTest, ATradeHighlightsItsScriptAtTheNextTick)
{
    struct Highlights : IWatchManager {
        IWatchGridRows* NewWatch() override { return nullptr; }
        void HighlightScript(const ScriptKey& key) override { Keys.push_back(KeyOf(key)); }
        void SetNetQty(const ScriptKey&, std::int32_t) override {}
        std::vector<std::string> Keys;
    };
    auto manager = std::make_unique<Highlights>();
    Highlights* seen = manager.get();
    hub.SetWatchManager(std::move(manager));

    auto trade = Message(kCodeTrade);
    trade.AddStdString(Tag::Exchange, "NSEFO");
    trade.AddStdString(Tag::SecurityID, "35001");
    trade.Finish();
    KorvuMessageView view{trade.GetData(), trade.GetSize(), 0, kCodeTrade, {}};
    messages.OnMessage(&view);
    EXPECT_TRUE(seen->Keys.empty());
    EXPECT_EQ(messages.OnDataHubTimer(50), 7);
    EXPECT_EQ(seen->Keys, std::vector<std::string>{"NSEFO|35001"});
}

// ---- the greeting ----------------------------------------------------------------------------------

TEST_F(PluginMessagesTest, TheGreetingRestoresTheWorkspaceReadsTheOptionsAndAsksForExchanges)
{
    auto& workspace = host.Settings[false];
    workspace["PLUGINDLLS\\Quotix\\Profile"];
    workspace["PLUGINDLLS\\Quotix\\Profile\\Main"]["Name"] = "Main";
    workspace["PLUGINDLLS\\Quotix\\Profile\\Options"]["Name"] = "Options";
    const auto int32 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto& global = workspace["PLUGINDLLS\\Quotix\\GlobalPropery"];
    global["MultipleAllow"] = int32(1);
    global["GlobalInsertBefore"] = int32(0);
    global["SecurityID Editable"] = int32(1);
    global["Zero LTP"] = int32(1);
    host.Properties[u"IV Display"] = u"Future";
    host.Rates["NSEFO|FUTIDX"] = 7.5;

    auto greeting = Message(Plugins::kCodeHostInit);
    greeting.Add(Tag::PluginLogHandle, std::uint64_t{5});
    greeting.Add(Tag::PluginLoadValue, std::int32_t{7});
    greeting.Add(Tag::UserType, std::int32_t{14});
    greeting.Finish();
    KorvuMessageView view{greeting.GetData(), greeting.GetSize(), 0, Plugins::kCodeHostInit, {}};
    EXPECT_EQ(messages.OnMessage(&view), 1);

    EXPECT_EQ(messages.HostLoadValue(), 7);
    EXPECT_EQ(hub.UserKind(), 14);
    EXPECT_EQ(watches.Calls,
              (std::vector<std::string>{"restore PLUGINDLLS\\Quotix\\Profile\\Main\\",
                                        "restore PLUGINDLLS\\Quotix\\Profile\\Options\\", "focus -1", "load recent"}));
    EXPECT_TRUE(hub.Options().MultipleAllow);
    EXPECT_FALSE(hub.Options().InsertBefore);
    EXPECT_EQ(hub.Options().InsertPosition, "After");
    EXPECT_EQ(hub.Options().IvSource, IvSourceKind::Future);
    EXPECT_TRUE(hub.Options().SecurityIdEditable);
    EXPECT_TRUE(hub.Options().ZeroLtp);
    EXPECT_FALSE(hub.Options().Spread);
    // The exchange list came back (30012): a configured rate, and 10 % where there is none.
    EXPECT_EQ(SentCount(Plugins::kCodeExchangeListRequest), 1u);
    EXPECT_DOUBLE_EQ(hub.GetInterestRate("NSEFO", "FUTIDX"), 0.075);
    EXPECT_DOUBLE_EQ(hub.GetInterestRate("NSEFO", "OPTIDX"), 0.1);
    EXPECT_DOUBLE_EQ(hub.GetInterestRate("NSECM", "EQUITY"), 0.1);
}

TEST_F(PluginMessagesTest, AGreetingWithoutSettingsKeepsTheDefaults)
{
    auto greeting = Message(Plugins::kCodeHostInit);
    greeting.Finish();
    KorvuMessageView view{greeting.GetData(), greeting.GetSize(), 0, Plugins::kCodeHostInit, {}};
    messages.OnMessage(&view);
    EXPECT_FALSE(hub.Options().MultipleAllow);
    EXPECT_TRUE(hub.Options().InsertBefore);
    EXPECT_EQ(hub.Options().IvSource, IvSourceKind::Synthetic);
    EXPECT_EQ(watches.Calls, (std::vector<std::string>{"focus -1", "load recent"}));
}

// ---- OnPluginMessage -------------------------------------------------------------------------------

TEST_F(PluginMessagesTest, TheNoticesReachTheWatchesAndEveryCodeAnswersOne)
{
    struct Case {
        std::uint16_t code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {kCodeThemeChanged, {"themes"}},
        {kCodeLoadSettings, {"load recent"}},
        {kCodeSaveSettings, {"save settings"}},
        {kCodeQueryClose, {"save all"}},
        {kCodeMasterEnd, {}},
        {kCodePropertyChanged, {}},
        {12345, {}},
    };
    for (const Case& c : cases) {
        watches.Calls.clear();
        auto message = Message(c.code);
        EXPECT_EQ(Deliver(message), 1) << c.code;
        EXPECT_EQ(watches.Calls, c.calls) << c.code;
    }
    host.Properties[u"Expiry Difference"] = u"Exclude";
    auto load = Message(kCodeLoadSettings);
    Deliver(load);
    EXPECT_FALSE(hub.Options().IncludeExpiryDay);
}

TEST_F(PluginMessagesTest, AddScriptsKeepsOneRowPerScriptUnlessMultipleAreAllowed)
{
    auto add = [&] {
        auto message = Message(kCodeAddScripts);
        message.AddStdString(Tag::Exchange, "NSEFO");
        message.AddStdString(Tag::SecurityID, "35001");
        message.AddStdString(Tag::Exchange, "NSEFO");
        message.AddStdString(Tag::SecurityID, "35002");
        return Deliver(message);
    };
    EXPECT_EQ(add(), 1);  // no current watch: nothing
    EXPECT_TRUE(watches.Grid.Rows.empty());

    watches.Current = &watches.Grid;
    add();
    EXPECT_EQ(watches.Grid.Rows, (std::vector<std::string>{"NSEFO|35001", "NSEFO|35002"}));
    EXPECT_TRUE(watches.Grid.Changed);
    add();  // "MultipleAllow" off: both already there
    EXPECT_EQ(watches.Grid.Rows.size(), 2u);
    hub.Options().MultipleAllow = true;
    add();
    EXPECT_EQ(watches.Grid.Rows.size(), 4u);

    // The derivative chain takes no scripts this way.
    watches.Current = &watches.Chain;
    add();
    EXPECT_TRUE(watches.Chain.Rows.empty());
}

TEST_F(PluginMessagesTest, AddScriptsWithoutSelectingPutsTheSelectionBack)
{
    watches.Current = &watches.Grid;
    watches.Grid.Selection = 3;
    auto message = Message(kCodeAddScripts);
    message.Add(Tag::AddScriptsSelect, std::uint8_t{0});
    message.Add(Tag::AddScriptsAfterOnly, std::uint8_t{1});
    message.AddStdString(Tag::Exchange, "NSECM");
    message.AddStdString(Tag::SecurityID, "2885");
    message.Add(Tag::AddScriptsEmptyRow, std::int32_t{0});
    Deliver(message);
    EXPECT_EQ(watches.Grid.Rows, (std::vector<std::string>{"NSECM|2885", ""}));
    EXPECT_EQ(watches.Grid.Calls, (std::vector<std::string>{"insert NSECM|2885 at 3 after", "select 3", "excel"}));
}

TEST_F(PluginMessagesTest, RequestsAboutABarAnswerOnlyForAnOpenWatch)
{
    watches.WatchWindow = 77;
    const KorvuHandleId requester = Id(reinterpret_cast<const void*>(&Requester));

    auto ask = [&](std::uint16_t code, KorvuHandleId window) {
        auto message = Message(code);
        message.Add(Tag::ReplyCallback, static_cast<std::uint64_t>(requester));
        message.Add(Tag::PluginWindow, static_cast<std::int64_t>(window));
        Deliver(message);
    };
    ask(kCodeSelectedBlock, 78);  // not a watch: the end only
    EXPECT_EQ(g_replies, std::vector<std::uint16_t>{kCodeSelectedBlockEnd});
    EXPECT_TRUE(watches.Grid.Calls.empty());
    g_replies.clear();
    ask(kCodeSelectedBlock, 77);
    EXPECT_EQ(g_replies, std::vector<std::uint16_t>{kCodeSelectedBlockEnd});
    EXPECT_EQ(watches.Grid.Calls, std::vector<std::string>{"block"});

    g_replies.clear();
    ask(kCodeSelectedScriptRequest, 78);  // the empty answer
    ask(kCodeSelectedScriptRequest, 77);
    EXPECT_EQ(g_replies, (std::vector<std::uint16_t>{kCodeSelectedScriptReply, kCodeSelectedScriptReply}));

    // Without a reply callback nothing is sent.
    g_replies.clear();
    auto anonymous = Message(kCodeSelectedBlock);
    anonymous.Add(Tag::PluginWindow, std::int64_t{77});
    Deliver(anonymous);
    auto list = Message(kCodeListWatches);
    Deliver(list);
    EXPECT_TRUE(g_replies.empty());

    auto named = Message(kCodeListWatches);
    named.Add(Tag::ReplyCallback, static_cast<std::uint64_t>(requester));
    Deliver(named);
    auto scripts = Message(kCodeWatchScripts);
    scripts.Add(Tag::ReplyCallback, static_cast<std::uint64_t>(requester));
    Deliver(scripts);
    EXPECT_EQ(g_replies, (std::vector<std::uint16_t>{kCodeWatchList, kCodeWatchScriptsEnd}));
}

TEST_F(PluginMessagesTest, ThePropertyCallbacksActOnlyOnAnOpenWatch)
{
    watches.WatchWindow = 77;
    int list = 0, property = 0;
    messages.FillPropertySheet(&list, reinterpret_cast<void*>(std::uintptr_t{78}));
    messages.PropertyChanged(&property, reinterpret_cast<void*>(std::uintptr_t{78}));
    messages.FillPropertySheet(nullptr, reinterpret_cast<void*>(std::uintptr_t{77}));
    EXPECT_TRUE(watches.Grid.Calls.empty());
    messages.FillPropertySheet(&list, reinterpret_cast<void*>(std::uintptr_t{77}));
    messages.PropertyChanged(&property, reinterpret_cast<void*>(std::uintptr_t{77}));
    EXPECT_EQ(watches.Grid.Calls, (std::vector<std::string>{"fill", "apply"}));
}

TEST_F(PluginMessagesTest, APositionNoticeReachesTheHubsQueue)
{
    struct Quantities : IWatchManager {
        IWatchGridRows* NewWatch() override { return nullptr; }
        void HighlightScript(const ScriptKey&) override {}
        void SetNetQty(const ScriptKey& key, std::int32_t quantity) override
        {
            Set.push_back(KeyOf(key) + " " + std::to_string(quantity));
        }
        std::vector<std::string> Set;
    };
    auto manager = std::make_unique<Quantities>();
    Quantities* seen = manager.get();
    hub.SetWatchManager(std::move(manager));
    auto notice = Message(kCodePositionNotice);
    notice.Add(Tag::NetQuantity, std::int32_t{-50});
    notice.Add(Tag::PositionShow, std::int32_t{1});
    notice.AddStdString(Tag::Exchange, "NSEFO");
    notice.AddStdString(Tag::SecurityID, "35001");
    Deliver(notice);
    hub.DrainPositionQueue();
    EXPECT_EQ(seen->Set, std::vector<std::string>{"NSEFO|35001 -50"});
    EXPECT_EQ(hub.GetNetQty(ScriptKey("NSEFO", "35001")), -50);
}

// ---- start-up and the worker -------------------------------------------------------------------------

TEST_F(PluginMessagesTest, TwoStartupsSetOneTimerAndStartOneWorkerWhichStopsInItsBound)
{
    host.Properties[u"Expiry Difference"] = u"Include";
    auto startup = Message(kCodeStartup);
    Deliver(startup);
    auto again = Message(kCodeStartup);
    Deliver(again);

    EXPECT_EQ(SentCount(kCodeSetTimer), 1u);
    ASSERT_EQ(host.Timers.size(), 1u);
    EXPECT_EQ(host.Timers.begin()->second.PeriodMs, 1000);
    EXPECT_EQ(host.Timers.begin()->second.Callback, &TimerEntry);
    EXPECT_TRUE(hub.Options().IncludeExpiryDay);
    EXPECT_EQ(asked, (std::vector<std::string>{"Velmoth64R.so", "Velmoth64R.so"}));
    EXPECT_FALSE(hub.Options().SiblingPresent);
    EXPECT_EQ(watches.Calls, (std::vector<std::string>{"themes", "roll-overs", "themes", "roll-overs"}));
    EXPECT_TRUE(worker.Started());
    EXPECT_FALSE(worker.Start()) << "the worker starts once a run";

    worker.Stop();
    EXPECT_FALSE(worker.Start()) << "nor again after it stopped";
}

// Each log-in starts the plug-in again: the default watch is made at the first start-up that
// finds its contracts, and never again in the run.
TEST_F(PluginMessagesTest, TheDefaultWatchIsMadeOnceARunHoweverOftenTheUserLogsIn)
{
    struct Grid : IWatchGridRows {
        void InsertScriptRow(WatchRow&, int& position, bool) override { ++position; }
        void RedrawRows() override {}
    };
    struct Manager : RecordingManager {
        IWatchGridRows* NewWatch() override
        {
            ++Watches;
            return &Rows;
        }
        Grid Rows;
    };
    auto manager = std::make_unique<Manager>();
    Manager* made = manager.get();
    hub.SetWatchManager(std::move(manager));
    host.DefaultWatchShown = true;
    const auto masters = host.Masters;
    host.Masters.clear();
    auto first = Message(kCodeStartup);
    Deliver(first);
    EXPECT_EQ(made->Watches, 0) << "no contract yet, no watch";
    host.Masters = masters;
    for (int logIn = 0; logIn < 3; ++logIn) {
        auto startup = Message(kCodeStartup);
        Deliver(startup);
    }
    EXPECT_EQ(made->Watches, 1);
    worker.Stop();
}

// Run under the tsan preset: quote answers and trades on their threads, master changes
// posted to the UI thread, live quotes there and the worker's flush, all at once.
TEST_F(PluginMessagesTest, TheThreadsShareOnlyWhatTheirLocksGuard)
{
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;
    TestEnvironment keeping;
    keeping.post = [&](std::function<void()> work) {
        std::lock_guard guard(postedLock);
        posted.push_back(std::move(work));
    };
    auto state = std::make_shared<ExcelGridState>();
    state->Link->Open();
    CWatchWorker flusher([state] { FlushExcelState(*state); }, 1ms, 2000ms);
    CPluginMessages threaded{table, hub, watches, watchLock, flusher, callbacks, keeping};
    ASSERT_TRUE(flusher.Start());

    auto build = [](std::uint16_t code, const std::function<void(Base::CTagValueMessage&)>& fill) {
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, code);
        fill(message);
        message.Finish();
        return std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize());
    };
    BroadCastRecord quote;
    quote.SetKey(ScriptKey("NSEFO", "35001"));
    const auto answer = build(kCodeQuoteAnswer, [&](auto& m) {
        m.AddBytes(Tag::Data, static_cast<KorvuBroadCastRecord*>(&quote), sizeof(KorvuBroadCastRecord));
    });
    const auto trade = build(kCodeTrade, [](auto& m) {
        m.AddStdString(Tag::Exchange, "NSEFO");
        m.AddStdString(Tag::SecurityID, "35001");
    });
    const auto master = build(kCodeMasterChanged, [&](auto& m) {
        KORV::CVRKMasterImpl codec;
        codec.EncodeSecurity(m, host.Masters[1], false);
    });
    constexpr int kRounds = 200;
    std::thread broadcast([&] {
        for (int i = 0; i < kRounds; ++i) {
            KorvuMessageView view{answer.data(), static_cast<std::uint32_t>(answer.size()), 0, kCodeQuoteAnswer, {}};
            threaded.OnMessage(&view);
        }
    });
    std::thread session([&] {
        for (int i = 0; i < kRounds; ++i) {
            KorvuMessageView one{trade.data(), static_cast<std::uint32_t>(trade.size()), 0, kCodeTrade, {}};
            threaded.OnMessage(&one);
            KorvuMessageView two{master.data(), static_cast<std::uint32_t>(master.size()), 0, kCodeMasterChanged, {}};
            threaded.OnMessage(&two);
        }
    });
    BroadCastRecord live;
    live.SetKey(ScriptKey("NSEFO", "35001"));
    for (int i = 0; i < kRounds; ++i) {
        threaded.OnWatchRecord(&live);
        threaded.OnDataHubTimer(50);
        std::lock_guard guard(state->Lock);
        state->Pending[&host.Masters[0]].NetQty = i;
    }
    broadcast.join();
    session.join();
    flusher.Stop();
    for (auto& work : posted)
        work();
    EXPECT_EQ(watches.Queued.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(watches.Broadcasts.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(posted.size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(watches.Calls.back(), "master NSEFO|35002");
}

TEST(QuotixWorker, FlushesEachPeriodAndAStuckFlushDoesNotHoldTheStop)
{
    std::mutex lock;
    std::condition_variable flushed;
    int rounds = 0;
    {
        CWatchWorker worker(
            [&] {
                std::lock_guard guard(lock);
                ++rounds;
                flushed.notify_all();
            },
            1ms, 2000ms);
        ASSERT_TRUE(worker.Start());
        std::unique_lock guard(lock);
        flushed.wait(guard, [&] { return rounds >= 3; });
    }  // the destructor stops and joins

    // The flush's flags outlive the test's scope: the left thread may still read them.
    struct Flags {
        std::atomic<bool> Release{false};
        std::atomic<bool> Entered{false};
        std::atomic<bool> Left{false};
    };
    auto flags = std::make_shared<Flags>();
    auto stuck = std::make_unique<CWatchWorker>(
        [flags] {
            flags->Entered = true;
            while (!flags->Release)
                std::this_thread::yield();
            flags->Left = true;
        },
        1ms, 10ms);
    ASSERT_TRUE(stuck->Start());
    while (!flags->Entered)
        std::this_thread::yield();
    stuck->Stop();  // returns after its bound though the flush is still running
    EXPECT_FALSE(flags->Left);
    stuck.reset();  // the worker goes; its thread keeps what it shares
    flags->Release = true;
}

TEST(QuotixExcelLink, AFlushHandsTheChangedRowsToALinkThatIsOn)
{
    struct RecordingLink : CExcelLink {
        bool UpdateRow(const ExcelRowRecord& record) override
        {
            Rows.push_back(record.NetQty);
            return true;
        }
        bool WriteGrid(const ExcelRowRecord&, int&, int, bool) override { return true; }
        bool ResumeUpdates() override
        {
            ++Resumed;
            return true;
        }
        void Close() override {}
        std::vector<int> Rows;
        int Resumed = 0;
    };
    ExcelGridState state;
    auto link = std::make_unique<RecordingLink>();
    RecordingLink* seen = link.get();
    state.Link = std::move(link);
    state.Bar = 9;
    MasterRecord first{}, second{};
    state.Pending[&first].NetQty = 1;
    state.Pending[&second].NetQty = 2;
    EXPECT_EQ(FlushExcelState(state), 0) << "a link that is off writes nothing";
    EXPECT_TRUE(state.Pending.empty());

    seen->Open();
    EXPECT_EQ(seen->WorkbookName(), "Watch.xlsx");
    EXPECT_TRUE(seen->StartRequested());
    state.Pending[&first].NetQty = 1;
    EXPECT_EQ(FlushExcelState(state), 1);
    EXPECT_EQ(seen->Rows, std::vector<int>{1});
    EXPECT_EQ(seen->WatchBar(), 9u);
    EXPECT_EQ(seen->Resumed, 1);
}

// ---- the menu commands -------------------------------------------------------------------------------

// Widgets need the one application of the process, whichever test makes it first.
struct WithApplication {
    WithApplication()
    {
        UI::Test::App();
    }
};

class PluginCommandsTest : public PluginMessagesTest {
protected:
    void SetUp() override
    {
        PluginMessagesTest::SetUp();
        g_selectedExchange = "NSEFO";
        g_selectedId = "35001";
    }
    // The bar answers the selected-script question as another plug-in's bar would.
    void BarAnswers()
    {
        host.WindowCallbacks[table.RegisterWindow(reinterpret_cast<KorvuWindow>(bar))] =
            Id(reinterpret_cast<const void*>(&BarAnswer));
    }

    WithApplication application;
    QWidget focusWidget;
    QWidget barWidget;
    QWidget* focus = &focusWidget;
    QWidget* bar = &barWidget;
    // The focus a test sets, held by the test's bar; no main window.
    struct TestWindows final : ICommandWindows {
        explicit TestWindows(PluginCommandsTest& t) : test(t) {}
        QWidget* FocusWidget() override { return test.focus; }
        QWidget* HostBar(QWidget* widget) override { return widget == test.focus ? test.bar : nullptr; }
        QWidget* MainWindow() override { return nullptr; }
        PluginCommandsTest& test;
    };
    TestWindows windows{*this};
    ScriptedChooser chooser;
    CPluginCommands Commands() { return CPluginCommands(table, hub, watches, messages, chooser, windows); }
};

TEST_F(PluginCommandsTest, CreateWatchMakesAWatchAndAsksTheFocusedBarForItsScript)
{
    auto* manager = static_cast<RecordingManager*>(hub.GetWatchManager());
    BarAnswers();
    Commands().OnCreateWatchCommand();
    EXPECT_EQ(manager->Watches, 1);
    EXPECT_EQ(SentCount(kCodeSelectedScriptRequest), 1u);
    EXPECT_EQ(KeyOf(messages.SelectedKey()), "NSEFO|35001");
    ASSERT_NE(messages.SelectedMaster(), nullptr);
    EXPECT_STREQ(messages.SelectedMaster()->Symbol, "NIFTY");

    focus = nullptr;  // no bar holds the focus: no question
    Commands().OnCreateWatchCommand();
    EXPECT_EQ(manager->Watches, 2);
    EXPECT_EQ(SentCount(kCodeSelectedScriptRequest), 1u);
}

TEST_F(PluginCommandsTest, OpenWatchOpensTheChosenFileOrGivesTheFocusBackWhenCancelled)
{
    chooser.Answer = "/data/Profile/Watch/Nifty.Weekly.qrf";
    BarAnswers();
    Commands().OnOpenWatchCommand();
    EXPECT_EQ(watches.Calls, (std::vector<std::string>{"open /data/Profile/Watch/|Nifty.Weekly",
                                                       "recent /data/Profile/Watch/Nifty.Weekly.qrf 0"}));
    EXPECT_EQ(SentCount(kCodeSelectedScriptRequest), 1u);

    watches.Calls.clear();
    chooser.Answer.clear();
    Commands().OnOpenWatchCommand();
    EXPECT_TRUE(watches.Calls.empty());
    EXPECT_EQ(SentCount(kCodeSelectedScriptRequest), 1u);
}

TEST_F(PluginCommandsTest, DerivativeChainFillsTheChainAndAsksForTheMastersOncePerRun)
{
    BarAnswers();
    host.BarIds.clear();
    Commands().OnDerivativeChainCommand();
    EXPECT_EQ(SentCount(kCodeDerivativeChain), 1u);
    ASSERT_FALSE(watches.Calls.empty());
    EXPECT_EQ(watches.Calls.front().rfind("chain ", 0), 0u);
    // The first expiry's NIFTY contracts: its future and six options.
    EXPECT_EQ(watches.Chain.Rows.size(), 7u);
    EXPECT_EQ(watches.Chain.Calls.front(), "remove all");
    EXPECT_EQ(watches.Chain.Calls.back(), "colours");

    Commands().OnDerivativeChainCommand();
    EXPECT_EQ(SentCount(kCodeDerivativeChain), 1u) << "the chain request goes once a run";
    EXPECT_EQ(watches.Chain.Rows.size(), 7u);
}

TEST_F(PluginCommandsTest, DerivativeChainRefusesACashScript)
{
    g_selectedExchange = "NSECM";
    g_selectedId = "2885";
    BarAnswers();
    box.Script(1);
    Commands().OnDerivativeChainCommand();
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "DerivativeChain");
    EXPECT_EQ(box.Shown()[0].text, "DerivativeChain not open in CM script ");
    EXPECT_TRUE(watches.Calls.empty()) << "nothing is made";
    EXPECT_EQ(SentCount(kCodeDerivativeChain), 0u);
}

TEST_F(PluginCommandsTest, DerivativeChainWithoutASelectedScriptShowsTheEmptyChain)
{
    focus = nullptr;
    Commands().OnDerivativeChainCommand();
    EXPECT_EQ(SentCount(kCodeSelectedScriptRequest), 0u);
    EXPECT_EQ(SentCount(kCodeDerivativeChain), 0u);
    EXPECT_TRUE(watches.Chain.Rows.empty());
    EXPECT_EQ(watches.Chain.Calls, (std::vector<std::string>{"show", "colours"}));
}

}  // namespace
}  // namespace VRK::Quotix
