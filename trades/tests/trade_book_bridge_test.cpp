#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/tags.h"
#include "base/tests/packed_value.h"
#include "base/wire/tag_value.h"
#include "net/access/session_seams.h"
#include "platform/tests/temp_folder.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/manual_trade_bar.h"
#include "trades/trade_book_bridge.h"
#include "trades/tests/trade_book_fakes.h"
#include "ui/tests/ui_test_support.h"
#include "ui/xml/xml_settings.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;

class CReplies final : public VRK::Net::IPluginReplyPath {
public:
    void CallReply(std::uint64_t callback, VRK::Base::CTagValueMessage& message) override
    {
        std::lock_guard lock(m_lock);
        Calls.push_back({callback, {message.GetData(), message.GetData() + message.GetSize()}});
    }
    struct Call {
        std::uint64_t Callback;
        std::vector<std::uint8_t> Bytes;
    };
    std::vector<Call> Calls;

private:
    std::mutex m_lock;
};

std::string IdOf(const TradeRecord& t) { return std::string(FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID)); }

class TradeBookBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VRK::UI::Test::App();
        ::setenv("KORVU_HOME", home.Path().c_str(), 1);
        VRK::UI::CVRKPXMLSettings::ResetTrees();
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(store.Load("ManualTrade"));
    }
    void TearDown() override
    {
        store.SetTradeListener(nullptr);
        store.SetDeleteDataView(nullptr);
        ::unsetenv("KORVU_HOME");
        VRK::UI::CVRKPXMLSettings::ResetTrees();
    }
    // The bridge and the bar over the store; the bar's grid answers for window id 1, the
    // bar itself for id 2.
    void MakeBook()
    {
        CTradeBookBridge::Services s;
        s.store = &storeSide;
        s.session = &session;
        s.replies = &replies;
        bridge = std::make_unique<CTradeBookBridge>(std::move(s));
        store.SetTradeListener(bridge.get());
        store.SetDeleteDataView(bridge.get());
        ManualTradeGridServices grid;
        grid.frame = &frame;
        bar = std::make_unique<CManualTradeBar>(bridge->GridServices(std::move(grid)));
        bridge->AttachBarGrid(bar->GetGrid());
        session.SetWindow(1, bar->GetGrid());
        session.SetWindow(2, bar.get());
    }
    void Save(const char* id, std::int32_t quantity, std::uint8_t deleted = 0)
    {
        TradeRecord t = MakeTrade(id, 1, quantity);
        t.Deleted = deleted;
        store.SaveTrade(t, false);
    }
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < bar->GetGrid()->RowCount(); ++i)
            ids.push_back(IdOf(TradeOfRow(bar->GetGrid()->RowAt(i))));
        return ids;
    }
    const TradeBookRow* Find(const char* id) const
    {
        for (std::size_t i = 0; i < bar->GetGrid()->RowCount(); ++i)
            if (IdOf(TradeOfRow(bar->GetGrid()->RowAt(i))) == id)
                return &bar->GetGrid()->RowAt(i);
        return nullptr;
    }
    void Ask(std::uint16_t code, std::uint64_t window, std::uint64_t callback)
    {
        const std::vector<std::uint8_t> bytes = Request(code, window, callback);
        bridge->AnswerPluginRequest(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    std::vector<std::uint8_t> Request(std::uint16_t code, std::uint64_t window, std::uint64_t callback)
    {
        VRK::Base::CTagValueMessage request;
        request.Add(Tag::MessageCode, code);
        request.Add(Tag::PluginWindow, window);
        if (callback != 0)
            request.Add(Tag::ReplyCallback, callback);
        request.Finish();
        return {request.GetData(), request.GetData() + request.GetSize()};
    }

    VRK::Test::CTempFolder home;
    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CRecordingEngine engine;
    CManualTradeProfile store{&engine, FixedNowNs};
    CReplies replies;
    CProfileTradeBookStore storeSide{store};
    CFakeTradeBookSession session;
    CFakeTradeBookFrame frame;
    std::unique_ptr<CTradeBookBridge> bridge;
    std::unique_ptr<CManualTradeBar> bar;
};

TEST_F(TradeBookBridgeTest, TheBarListsTheLiveTradesAndFollowsTheStoreOneBatchAtATime)
{
    for (const char* id : {"A", "B", "C", "D", "E", "F", "G"})
        Save(id, 10);
    Save("F", 10, 1);
    Save("G", 10, 1);
    MakeBook();
    EXPECT_EQ(session.registrations, 1);  // the grid told the plug-in host it exists
    EXPECT_EQ(Ids(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));

    CManualTradeGrid dialogGrid(bridge->GridServices());
    dialogGrid.OnCreate();
    CScriptedDeleteView dialogSide;  // no kind chosen: the dialog's grid takes nothing
    bridge->AttachDeleteDataDialog(&dialogGrid, &dialogSide);

    auto onWorker = [](auto&& work) { std::thread(std::forward<decltype(work)>(work)).join(); };
    // An insert on the session's thread.
    onWorker([&] { EXPECT_FALSE(store.InsertTradeIfNew(MakeTrade("H", 1, 5))); });
    EXPECT_EQ(bar->GetGrid()->RowCount(), 5U);  // nothing until the batch
    VRK::UI::Test::Pump();
    EXPECT_EQ(bar->GetGrid()->RowCount(), 6U);
    // A new virtual trade (32051): stored, then offered to the dialog.
    onWorker([&] {
        TradeRecord t = MakeTrade("I", 2, 4);
        store.SaveTrade(t, true);
        bridge->AddDeleteDataRow(t);
    });
    VRK::UI::Test::Pump();
    ASSERT_NE(Find("I"), nullptr);
    // A modified virtual trade (32103).
    onWorker([&] {
        TradeRecord t = store.GetTrade(MakeTrade("A", 1, 0));
        t.Quantity = 3;
        store.SaveTrade(t, true);
        bridge->UpdateTradeBookRow(t);
    });
    VRK::UI::Test::Pump();
    EXPECT_EQ(Find("A")->Quantity, 3);
    // A deletion, and the deletion of a trade the bar never listed.
    onWorker([&] {
        TradeRecord t = store.GetTrade(MakeTrade("B", 1, 0));
        t.Deleted = 1;
        store.SaveTrade(t, true);
        TradeRecord unknown = MakeTrade("Z", 1, 1);
        unknown.Deleted = 1;
        bridge->OnTradesChanged({unknown});
    });
    VRK::UI::Test::Pump();
    EXPECT_EQ(Find("B"), nullptr);
    EXPECT_EQ(Find("Z"), nullptr);
    // A conversion of part of a trade.
    store.SetConversionValues({4, 0, 0, 1, "NEW"});
    onWorker([&] { store.ConvertStrategyName(MakeTrade("C", 1, 0), false); });
    VRK::UI::Test::Pump();
    EXPECT_EQ(Find("C")->Quantity, 6);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"A", "C", "D", "E", "H", "I"}));

    EXPECT_EQ(dialogGrid.RowCount(), 0U);
    bridge->AttachDeleteDataDialog(nullptr, nullptr);
    EXPECT_EQ(bridge->CurrentGrid(), nullptr);  // the dialog's grid was the current one
}

TEST_F(TradeBookBridgeTest, RowsFromTwoThreadsKeepEachSendersOrder)
{
    MakeBook();
    auto sender = [this](char name) {
        for (int i = 0; i < 200; ++i) {
            const std::string id = std::string(1, name) + std::to_string(1000 + i);
            TradeRecord t = MakeTrade(id.c_str(), 1, i + 1);
            store.SaveTrade(t, false);
        }
    };
    std::thread a(sender, 'a'), b(sender, 'b');
    a.join();
    b.join();
    EXPECT_EQ(bar->GetGrid()->RowCount(), 0U);
    VRK::UI::Test::Pump();
    ASSERT_EQ(bar->GetGrid()->RowCount(), 400U);
    std::map<char, std::string> last;
    for (const std::string& id : Ids()) {
        EXPECT_LT(last[id[0]], id) << "out of its sender's order";
        last[id[0]] = id;
    }
}

TEST_F(TradeBookBridgeTest, APlugInIsAnsweredFromTheNamedGridWhileTheUiThreadIsBusy)
{
    Save("A", 10);
    MakeBook();
    CManualTradeGrid* grid = bar->GetGrid();
    grid->setCurrentIndex(grid->GetSortProxy()->index(0, 3));

    // The UI thread waits in join: the answer comes from the snapshot alone.
    std::thread plugin([&] {
        Ask(32024, 2, 77);  // the bar
        Ask(32022, 1, 78);  // the grid
        Ask(32024, 5, 79);  // a window that is gone
        Ask(32024, 2, 0);   // no reply callback
        Ask(32021, 2, 80);  // not a question
        OnTradeBookPluginMessage(nullptr);
    });
    plugin.join();
    ASSERT_EQ(replies.Calls.size(), 2U);
    EXPECT_EQ(replies.Calls[0].Callback, 77U);
    VRK::Base::CTagValueReader trade(replies.Calls[0].Bytes.data(), replies.Calls[0].Bytes.size());
    ASSERT_TRUE(trade.Frame());
    EXPECT_EQ(trade.GetCode(), 32103);
    EXPECT_GT(replies.Calls[0].Bytes.size(), 150U);  // the trade's fields came with it
    VRK::Base::CTagValueReader script(replies.Calls[1].Bytes.data(), replies.Calls[1].Bytes.size());
    ASSERT_TRUE(script.Frame());
    EXPECT_EQ(script.GetCode(), 32023);

    // Another row selected: the next answer reads it.
    grid->setCurrentIndex(QModelIndex());
    Ask(32024, 2, 81);
    ASSERT_EQ(replies.Calls.size(), 3U);
    EXPECT_EQ(replies.Calls[2].Bytes.size(), VRK::Base::kTagValueHeaderLength + 5U);  // the code alone
}

TEST_F(TradeBookBridgeTest, EscapeAndTheCloseButtonsLeaveTheBarOpenDockedOrFloating)
{
    MakeBook();
    QMainWindow frame;
    bar->setParent(&frame);
    frame.addDockWidget(Qt::RightDockWidgetArea, bar.get());
    frame.show();
    bar->show();
    EXPECT_FALSE(bar->features().testFlag(QDockWidget::DockWidgetClosable));
    for (const bool floating : {false, true}) {
        bar->setFloating(floating);
        bar->show();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(bar->GetGrid(), &escape);
        EXPECT_TRUE(escape.isAccepted());
        QKeyEvent escapeOnBar(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(bar.get(), &escapeOnBar);
        bar->OnPressCloseButton();
        EXPECT_TRUE(bar->OnTabCloseButton());  // handled: the tab area leaves it alone
        VRK::UI::Test::Pump();
        EXPECT_TRUE(bar->isVisible()) << floating;
    }
    bar->setParent(nullptr);
}

TEST_F(TradeBookBridgeTest, TheGridSitsOnePixelInsideItsFrameAfterEveryResize)
{
    MakeBook();
    bar->setFloating(true);
    bar->show();
    auto* pane = static_cast<CManualTradePane*>(bar->widget());
    for (const QSize size : {QSize(420, 300), QSize(260, 180)}) {
        bar->resize(size);
        VRK::UI::Test::Pump();
        EXPECT_EQ(bar->GetGrid()->geometry(), pane->rect().adjusted(1, 1, -1, -1));
        const QImage image = pane->grab().toImage();
        const QColor border = CManualTradePane::BorderColor();
        EXPECT_EQ(image.pixelColor(0, 0), border);
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), border);
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0), border);
    }
}

TEST_F(TradeBookBridgeTest, AProfileSavedInLotModeLoadsInQuantityMode)
{
    {
        CFakeTradeBookFrame lotFrame;
        lotFrame.lotQty = u"Lot";
        ManualTradeGridServices lots;
        lots.frame = &lotFrame;
        CManualTradeGrid grid(lots);
        grid.OnCreate();
        EXPECT_EQ(grid.GetColumnName(kTbQuantity), u"Lot");
        EXPECT_EQ(grid.GetColumnName(kTbPendingQuantity), u"PendingLot");
        grid.SetColumnWidth(kTbQuantity, 77);
        grid.SetColumnWidth(kTbPrice, 88);
        grid.OnSaveColumnProfile();
    }
    VRK::UI::CVRKPXMLSettings::ResetTrees();
    CFakeTradeBookFrame quantityFrame;
    ManualTradeGridServices quantities;
    quantities.frame = &quantityFrame;
    CManualTradeGrid grid(quantities);
    grid.OnCreate();
    EXPECT_EQ(grid.GetColumnName(kTbQuantity), u"Quantity");
    EXPECT_EQ(grid.GetColumnWidth(kTbQuantity), 38);  // the lot entry is not the quantity's
    EXPECT_EQ(grid.GetColumnWidth(kTbPrice), 88);
    EXPECT_FALSE(grid.IsColumnVisible(kTbServer));
    EXPECT_TRUE(grid.IsColumnVisible(kTbSymbol));
}

}  // namespace
}  // namespace VRK::KORV

namespace VRK::KORV {
namespace {

// The bar docked in a frame with a day's trades, then with its filter row open; written as
// pictures when KORVU_SCREENSHOTS names a folder.
TEST_F(TradeBookBridgeTest, TheDockedBarShowsTheTradesAndItsFilterRow)
{
    const char* symbols[] = {"NIFTY", "BANKNIFTY", "RELIANCE", "INFY", "FINNIFTY", "TATAMOTORS"};
    for (int i = 0; i < 12; ++i) {
        const std::string id = "T" + std::to_string(100 + i);
        TradeRecord t = MakeTrade(id.c_str(), static_cast<std::uint8_t>(1 + i % 2), 25 * (i + 1), 100 + 7.5 * i);
        Put(t.Symbol, symbols[i % 6]);
        t.KORVTradeID = i;
        t.KORVOrderID = 500 + i;
        store.SaveTrade(t, false);
    }
    MakeBook();
    QMainWindow frame;
    frame.resize(1100, 520);
    bar->setParent(&frame);
    bar->setWindowTitle(QStringLiteral("Local Trade"));
    frame.setCentralWidget(new QWidget(&frame));
    frame.addDockWidget(Qt::BottomDockWidgetArea, bar.get());
    frame.show();
    bar->show();
    frame.resizeDocks({bar.get()}, {440}, Qt::Vertical);
    VRK::UI::Test::Pump();
    EXPECT_EQ(bar->GetGrid()->RowCount(), 12U);
    const char* shots = std::getenv("KORVU_SCREENSHOTS");
    if (shots != nullptr)
        frame.grab().save(QString::fromLatin1(shots) + "/trade_book_docked.png");
    CManualTradeGrid* grid = bar->GetGrid();
    grid->OnShowFilter();
    grid->SetFilterText(kTbSymbol, QStringLiteral("nif or bank"));
    grid->setCurrentIndex(grid->GetSortProxy()->index(0, 2));
    VRK::UI::Test::Pump();
    EXPECT_EQ(grid->GetSortProxy()->rowCount(), 4);  // NIFTY and BANKNIFTY, not FINNIFTY
    if (shots != nullptr)
        frame.grab().save(QString::fromLatin1(shots) + "/trade_book_filter.png");
    bar->setParent(nullptr);
}

}  // namespace
}  // namespace VRK::KORV
