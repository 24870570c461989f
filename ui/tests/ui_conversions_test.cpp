/*
 * Checks four small helpers of the UI with tables of inputs and expected results: money written by
 * a CurrencyFormat record, folder paths built below a base folder, texts asked of host exports
 * that may be absent, and the buttons, default and Esc answer of a message box. The tests share no
 * state but g_HostApiTable, a global that its test saves and puts back. The path test makes real
 * directories in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tests/temp_folder.h"
#include "ui/currency_format.h"
#include "ui/host_api_table.h"
#include "ui/message_box.h"
#include "ui/ui_conversions.h"

using namespace VRK::UI;
using VRK::Test::CTempFolder;
namespace fs = std::filesystem;

namespace {

// The conventions of the Indian English locale, pinned here rather than read from a
// system that may not have it.
MonetaryConventions IndianRupee()
{
    MonetaryConventions c;
    // Each byte is a group size counted from the decimal point, and the last repeats: 3, then 2
    // and 2, so 1234567 becomes 12,34,567.
    c.grouping = "\3\2";
    c.decimalPoint = ".";
    c.thousandsSep = ",";
    c.currencySymbol = "\xE2\x82\xB9";
    c.fracDigits = 2;
    c.positiveSymbolPrecedes = 1;
    c.positiveSeparatedBySpace = 0;
    c.negativeSymbolPrecedes = 1;
    c.negativeSeparatedBySpace = 0;
    // Puts the minus before both symbol and number, as the negative rows below expect.
    c.negativeSignPosition = 1;
    return c;
}

TEST(CurrencyFormat, IndianGrouping)
{
    CurrencyFormat record;
    FillCurrencyFormat(record, IndianRupee());
    // The record holds the group sizes as decimal digits: 3 then 2 gives 32.
    EXPECT_EQ(record.Grouping, 32);
    EXPECT_EQ(record.NumDigits, 2);
    struct Case {
        double value;
        // The symbol is a literal of its own because a hex escape swallows the hex digits after
        // it: \xB912 would be read as one escape.
        const char* text;
    } const cases[] = {
        {1234567.5,
         "\xE2\x82\xB9"
         "12,34,567.50"},
        {-1234567.5,
         "-\xE2\x82\xB9"
         "12,34,567.50"},
        {999.999,
         "\xE2\x82\xB9"
         "1,000.00"},
        {0.5,
         "\xE2\x82\xB9"
         "0.50"},
        {-0.001,
         "\xE2\x82\xB9"
         "0.00"},
        {123456789012.0,
         "\xE2\x82\xB9"
         "1,23,45,67,89,012.00"},
    };
    // Separators and sign must follow the rounded number: 999.999 becomes 1,000.00 and gains a
    // comma, while -0.001 becomes zero and loses its minus.
    for (const auto& c : cases)
        EXPECT_EQ(FormatCurrency(&c.value, record), c.text) << c.value;
    const std::int32_t whole = -1234567;
    EXPECT_EQ(FormatCurrencyInt(&whole, record),
              "-\xE2\x82\xB9"
              "12,34,567.00");
}

TEST(CurrencyFormat, OrdersGroupingsAndLimits)
{
    // Fields not set here keep the record's defaults; the expected texts rely on two decimals, a
    // point and a comma.
    CurrencyFormat record;
    record.CurrencySymbol = "$";
    record.Grouping = 3;
    const double value = -1234.5;
    struct Case {
        int negativeOrder;
        const char* text;
    } const cases[] = {{0, "($1,234.50)"}, {1, "-$1,234.50"},   {5, "-1,234.50$"},
                       {8, "-1,234.50 $"}, {12, "$ -1,234.50"}, {15, "(1,234.50 $)"}};
    for (const auto& c : cases) {
        record.NegativeOrder = c.negativeOrder;
        EXPECT_EQ(FormatCurrency(&value, record), c.text) << c.negativeOrder;
    }
    // Grouping 0 writes no separators, order 3 puts the symbol last after a space, and LeadingZero
    // 0 turns 0.25 into .25.
    record.Grouping = 0;
    record.PositiveOrder = 3;
    record.LeadingZero = 0;
    const double small = 0.25, big = 1234567.0;
    EXPECT_EQ(FormatCurrency(&small, record), ".25 $");
    EXPECT_EQ(FormatCurrency(&big, record), "1234567.00 $");
    // A number of 121 digits gives an empty text, not a shortened one, and so does a null value.
    const double huge = 1e120;
    EXPECT_EQ(FormatCurrency(&huge, record), "");
    EXPECT_EQ(FormatCurrency(nullptr, record), "");
}

TEST(CurrencyFormat, TheUserLocaleFillsARecord)
{
    CurrencyFormat record;
    record.Grouping = 99;
    InitCurrencyFormat(record);  // the test's locale is C: no grouping
    const double value = 1234.5;
    EXPECT_FALSE(FormatCurrency(&value, record).empty());
}

TEST(BuildFolderPath, Table)
{
    CTempFolder folder;
    const std::string base = folder.Path();
    EXPECT_EQ(BuildFolderPath("\\ColumnProfile\\Currency", "ColumnProfile.xml", base),
              base + "/ColumnProfile/Currency/ColumnProfile.xml");
    EXPECT_TRUE(fs::is_directory(base + "/ColumnProfile/Currency"));
    EXPECT_EQ(BuildFolderPath("CSV\\ManualTradeFormateSet", "", base), base + "/CSV/ManualTradeFormateSet");
    EXPECT_EQ(BuildFolderPath("Data\\", "", base), base + "/Data");
    // Empty parts between, before or after backslashes are skipped, leaving a and b.
    EXPECT_EQ(BuildFolderPath("\\a\\\\b\\", "", base), base + "/a/b");
    EXPECT_TRUE(fs::is_directory(base + "/a/b"));
    EXPECT_EQ(BuildFolderPath("", "x.xml", base), "");
    // Names from outside never leave the base folder.
    EXPECT_EQ(BuildFolderPath("..\\escape", "", base), "");
    EXPECT_EQ(BuildFolderPath("ok", "../x.xml", base), "");
    // Only the backslash separates folders; a forward slash inside a part refuses the whole path.
    EXPECT_EQ(BuildFolderPath("a/b", "", base), "");
    // The bad file name above was refused before its folder was made, so a refusal leaves nothing
    // on disk.
    EXPECT_FALSE(fs::exists(folder.Path() + "/ok"));
}

// Host answers that differ from the defaults IV and Qty, so the result shows which side gave it.
std::u16string AnswerCString(const char16_t*, const std::u16string&) { return u"bound"; }
std::u16string AnswerLot() { return u"Lot"; }

TEST(HostExports, UnboundExportsGiveTheDefaults)
{
    const CHostApiTable saved = g_HostApiTable;
    g_HostApiTable = CHostApiTable();
    g_HostApiTable.BindExports();  // nothing in this program exports them
    EXPECT_EQ(g_HostApiTable.GetOrderLotQty, nullptr);
    EXPECT_EQ(GetDefaultPropertyText(u"IV Display", u"IV"), u"IV");
    EXPECT_EQ(GetOrderLotQtyCaption(), u"Qty");
    // This entry is called through the table with no host bound, so it needs a callable fallback,
    // which answers 0.
    EXPECT_EQ(g_HostApiTable.ShowMessageBoxXML(nullptr, u"KORVU", u"text", 0, 3, 0), 0);
    g_HostApiTable.GetDefualtPropertyCString = &AnswerCString;
    g_HostApiTable.GetOrderLotQty = &AnswerLot;
    EXPECT_EQ(GetDefaultPropertyText(u"IV Display", u"IV"), u"bound");
    EXPECT_EQ(GetOrderLotQtyCaption(), u"Lot");
    g_HostApiTable = saved;
}

TEST(MessageBoxLayout, ButtonsIdsAndEscape)
{
    // An escape of 0 means Esc has no answer. A Cancel button takes Esc, a lone OK takes it too,
    // and boxes with neither get 0. An unknown kind such as 42 falls back to a lone OK.
    struct Case {
        int kind;
        std::vector<int> ids;
        int escape;
    } const cases[] = {
        {0, {IDOK}, IDOK},
        {1, {IDYES, IDNO}, 0},
        {2, {IDOK, IDCANCEL}, IDCANCEL},
        {3, {IDRETRY, IDCANCEL}, IDCANCEL},
        {4, {IDABORT, IDRETRY, IDIGNORE}, 0},
        {5, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
        {6, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {7, {kCustomFirstId, kCustomSecondId}, 0},
        {42, {IDOK}, IDOK},
    };
    for (const auto& c : cases) {
        MessageBoxRequest request;
        request.buttonKind = c.kind;
        const MessageBoxLayout layout = MessageBoxLayout::For(request);
        std::vector<int> ids;
        for (const auto& button : layout.buttons)
            ids.push_back(button.id);
        EXPECT_EQ(ids, c.ids) << c.kind;
        EXPECT_EQ(layout.escapeId, c.escape) << c.kind;
        EXPECT_EQ(layout.defaultIndex, 0) << c.kind;
    }
    MessageBoxRequest custom;
    custom.buttonKind = MB_KIND_CUSTOM;
    custom.customFirst = "Restart";
    custom.customSecond = "Cancel";
    custom.extraStyle = 1;
    const MessageBoxLayout layout = MessageBoxLayout::For(custom);
    EXPECT_EQ(layout.buttons[0].caption, "Restart");
    EXPECT_EQ(layout.buttons[1].caption, "Cancel");
    EXPECT_EQ(layout.defaultIndex, 1);  // any extra style makes the second the default
    MessageBoxRequest question;
    question.buttonKind = MB_KIND_OKCANCEL;
    question.iconKind = MB_ICON_KIND_QUESTION;
    question.extraStyle = MB_DEFBUTTON2;
    EXPECT_EQ(MessageBoxLayout::For(question).defaultIndex, 1);
    EXPECT_EQ(MessageBoxLayout::For(question).icon, MessageBoxLayout::Icon::Question);

    // User-defined captions on a three-button kind keep its Cancel.
    MessageBoxRequest save;
    save.buttonKind = MB_KIND_YESNOCANCEL;
    save.extraStyle = MB_DEFBUTTON2;
    // Replaces the first two buttons, ids as well as captions: the caller gets kCustomFirstId, not
    // IDYES. The third button stays as the kind made it.
    save.userButtons = true;
    save.customFirst = "Save";
    save.customSecond = "Save and SetAsDefault";
    const MessageBoxLayout saveLayout = MessageBoxLayout::For(save);
    ASSERT_EQ(saveLayout.buttons.size(), 3u);
    EXPECT_EQ(saveLayout.buttons[0].caption, "Save");
    EXPECT_EQ(saveLayout.buttons[0].id, kCustomFirstId);
    EXPECT_EQ(saveLayout.buttons[1].caption, "Save and SetAsDefault");
    EXPECT_EQ(saveLayout.buttons[1].id, kCustomSecondId);
    EXPECT_EQ(saveLayout.buttons[2].id, IDCANCEL);
    EXPECT_EQ(saveLayout.defaultIndex, 1);
    EXPECT_EQ(saveLayout.escapeId, IDCANCEL);
}

TEST(MessageBoxLayout, ARequestNamesWhatEscAnswersWhenTheBoxHasThatButton)
{
    // The asked id counts only if a button carries it: IDNO on a lone OK box is ignored and Esc
    // still answers IDOK.
    struct Case {
        int kind;
        int asked;
        int escape;
    } const cases[] = {
        {MB_KIND_YESNO, IDNO, IDNO},
        {MB_KIND_YESNO, 0, 0},
        {MB_KIND_YESNO, IDCANCEL, 0},  // no Cancel on the box: the kind's rule stands
        {MB_KIND_YESNOCANCEL, IDNO, IDNO},
        {MB_KIND_OK, IDNO, IDOK},
    };
    for (const auto& c : cases) {
        MessageBoxRequest request;
        request.buttonKind = c.kind;
        request.escapeId = c.asked;
        EXPECT_EQ(MessageBoxLayout::For(request).escapeId, c.escape) << c.kind << " " << c.asked;
    }
}

TEST(ScriptedMessageBox, AnswersInTurnThenTheEscapeOrDefault)
{
    CScriptedMessageBox box;
    box.Script(kCustomSecondId);
    MessageBoxRequest request;
    request.buttonKind = MB_KIND_CUSTOM;
    EXPECT_EQ(box.Show(nullptr, request), kCustomSecondId);
    // The script is used up, and a custom box has no Esc answer, so the default button's id comes
    // back. The OK / Cancel box below does have one.
    EXPECT_EQ(box.Show(nullptr, request), kCustomFirstId);
    request.buttonKind = MB_KIND_OKCANCEL;
    EXPECT_EQ(box.Show(nullptr, request), IDCANCEL);
    EXPECT_EQ(box.Shown().size(), 3u);
}

}  // namespace
