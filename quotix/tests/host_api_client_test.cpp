// The host API client bound through a fake host's table: every wrapper's default when its
// function is missing, the bound answers, the conversions, the message boxes, the host bar
// search and the default font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>

#include "base/log/vrk_log.h"
#include "fake_host.h"
#include "quotix/model/market_records.h"
#include "quotix/model/watch_row.h"
#include "ui/host_api_table.h"
#include "ui/message_box_xml.h"
#include "ui/settings/log_font.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CHostApiTable;

// The resolver records each name it is asked for and finds none, so binding must carry on through
// unresolved names. The recorded order is then compared with kHostApiExportNames.
TEST(HostApiClientTest, BindsEveryNameInOrderAndM2MDisplayStaysNull)
{
    std::vector<std::string> asked;
    CHostApiTable table;
    table.Bind([&](const char* name) -> void* {
        asked.emplace_back(name);
        return nullptr;
    });
    // Fewer than 58 names would make begin() + 58 run past the end, so this assertion stops the
    // test first. Names asked for after the first 58 are allowed.
    ASSERT_GE(asked.size(), 58u);
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 58),
              std::vector<std::string>(UI::kHostApiExportNames.begin(), UI::kHostApiExportNames.end()));
    // Literal names at fixed positions catch a reordering that the comparison above would miss if
    // the binding and the name array changed together.
    EXPECT_EQ(asked[0], "GetMasterRequest");
    EXPECT_EQ(asked[25], "M2MDisplay");
    EXPECT_EQ(asked[57], "GetDTEData");
    EXPECT_EQ(asked[30], "GetDefualtPropertyInt");  // spelt as the host spells it
    EXPECT_EQ(table.Functions().M2MDisplay, nullptr);
}

// Each case runs the same check twice, first on a table bound to every host function, then on one
// bound with a single name withheld. The bound flag picks the expected value.
TEST(HostApiClientTest, AMissingFunctionGivesItsWrappersDefaultAndOneLogLine)
{
    FakeHost host;
    // The host's values differ from the wrappers' fallbacks, such as "Lot" against "Qty" and 6.5
    // against 7.0, so a result shows which side supplied it.
    host.OrderLotQty = u"Lot";
    host.Properties[u"IV Display"] = u"Future";
    host.Rates["NSEFO|OPTIDX"] = 6.5;
    // The record is zeroed, so its last price is 0.0, which the GetWatch case below expects from
    // the bound table.
    KorvuBroadCastRecord quote{};
    quote.Key = ScriptKey("NSEFO", "35001");
    host.PutQuote(quote);

    struct Case {
        const char* missing;
        std::function<void(const CHostApiTable&, bool bound)> check;
    };
    const ScriptKey key("NSEFO", "35001");
    const Case cases[] = {
        {"GetOrderLotQty",
         [](const CHostApiTable& t, bool bound) { EXPECT_EQ(t.CallGetOrderLotQty(), bound ? u"Lot" : u"Qty"); }},
        {"GetDefualtPropertyCString",
         [](const CHostApiTable& t, bool bound) {
             EXPECT_EQ(t.CallGetDefualtPropertyCString(u"IV Display", u"Synthetic"), bound ? u"Future" : u"Synthetic");
             // The host has no such property, so the caller's default comes back whether or not
             // the function is bound.
             EXPECT_EQ(t.CallGetDefualtPropertyCString(u"Expiry Difference", u"Include"), u"Include");
         }},
        {"GetWatch",
         [&](const CHostApiTable& t, bool bound) {
             BroadCastRecord out;
             // The -1 marks the output as untouched: a bound call replaces it with the quote's
             // 0.0, while a missing function must leave it alone.
             out.SetLastPrice(-1);
             EXPECT_EQ(t.GetWatch(key, out), bound);
             EXPECT_EQ(out.LastPrice(), bound ? 0.0 : -1.0);
         }},
        {"GetDepth",
         [&](const CHostApiTable& t, bool bound) {
             BroadCastRecord out;
             EXPECT_EQ(t.GetDepth(key, out), bound);
             // An unknown key also gives false with the function bound, so false alone does not
             // tell a missing function from a missing quote.
             EXPECT_EQ(t.GetDepth(ScriptKey("NSEFO", "none"), out), false);
         }},
        {"GetExchangeInterestRate",
         [](const CHostApiTable& t, bool bound) {
             // The rate goes in holding the caller's fallback. With the function missing, 7.0 must
             // survive the call.
             double rate = 7.0;
             t.GetExchangeInterestRate("NSEFO", "OPTIDX", &rate);
             EXPECT_EQ(rate, bound ? 6.5 : 7.0);
         }},
        {"GetMasterRequest",
         [](const CHostApiTable& t, bool bound) {
             MasterRequest request;
             request.Kind = 0;
             MasterRequest::SetText(request.Exchange, u"NSEFO");
             MasterRequest::SetText(request.SecurityId, u"35001");
             // The return value is 1 in both runs, so only the Result pointer shows whether the
             // host answered.
             EXPECT_EQ(t.CallGetMasterRequest(request, nullptr, 30), 1);
             EXPECT_EQ(request.Result != nullptr, bound);
         }},
        {"GetPluginBarID",
         [](const CHostApiTable& t, bool bound) {
             EXPECT_EQ(t.GetPluginBarID(u"Quotix", u"DerivativeChain"), bound ? 10001 : 0);
         }},
        {"VRKGetTime",
         [&](const CHostApiTable& t, bool bound) {
             std::int64_t time = 5;
             t.VRKGetTime(&time);
             EXPECT_EQ(time, bound ? host.Now : 5);
         }},
        {"DefaultwatchShow", [](const CHostApiTable& t, bool bound) { EXPECT_EQ(t.CallDefaultwatchShow(), bound); }},
        {"KorvuCopyMasterRecord",
         [&](const CHostApiTable& t, bool bound) {
             // Zeroing makes SecurityID read as an empty string when nothing is copied, which the
             // unbound run relies on.
             MasterRecord copy{};
             EXPECT_EQ(
                 t.CopyMasterRecord(reinterpret_cast<const KorvuMasterRecord*>(&host.Masters[0]), &copy, sizeof copy),
                 bound);
             EXPECT_EQ(std::string(copy.SecurityID), bound ? "35001" : "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // Bar ids restart for each case, so the bound run gets 10001 whatever earlier cases did.
        host.BarIds.clear();
        host.LastBarId = 10000;
        CHostApiTable bound;
        bound.Bind(host.Resolver());
        c.check(bound, true);
        // Taken after the bound check and before the second Bind, so the text cut out below covers
        // both the binding and the call of the lacking table. The cut relies on the pending text
        // only growing: substr throws if it has become shorter than this snapshot.
        const std::string logged = Util::CVRKLog::Instance().PendingText();
        CHostApiTable lacking;
        lacking.Bind(host.Resolver({c.missing}));
        c.check(lacking, false);
        const std::string after = Util::CVRKLog::Instance().PendingText().substr(logged.size());
        EXPECT_NE(after.find(std::string("Host function not found: ") + c.missing), std::string::npos) << after;
    }
}

TEST(HostApiClientTest, WatchRequestsAreCountedPerKeyAndCallback)
{
    FakeHost host;
    CHostApiTable table;
    table.Bind(host.Resolver());
    // A plain callback counts through a static: zeroed here, so a repeated run counts afresh.
    static int calls;
    calls = 0;
    // A lambda without captures converts to a plain function pointer, which is why the count
    // cannot live in a captured local.
    const KorvuWatchCallback callback = [](const KorvuBroadCastRecord*) { ++calls; };
    EXPECT_EQ(table.SendWatchBroadCastRequest(callback, ScriptKey("NSEFO", "35001")), 1);
    EXPECT_EQ(table.SendWatchBroadCastRequest(callback, ScriptKey("NSEFO", "35001")), 1);
    table.SendWatchBroadCastRequest(callback, ScriptKey("NSEFO", ""));  // half a key: nothing
    ASSERT_EQ(host.WatchSubscriptions.size(), 1u);
    // Two requests with the same key and callback share one entry with a count of 2, yet the
    // single push below calls the callback once.
    EXPECT_EQ(host.WatchSubscriptions.begin()->second, 2);
    KorvuBroadCastRecord record{};
    record.Key = ScriptKey("NSEFO", "35001");
    host.PushWatch(record);
    EXPECT_EQ(calls, 1);
}

TEST(ConversionsTest, TextsAndNumbers)
{
    EXPECT_EQ(CHostApiTable::ToUpper("nsefo"), "NSEFO");
    // Only ASCII letters are raised: the two bytes of the UTF-8 character pass through unchanged,
    // and the z after them still becomes Z.
    EXPECT_EQ(CHostApiTable::ToUpper("nse9fo-\xC3\xA9z"), "NSE9FO-\xC3\xA9Z");
    // The explicit length 5 keeps the embedded null in the input. The result ends at that null, so
    // "cd" is dropped.
    EXPECT_EQ(CHostApiTable::ToUpper(std::string("ab\0cd", 5)), "AB");
    // Parsing stops at the first character that is not a digit, and text with no leading number
    // gives 0 instead of an error.
    EXPECT_EQ(CHostApiTable::ToInt(u"42abc"), 42);
    EXPECT_EQ(CHostApiTable::ToInt(u"-7"), -7);
    EXPECT_EQ(CHostApiTable::ToInt(u"abc"), 0);
    EXPECT_EQ(CHostApiTable::IntToCString(-15), u"-15");
    EXPECT_EQ(CHostApiTable::ToStdString(u"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(CHostApiTable::ToCString("\xC3\xA9"), u"\u00e9");
}

// Replaces only the decimal point of the C++ locale, so the test has a comma locale even on a
// system with none installed.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(ConversionsTest, DoublesKeepAPointUnderACommaDecimalLocale)
{
    // The locale owns the facet and deletes it, so the bare new needs no matching delete. A locale
    // built this way has no name, so the C library's LC_NUMERIC is switched separately below.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
    // Where the system has a comma-decimal C locale, that is switched on too.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    // These checks are EXPECT and not ASSERT, so a failure still reaches the lines that restore
    // both locales for later tests.
    EXPECT_EQ(CHostApiTable::DoubleToCString(100), u"100.00");
    EXPECT_EQ(CHostApiTable::DoubleToCString(2.5), u"2.50");
    // -0.125 is exact in binary and lies halfway between -0.12 and -0.13. The tie goes to the even
    // last digit, giving -0.12.
    EXPECT_EQ(CHostApiTable::DoubleToCString(-0.125), u"-0.12");
    std::setlocale(LC_NUMERIC, savedC.c_str());
    std::locale::global(saved);
}

TEST(ConversionsTest, DefaultFontIsTheHostsSettingsFont)
{
    UI::LOGFONTW font;
    CHostApiTable::GetDefaultFont(font);
    static_assert(sizeof font == sizeof(KorvuLogFont));
    const std::uint8_t head[28] = {0xF1, 0xFF, 0xFF, 0xFF,                                              // height -15
                                   0,    0,    0,    0,    0, 0, 0, 0,   0, 0, 0, 0, 0x90, 0x01, 0, 0,  // weight 400
                                   0,    0,    0,    1,    3, 2, 1, 0x22};
    // Compares the 28 bytes before the face name, which is checked separately as text up to its
    // terminator.
    EXPECT_EQ(std::memcmp(&font, head, sizeof head), 0);
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Tahoma");
}

TEST(MessageBoxTest, CustomButtonsAndTheAskAgainBox)
{
    UI::CScriptedMessageBox box;
    CHostApiTable table;
    table.SetMessageBox(&box);
    table.SetCustomButtons("Replace", "Keep");
    box.Script(1001);
    box.ScriptCheckBox(true);
    bool askAgain = false;
    // Passing the address of askAgain is what asks for the check box. The later call leaves it
    // out, and its recorded checkBoxText is empty.
    EXPECT_EQ(table.ShowMessageBox(nullptr, u"Watch", u"Replace the watch?", 7, 2, 0, &askAgain), 1001);
    EXPECT_TRUE(askAgain);
    box.Script(1000);
    EXPECT_EQ(table.ShowMessageBox(nullptr, u"Watch", u"Again?", 7, 2, 0), 1000);
    ASSERT_EQ(box.Shown().size(), 2u);
    EXPECT_EQ(box.Shown()[0].customFirst, "Replace");
    EXPECT_EQ(box.Shown()[0].customSecond, "Keep");
    EXPECT_EQ(box.Shown()[0].checkBoxText, " Don't Ask Again");
    EXPECT_EQ(box.Shown()[1].checkBoxText, "");
    EXPECT_EQ(box.Shown()[1].buttonKind, 7);
    table.SetMessageBox(nullptr);
    // With no box set, the call returns 0, which is neither of the ids scripted above.
    EXPECT_EQ(table.ShowMessageBox(nullptr, u"Watch", u"none", 0, 3, 0), 0);
}

TEST(MessageBoxTest, TheBoxShowsTheAskAgainCheckBoxAndGivesItsState)
{
    // Qt needs the application object before any widget is created.
    UI::Test::App();
    bool askAgain = false;
    UI::MessageBoxRequest request;
    request.caption = "Watch";
    request.text = "Replace the watch file?";
    request.buttonKind = 7;
    request.iconKind = 2;
    request.customFirst = "Replace";
    request.customSecond = "Keep";
    request.checkBoxText = " Don't Ask Again";
    // The request keeps this address and the state is read after Run, so askAgain has to outlive
    // the box.
    request.checkBoxState = &askAgain;
    UI::CVRKPMessageBoxXML box(request, nullptr);
    ASSERT_NE(box.checkBox(), nullptr);
    EXPECT_EQ(box.checkBox()->text(), " Don't Ask Again");
    // Queued before Run because Run blocks until a button is pressed; the zero timer fires once
    // its event loop is turning. Passing the box as context drops the call if the box is destroyed
    // first.
    QTimer::singleShot(0, &box, [&box] {
        if (const char* folder = std::getenv("QUOTIX_GRAB_DIR"))
            box.grab().save(QString(folder) + "/ask_again_box.png");
        // Ticked before the click, since the click ends the box and its state is handed back then.
        box.checkBox()->setChecked(true);
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "Keep")
                button->click();
    });
    // 1001 is the answer for the second custom button, "Keep".
    EXPECT_EQ(box.Run(), 1001);
    EXPECT_TRUE(askAgain);
}

TEST(FindHostBarTest, DockThenDialogThenToolBarBelowTheMainWindow)
{
    UI::Test::App();
    QMainWindow main;
    auto* dock = new QDockWidget("Watch", &main);
    // Created without a parent because setWidget below hands it to the dock. Everything here ends
    // up owned by the main window, which deletes it on leaving the test.
    auto* inDock = new QWidget;
    auto* deep = new QWidget(inDock);
    dock->setWidget(inDock);
    main.addDockWidget(Qt::LeftDockWidgetArea, dock);
    auto* dialog = new QDialog(&main);
    auto* inDialog = new QWidget(dialog);
    auto* toolBar = new QToolBar(&main);
    auto* inToolBar = new QWidget(toolBar);
    auto* direct = new QWidget(&main);
    // The widget sits two levels below the dock, so the search has to climb past its direct
    // parent.
    EXPECT_EQ(CHostApiTable::FindHostBar(deep), dock);
    // The search starts at the widget itself, so a bar is its own answer.
    EXPECT_EQ(CHostApiTable::FindHostBar(dock), dock);
    EXPECT_EQ(CHostApiTable::FindHostBar(inDialog), dialog);
    EXPECT_EQ(CHostApiTable::FindHostBar(inToolBar), toolBar);
    // With no bar on the way up the answer is null; the main window itself does not count as one.
    EXPECT_EQ(CHostApiTable::FindHostBar(direct), nullptr);
    EXPECT_EQ(CHostApiTable::FindHostBar(nullptr), nullptr);
}

}  // namespace
}  // namespace VRK::Quotix
