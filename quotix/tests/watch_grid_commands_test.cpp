// The watch grid's commands offscreen over the fake host: the property page through the
// pane's list calls and an edit back into the one watch it belongs to, settings copied
// between watches, the requests of other plug-ins, master records that changed, the
// clipboard between two watches, and the rows rebuilt from the row table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFocusEvent>
#include <QPixmap>
#include <QMimeData>

#include <cstdlib>
#include <cstring>

#include "fake_host.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_clipboard.h"
#include "quotix/grid/watch_grid_commands.h"
#include "quotix/grid/watch_row_tables.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_profile.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_rules.h"
#include "ui/message_box.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CVRKPGridRow;

// One message as sent: its code and its text and number fields by tag.
struct Sent {
    std::uint16_t Code = 0;
    std::map<std::uint16_t, std::string> Texts;  // every field's raw bytes
};
std::vector<Sent> g_sent;
std::vector<Sent> g_replies;

Sent Parse(const std::uint8_t* bytes, std::uint32_t length)
{
    Sent sent;
    Base::CTagValueReader reader(bytes, length);
    if (!reader.Frame())
        return sent;
    sent.Code = reader.GetCode();
    while (reader.NextTag()) {
        const std::uint16_t tag = reader.GetTag();
        std::uint16_t size = 0;
        std::unique_ptr<std::uint8_t[]> value;
        const std::uint16_t at = reader.GetPosition();
        // Scalars by their width; texts with their length.
        const std::size_t width = tag <= 10000 ? 1 : tag <= 20000 ? 2 : tag <= 30000 ? 4 : tag <= 35000 ? 8
                                  : tag <= 40000 ? 4 : tag <= 45000 ? 8 : tag <= 50000 ? 16 : tag <= 55000 ? 8 : 0;
        if (width != 0) {
            sent.Texts[tag] = std::string(reinterpret_cast<const char*>(reader.GetData() + at), width);
        } else if (reader.GetAlloc(value, size)) {
            sent.Texts[tag] = std::string(reinterpret_cast<const char*>(value.get()), size);
        }
    }
    return sent;
}

std::int32_t CaptureSend(KorvuMessage* message)
{
    const auto send = reinterpret_cast<PluginDataSendFn>(FakeHost::FunctionNamed("PluginDataSend"));
    const std::int32_t result = send(message);
    g_sent.push_back(Parse(message->bytes, message->length));
    return result;
}

int CaptureReply(KorvuMessageView* view)
{
    g_replies.push_back(Parse(view->bytes, view->length));
    return 1;
}

// The grid's host with the messages it sends captured.
struct Host : Testing::WatchGridHost {
    Host()
    {
        g_sent.clear();
        g_replies.clear();
        auto fake = host.Resolver();
        table.Bind([fake](const char* name) -> void* {
            return std::strcmp(name, "PluginDataSend") == 0 ? reinterpret_cast<void*>(&CaptureSend) : fake(name);
        });
        hub.SetUserKind(0);
    }
    std::vector<Sent> SentOf(std::uint16_t code) const
    {
        std::vector<Sent> found;
        for (const Sent& sent : g_sent)
            if (sent.Code == code)
                found.push_back(sent);
        return found;
    }
};

// The watch manager as the commands reach it: watches by name, contexts by index.
struct Directory final : IWatchGridDirectory {
    explicit Directory(GlobalWatchOptions& options) : options(options) {}
    CWatchGrid* FindOpenWatch(const std::u16string& name) override
    {
        for (CWatchGrid* grid : grids)
            if (grid->WatchName() == name)
                return grid;
        return nullptr;
    }
    const std::map<int, std::u16string>& SavedWatchTargets() const override { return saved; }
    std::vector<std::string> RecentWatchFiles() const override { return recent; }
    void OpenWatch(const std::string& name, const std::string& folder, bool force) override
    {
        opened.push_back(name + "@" + folder + (force ? " forced" : ""));
    }
    GlobalWatchOptions& Options() override { return options; }
    void ApplySecurityIdEditable() override { ++securityIdApplied; }
    void SetCurrentWatch(CWatchGrid& grid) override { current = &grid; }
    std::u16string LastOpenedWatchName() const override { return lastOpened; }
    bool IsDerivativeChain(const CWatchGrid& grid) const override { return grid.WatchName() == u"DerivativeChain"; }
    std::uint64_t PropertyContext(CWatchGrid& grid) override
    {
        for (std::size_t index = 0; index < grids.size(); ++index)
            if (grids[index] == &grid)
                return 100 + index;
        return 0;
    }
    CWatchGrid* GridOfPropertyContext(void* context) override
    {
        const auto index = reinterpret_cast<std::uintptr_t>(context);
        return index >= 100 && index - 100 < grids.size() ? grids[index - 100] : nullptr;
    }
    GlobalWatchOptions& options;
    std::vector<CWatchGrid*> grids;
    std::map<int, std::u16string> saved;
    std::vector<std::string> recent;
    std::u16string lastOpened = u"Last";
    std::vector<std::string> opened;
    int securityIdApplied = 0;
    CWatchGrid* current = nullptr;
};

// A grid whose clipboard write can be made to fail.
class TestGrid final : public CWatchGrid {
public:
    using CWatchGrid::CWatchGrid;
    bool FlushClipboardData() override
    {
        if (FailClipboard) {
            // The pending data goes, and the clipboard is left without it.
            UI::CKORVUGridCtrl::FlushClipboardData();
            QGuiApplication::clipboard()->clear();
            return false;
        }
        return CWatchGrid::FlushClipboardData();
    }
    // Deleting the selected rows belongs to the quote refresh; the tests count it.
    void OnDeleteScript() override { ++Deletes; }
    // Removing every row releases the grid's subscriptions; the tests count it.
    void ReleaseWatchSubscriptions() override
    {
        ++Releases;
        CWatchGrid::ReleaseWatchSubscriptions();
    }
    bool FailClipboard = false;
    int Deletes = 0;
    int Releases = 0;
};

struct Watch {
    Watch(Host& h, Directory& d, const char16_t* name) : grid(h.Services(), nullptr)
    {
        grid.GiveWatchName(name);
        InstallWatchGridCommands(grid, d);
        EXPECT_EQ(grid.OnCreate(), 0);
        grid.resize(900, 400);
        d.grids.push_back(&grid);
    }
    void Add(Host& h, const char* exchange, const char* id)
    {
        WatchRow row = h.Row(exchange, id);
        grid.Rows().AddScriptRow(row, false, false);
    }
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (int r = 0; r < grid.GetRowCount(); ++r)
            ids.push_back(grid.GetRow(r)->GetItem(WatchCol::SecurityID)->Text().toStdString());
        return ids;
    }
    TestGrid grid;
};

KorvuPropertyValue HeaderValue(std::int32_t kind, std::int32_t number)
{
    KorvuPropertyValue value{};
    value.kind = kind;
    value.number = number;
    return value;
}

TEST(WatchGridCommands, PropertyFillsThePaneAndAnEditReachesOnlyItsWatch)
{
    Host h;
    Directory d(h.options);
    SetPropertyCallbackDirectory(&d);
    Watch first(h, d, u"First");
    Watch second(h, d, u"Second");
    first.grid.Settings().FrozenColumns = 2;

    ASSERT_TRUE(first.grid.OnWatchCommand(ID_PROPERTY));
    ASSERT_EQ(h.SentOf(kCodePropertySheet).size(), 1u);
    ASSERT_EQ(h.host.ShownProperties, (std::vector<std::string>{"Quotix"}));
    EXPECT_EQ(g_sent.back().Code, kCodeShowProperties) << "32004 follows 32003";
    EXPECT_EQ(h.host.Page.Clears, 1);
    EXPECT_EQ(h.host.Page.Groups.size(), 7u);
    ASSERT_EQ(h.host.Page.Items.size(), 41u);
    EXPECT_EQ(h.host.Page.Items[28].Options, (std::vector<std::u16string>{u"Before", u"After"}));
    EXPECT_EQ(h.host.Page.Items[28].Start.kind, KORVU_PROPERTY_FIXED_CHOICE);
    EXPECT_EQ(h.host.Page.Items[kPropFrozenColumns].Value.number, 2);
    EXPECT_EQ(h.host.Page.Items[kPropBuyColor].AutomaticColor, 0xFF0000);

    first.grid.SetBuyColor(0x123456);
    ASSERT_TRUE(h.host.EditProperty(kPropBuyColor, HeaderValue(KORVU_PROPERTY_COLOR, -1)));
    EXPECT_EQ(first.grid.Settings().BuyColor, 0xFF0000);
    EXPECT_TRUE(first.grid.Rows().IsModified());
    ASSERT_TRUE(h.host.EditProperty(kPropFrozenColumns, HeaderValue(KORVU_PROPERTY_INT, 11)));
    ASSERT_EQ(h.box.Shown().size(), 1u);
    EXPECT_EQ(h.box.Shown()[0].caption, "Watch");
    EXPECT_EQ(h.box.Shown()[0].text, "You have permission to choose maximum 10 Columns to Freeze");
    EXPECT_EQ(h.box.Shown()[0].buttonKind, UI::MB_KIND_OK);
    EXPECT_EQ(h.box.Shown()[0].iconKind, UI::MB_ICON_KIND_NONE);
    EXPECT_EQ(first.grid.Settings().FrozenColumns, 2);
    ASSERT_TRUE(h.host.EditProperty(kPropFrozenColumns, HeaderValue(KORVU_PROPERTY_INT, 3)));
    EXPECT_EQ(first.grid.Settings().FrozenColumns, 3);
    EXPECT_EQ(second.grid.Settings().FrozenColumns, second.grid.LeadingContractColumns())
        << "the other watch is untouched";
    EXPECT_EQ(second.grid.Settings().BuyColor, 0xFF0000);
    ASSERT_TRUE(h.host.EditProperty(kPropSecurityIdEditable, HeaderValue(KORVU_PROPERTY_BOOL, 1)));
    EXPECT_TRUE(h.options.SecurityIdEditable);
    EXPECT_EQ(d.securityIdApplied, 1);
    SetPropertyCallbackDirectory(nullptr);
}

TEST(WatchGridCommands, DefaultOnCeGivesEveryCallRowTheNormalText)
{
    Host h;
    Directory d(h.options);
    SetPropertyCallbackDirectory(&d);
    Watch w(h, d, u"Calls");
    w.Add(h, "NSEFO", "40001");  // a call shown once
    w.Add(h, "NSEFO", "40002");  // a call shown twice
    w.Add(h, "NSEFO", "40002");
    w.Add(h, "NSEFO", "40004");  // a put
    w.Add(h, "NSECM", "2885");   // neither
    w.grid.Settings().DuplicateHighlight = false;
    w.grid.show();
    auto textColor = [&](int row, int column) { return w.grid.GetRow(row)->GetItem(column)->textColor; };
    const QColor green = ColorFromRef(0x00AA00);
    const QColor put = textColor(3, WatchCol::Option);

    ASSERT_TRUE(w.grid.OnWatchCommand(ID_PROPERTY));
    ASSERT_TRUE(h.host.EditProperty(kPropCallColor, HeaderValue(KORVU_PROPERTY_COLOR, 0x00AA00)));
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(textColor(row, WatchCol::StrikePrice), green) << row;
        EXPECT_EQ(textColor(row, WatchCol::Option), green) << row;
    }
    EXPECT_EQ(textColor(3, WatchCol::Option), put);
    EXPECT_FALSE(textColor(4, WatchCol::Option).isValid());

    // "Default": -1, and the call rows' strike and option cells show the normal text.
    ASSERT_TRUE(h.host.EditProperty(kPropCallColor, HeaderValue(KORVU_PROPERTY_COLOR, -1)));
    EXPECT_EQ(w.grid.Settings().CallColor, -1);
    for (int row : {0, 1, 2}) {
        EXPECT_FALSE(textColor(row, WatchCol::StrikePrice).isValid()) << row;
        EXPECT_FALSE(textColor(row, WatchCol::Option).isValid()) << row;
    }
    EXPECT_EQ(textColor(3, WatchCol::Option), put);
    // With duplicates highlighted, "Default" on a duplicated call shows the duplicate colour.
    w.grid.Settings().DuplicateHighlight = true;
    w.grid.Settings().DuplicateColor = 0x0000FF;
    ApplyCallPutColors(w.grid);
    EXPECT_FALSE(textColor(0, WatchCol::Option).isValid());
    EXPECT_EQ(textColor(1, WatchCol::Option), ColorFromRef(0x0000FF));
    EXPECT_EQ(textColor(2, WatchCol::StrikePrice), ColorFromRef(0x0000FF));
    SetPropertyCallbackDirectory(nullptr);
}

TEST(WatchGridCommands, MenuCommandsAndTheirUpdates)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"Mine");
    Watch chain(h, d, u"DerivativeChain");
    EXPECT_TRUE(w.grid.OnUpdateWatchCommand(ID_SAVE_AS_DEFAULT));
    EXPECT_FALSE(chain.grid.OnUpdateWatchCommand(ID_SAVE_AS_DEFAULT));
    EXPECT_FALSE(chain.grid.OnUpdateWatchCommand(ID_SHOW_TITLE_BAR));
    EXPECT_FALSE(chain.grid.OnUpdateWatchCommand(ID_COMMAND_139));
    // With no watch opened from the list yet the watch keeps its name: an empty one would
    // leave it out of the saved workspace.
    d.lastOpened.clear();
    w.grid.OnWatchCommand(ID_SAVE_AS_DEFAULT);
    EXPECT_EQ(w.grid.WatchName(), u"Mine");
    d.lastOpened = u"Last";
    w.grid.OnWatchCommand(ID_SAVE_AS_DEFAULT);
    EXPECT_EQ(w.grid.WatchName(), u"Last");
    w.grid.OnWatchCommand(ID_SHOW_TITLE_BAR);
    EXPECT_TRUE(w.grid.TitleBarShown());
    EXPECT_TRUE(w.grid.OnWatchCommand(ID_COMMAND_139));

    // Velmoth without a selection: the message carries no fields; with one, the cells' key.
    w.grid.OnWatchCommand(ID_VELMOTH);
    ASSERT_EQ(h.SentOf(kCodeSiblingScript).size(), 1u);
    EXPECT_TRUE(h.SentOf(kCodeSiblingScript)[0].Texts.empty());
    w.Add(h, "NSEFO", "35001");
    w.grid.SetCurSel(w.grid.GetRow(0)->GetId(), 0);
    w.grid.OnWatchCommand(ID_VELMOTH);
    ASSERT_EQ(h.SentOf(kCodeSiblingScript).size(), 2u);
    EXPECT_EQ(h.SentOf(kCodeSiblingScript)[1].Texts[Tag::SecurityID.number], "35001");

    w.grid.setFocus();
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(&w.grid, &focus);
    EXPECT_EQ(d.current, &w.grid);
}

TEST(WatchGridCommands, RequestsOfOtherPlugins)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"TBT");
    w.Add(h, "NSEFO", "35001");
    w.Add(h, "NSEFO", "40001");
    WatchRow unresolved;
    unresolved.Key = ScriptKey("NSEFO", "99999");
    w.grid.Rows().AddScriptRow(unresolved, false, false);
    w.Add(h, "NSEFO", "40002");
    w.Add(h, "NSEFO", "40003");

    // 32023/32136: the key, the quantity when its column shows, the watch's name for TBT and kind 14.
    struct Case {
        int UserKind;
        bool HasName;
    };
    for (const Case c : {Case{14, true}, Case{0, false}}) {
        w.grid.SetCurSel(w.grid.GetRow(1)->GetId(), 0);
        Base::CTagValueMessage reply(Base::kTagValueModePlain);
        reply.Add(Tag::MessageCode, std::uint16_t{32023});
        FillSelectedScriptReply(w.grid, reply, c.UserKind);
        reply.Finish();
        Sent sent = Parse(reply.GetData(), reply.GetSize());
        EXPECT_EQ(sent.Texts[Tag::SecurityID.number], "40001");
        EXPECT_EQ(sent.Texts.count(Tag::WatchProfileName.number) != 0, c.HasName) << c.UserKind;
        if (c.HasName) {
            EXPECT_EQ(sent.Texts[Tag::WatchProfileName.number], std::string("TBT\0", 4));
        }
    }

    // The selected block from row 4 runs down to the end and up to the unresolved row 2.
    const KorvuHandleId callback = h.table.RegisterCallback(reinterpret_cast<const void*>(&CaptureReply));
    w.grid.SetCurSel(w.grid.GetRow(3)->GetId(), 0);
    SendSelectedBlock(w.grid, callback);
    std::vector<std::string> ids;
    for (const Sent& sent : g_replies)
        ids.push_back(sent.Texts.at(Tag::SecurityID.number));
    EXPECT_EQ(ids, (std::vector<std::string>{"40002", "40003"}));
    // A selected row without a security id sends nothing.
    g_replies.clear();
    w.grid.SetCurSel(w.grid.GetRow(2)->GetId(), 0);
    w.grid.GetRow(2)->GetItem(WatchCol::SecurityID)->SetText(QString());
    SendSelectedBlock(w.grid, callback);
    EXPECT_TRUE(g_replies.empty());

    // Every resolved row to the requester, the watch's name as a 261-byte field.
    SendScriptsTo(w.grid, callback);
    ASSERT_EQ(g_replies.size(), 4u);
    EXPECT_EQ(g_replies[0].Code, kCodeWatchScriptRow);
    EXPECT_EQ(g_replies[0].Texts[Tag::WatchName.number].size(), 261u);

    // A script value for the first row of the key; no row, nothing.
    const ScriptKey key = w.grid.Rows().Tables().FindRowByGridRow(w.grid.GetRow(0))->Key;
    CWatchGrid* grids[] = {&w.grid};
    SendScriptValue(grids, key);
    SendScriptValue(grids, ScriptKey("NSEFO", "77777"));
    ASSERT_EQ(h.SentOf(kCodeScriptValueNotice).size(), 1u);
    EXPECT_EQ(h.SentOf(kCodeScriptValueNotice)[0].Texts[Tag::ScriptValue.number], std::string(8, '\0'));

    EXPECT_TRUE(LocateScript(w.grid, ScriptKey("NSEFO", "40003"), true));
    EXPECT_EQ(w.grid.GetCurSel(), w.grid.GetRow(4));
    EXPECT_FALSE(LocateScript(w.grid, ScriptKey("NSEFO", "40004"), true));
}

TEST(WatchGridCommands, InsertedAndChangedMasterRecordsReachTheirRows)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"One");
    Watch other(h, d, u"Two");
    w.Add(h, "NSEFO", "35001");
    WatchRow blank;
    w.grid.Rows().AddScriptRow(blank, false, false);
    w.grid.SetCurSel(w.grid.GetRow(1)->GetId(), 0);

    OnInsertScriptRecord(w.grid, h.host.FindById("NSEFO", "40001"));
    EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "40001"})) << "the blank row took the script";
    OnInsertScriptRecord(w.grid, h.host.FindById("NSEFO", "40002"));
    EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "40001", "40002"}));
    OnInsertScriptRecord(w.grid, nullptr);
    EXPECT_EQ(w.grid.GetRowCount(), 3);

    MasterRecord changed = *h.host.FindById("NSEFO", "40001");
    std::strcpy(changed.Symbol, "NIFTYX");
    EXPECT_TRUE(HasScript(w.grid, ScriptKey("NSEFO", "40001")));
    EXPECT_FALSE(HasScript(other.grid, ScriptKey("NSEFO", "40001")));
    CWatchGrid* grids[] = {&w.grid, &other.grid};
    OnMasterRecord(grids, changed, h.hub);
    EXPECT_EQ(w.grid.GetRow(1)->GetItem(WatchCol::Symbol)->Text().toStdString(), "NIFTYX");
    EXPECT_STREQ(w.grid.Rows().Tables().FindRowByGridRow(w.grid.GetRow(1))->Master->Symbol, "NIFTYX");
}

TEST(WatchGridCommands, SpreadOffEmptiesOnlyLinkedRowsAndOnLinksTheFarFuture)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"Spread");
    w.Add(h, "NSEFO", "35001");
    w.Add(h, "NSEFO", "35002");
    w.Add(h, "NSEFO", "40001");
    SwitchSpread(w.grid, true);
    const WatchRow* near = w.grid.Rows().Tables().FindRowByGridRow(w.grid.GetRow(0));
    const WatchRow* far = w.grid.Rows().Tables().FindRowByGridRow(w.grid.GetRow(1));
    EXPECT_EQ(near->SpreadLegMaster, nullptr);
    ASSERT_NE(far->SpreadLegMaster, nullptr);
    EXPECT_STREQ(far->SpreadLegMaster->SecurityID, "35001");
    EXPECT_GT(far->DaysBetweenExpiries, 0);

    for (int r = 0; r < 3; ++r)
        for (int column = WatchCol::C2FSpread; column <= WatchCol::F2FYLD; ++column)
            w.grid.GetRow(r)->GetItem(column)->SetText("1.5");
    SwitchSpread(w.grid, false);
    EXPECT_EQ(w.grid.GetRow(0)->GetItem(WatchCol::F2FSpread)->Text(), "") << "a linked future";
    EXPECT_EQ(w.grid.GetRow(2)->GetItem(WatchCol::F2FSpread)->Text(), "1.5") << "an option has no link";
    EXPECT_EQ(far->SpreadLegMaster, nullptr);
}

TEST(WatchGridCommands, SettingsCopiedBetweenWatchesShowAtOnce)
{
    Host h;
    Directory d(h.options);
    Watch source(h, d, u"Source");
    Watch target(h, d, u"Target");
    source.grid.Settings().DeltaDecimals = 5;
    source.grid.Settings().BuyColor = 0x010203;
    source.grid.Settings().ShowGridLines = 1;
    source.grid.SetColumnVisible(WatchCol::Remark, true);
    source.grid.SetColumnVisible(WatchCol::LTP, false);
    source.grid.SetColumnWidth(WatchCol::Symbol, 155);
    std::vector<int> order = source.grid.GetColumnOrderArray();
    std::swap(order[0], order[3]);
    source.grid.SetColumnOrderArray(order);

    target.grid.SetCopySettingsTargets({{20001, u"Source"}});
    ASSERT_TRUE(target.grid.OnWatchCommand(20001));
    EXPECT_EQ(target.grid.Settings().BuyColor, 0x010203);
    EXPECT_EQ(target.grid.Formats()[1], "%.5lf");
    EXPECT_TRUE(target.grid.showGrid());
    EXPECT_TRUE(target.grid.IsColumnVisible(WatchCol::Remark));
    EXPECT_FALSE(target.grid.IsColumnVisible(WatchCol::LTP));
    EXPECT_EQ(target.grid.GetColumnWidth(WatchCol::Symbol), 155);
    EXPECT_EQ(target.grid.GetColumnOrderArray(), source.grid.GetColumnOrderArray());
    EXPECT_TRUE(target.grid.Rows().IsModified());

}

// A "QuotixList" entry opens its watch from the recent files, with the open forced (an open
// watch of that name comes forward); the paths this system saves use '/', a list kept from
// older installations '\\'; a name no longer among them opens nothing.
TEST(WatchGridCommands, ASavedWatchEntryOpensItsRecentFileForced)
{
    struct Case {
        const char* what;
        std::vector<std::string> recent;
        const char16_t* chosen;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"saved here", {"/home/dealer/Data/Profile/Watch/Banks.qrf", "/home/dealer/Data/Profile/Watch/Old.qrf"}, u"Old",
         {"Old@/home/dealer/Data/Profile/Watch forced"}},
        {"older list", {"C:\\Data\\Profile\\Watch\\Old.qrf"}, u"Old", {"Old@C:\\Data\\Profile\\Watch forced"}},
        {"a folder named like the watch", {"/w/Old.qrf/Banks.qrf"}, u"Old", {}},
        {"no folder", {"Old.qrf"}, u"Old", {"Old@ forced"}},
        {"gone", {"/w/Banks.qrf"}, u"Old", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h;
        Directory d(h.options);
        Watch w(h, d, u"Target");
        d.saved[20002] = c.chosen;
        d.recent = c.recent;
        EXPECT_TRUE(w.grid.OnWatchCommand(20002));
        EXPECT_EQ(d.opened, c.opened);
    }
}

TEST(WatchGridCommands, AFileWithoutSettingsOpensWithDefaultsAndBuiltFormats)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"Plain");
    EXPECT_EQ(w.grid.Formats()[1], "%.2lf");
    EXPECT_EQ(w.grid.Formats()[4], "%.4lf");
    // A new watch's contract columns are frozen.
    WatchSettings defaults;
    defaults.FrozenColumns = w.grid.LeadingContractColumns();
    EXPECT_TRUE(w.grid.Settings() == defaults);
    EXPECT_EQ(SetGreekDecimals(w.grid, u"Delta", u"11"), "%.2lf");
    EXPECT_EQ(SetGreekDecimals(w.grid, u"Delta", u"ab"), "%.0lf");
    EXPECT_EQ(SetGreekDecimals(w.grid, u"Rho", u"3"), "");
    EXPECT_FALSE(WriteSettingsRecord(w.grid)) << "a watch without a file";
}

TEST(WatchGridCommands, RebuildKeepsLiveRowsInOrderUnderNewNumbers)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"Rebuild");
    w.Add(h, "NSEFO", "35001");
    w.Add(h, "NSEFO", "35002");
    w.Add(h, "NSEFO", "40001");
    w.grid.Rows().Tables().FindRowByGridRow(w.grid.GetRow(1))->Expired = 1;
    RebuildRows(w.grid);
    EXPECT_EQ(w.Ids(), (std::vector<std::string>{"35001", "40001"}));
    const auto& table = w.grid.Rows().Tables().RowTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.begin()->first, 0);
    EXPECT_EQ(std::next(table.begin())->first, 1);

    w.grid.HighlightRowUntil(w.grid.GetRow(0), 5);
    RemoveAllScripts(w.grid);
    EXPECT_EQ(w.grid.Releases, 1);
    EXPECT_EQ(w.grid.GetRowCount(), 0);
    EXPECT_TRUE(w.grid.HighlightRows().empty());
    EXPECT_TRUE(w.grid.Rows().Tables().RowsByKey().empty());
}

std::vector<std::string> PasteInto(Host& h, Watch& w, int selected)
{
    w.grid.SetCurSel(w.grid.GetRow(selected)->GetId(), 0);
    w.grid.PasteFromClipboard();
    return w.Ids();
}

TEST(WatchGridCommands, RowsCopiedAndPastedBetweenWatches)
{
    Host h;
    Directory d(h.options);
    Watch from(h, d, u"From");
    from.Add(h, "NSEFO", "40001");
    from.Add(h, "NSEFO", "40002");
    WatchRow unresolved;
    unresolved.Key = ScriptKey("NSEFO", "99999");
    from.grid.Rows().AddScriptRow(unresolved, false, false);
    from.grid.GetRow(2)->GetItem(WatchCol::Exchange)->SetText("NSEFO");
    from.grid.GetRow(2)->GetItem(WatchCol::SecurityID)->SetText("99999");
    from.grid.GetRow(0)->GetItem(WatchCol::Remark)->SetText("watch this");
    WatchRow* first = from.grid.Rows().Tables().FindRowByGridRow(from.grid.GetRow(0));
    first->OrderQty = 75;
    first->RollOver = 'M';
    from.grid.selectAll();
    from.grid.CopyToClipboard(false);
    EXPECT_EQ(from.grid.Deletes, 0);

    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(UI::kKorvClipboardMime));
    if (const char* dump = std::getenv("WATCH_CLIPBOARD_DUMP")) {
        QFile file(QString::fromLocal8Bit(dump));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    std::vector<WatchRow> records;
    UI::WalkPastedMessages(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(),
                           [&records](Base::CTagValueReader& reader) {
                               const std::uint16_t length = reader.GetEnd();
                               reader.Frame();
                               records.emplace_back();
                               ReadClipboardRecord(reader, records.back());
                               return length;
                           });
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Remark, "watch this");
    EXPECT_EQ(records[0].OrderQty, 75);
    EXPECT_EQ(records[0].RollOver, 'M');
    EXPECT_STREQ(records[2].Key.SecurityID, "99999");

    // Pasted at row 5 of a watch of eight: before it with "Before", after it without.
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before);
        Watch to(h, d, u"To");
        for (const char* id : {"35001", "35002", "40003", "40004", "40005", "40006", "26000", "2885"})
            to.Add(h, id[0] == '2' ? "NSECM" : "NSEFO", id);
        h.options.SetInsertBefore(before);
        const std::vector<std::string> ids = PasteInto(h, to, 5);
        const int at = before ? 5 : 6;
        ASSERT_EQ(ids.size(), 11u);
        EXPECT_EQ(ids[at], "40001");
        EXPECT_EQ(ids[at + 1], "40002");
        EXPECT_EQ(ids[at + 2], "") << "the unresolved row keeps only its key";
        const WatchRow* pasted = to.grid.Rows().Tables().FindRowByGridRow(to.grid.GetRow(at));
        EXPECT_EQ(pasted->Remark, "watch this");
        EXPECT_EQ(pasted->OrderQty, 75);
        EXPECT_EQ(pasted->RollOver, 'M');
        EXPECT_STREQ(to.grid.Rows().Tables().FindRowByGridRow(to.grid.GetRow(at + 2))->Key.SecurityID, "99999");
        EXPECT_EQ(to.grid.PasteCount(), 3);
        if (const char* shot = std::getenv("WATCH_PASTE_SHOT"); shot != nullptr && before) {
            to.grid.resize(1100, 330);
            to.grid.show();
            QApplication::processEvents();
            to.grid.grab().save(QString::fromLocal8Bit(shot));
        }
        d.grids.pop_back();
    }
}

TEST(WatchGridCommands, ClipboardFailuresLoseNoRows)
{
    Host h;
    Directory d(h.options);
    Watch w(h, d, u"Cut");
    w.Add(h, "NSEFO", "40001");
    w.Add(h, "NSEFO", "40002");
    w.grid.selectAll();
    w.grid.FailClipboard = true;
    w.grid.CopyToClipboard(true);
    EXPECT_EQ(w.grid.Deletes, 0) << "nothing reached the clipboard";
    w.grid.FailClipboard = false;
    w.grid.CopyToClipboard(true);
    EXPECT_EQ(w.grid.Deletes, 1);

    // A fragment after the first record: the first is pasted, the rest is left.
    QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(UI::kKorvClipboardMime));
    bytes.chop(5);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(UI::kKorvClipboardMime), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    Watch to(h, d, u"To");
    to.Add(h, "NSEFO", "35001");
    EXPECT_EQ(PasteInto(h, to, 0), (std::vector<std::string>{"40001", "35001"}));
}

}  // namespace
}  // namespace VRK::Quotix
