/*
 * Checks the rules behind the update list on plain values, with no widget, disk or real clock. The
 * first tests cover which offered files are listed: versions are compared part by part, and
 * checksums decide together with them. The next cover the ALL state, the comma-joined selection,
 * the CSV text and the type-ahead search, whose times are passed in as arguments. The last group
 * drives the row model, where a fill sets the rows and visible columns and later box changes keep
 * row 0 and the plug-in rows in step.
 */
#include "plugins/dll_update_rules.h"

#include <gtest/gtest.h>

namespace VRK::Plugins {
namespace {

struct VersionCase {
    const char* Local;
    const char* Server;
    bool Newer;
};

TEST(IsServerVersionNewer, Cases)
{
    // Parts compare as numbers, not as text: 1.10 is newer than 1.9 because 10 exceeds 9, though
    // text order would say the opposite.
    const VersionCase cases[] = {
        {"1.2.3", "1.2.3", false},                                                   // equal texts
        {"1.2.3", "1.2", false},                                                     // different part counts
        {"1.2.3", "1.2.4", true},  {"1.2.3", "1.3.0", true}, {"2.0", "1.5", false},  // the first difference decides
        {"1.9", "1.10", true},     {"1.x", "1.2", false},    {"1.2", "1.b", false},  // non-numeric: not newer
        {"", "1.0", false},        {"1.0", "", false},       {"1..2", "1..3", false},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(IsServerVersionNewer(c.Local, c.Server), c.Newer) << c.Local << " vs " << c.Server;
}

TEST(SelectOfferedRows, PlugInsNeedANewerVersionAndAnotherSum)
{
    const Checksum a{1}, b{2};
    const std::map<std::string, InstalledFile> installed = {
        {"chart.so", {"1.0", a}}, {"same.so", {"1.0", a}}, {"old.so", {"2.0", a}}};
    // Each entry but the first fails one condition: same.so is newer but has the installed sum,
    // old.so has another sum but a lower version, and absent.so is not installed.
    const std::map<std::string, OfferedFile> offer = {
        {"chart.so", {"1.1", b}}, {"same.so", {"1.1", a}}, {"old.so", {"1.9", b}}, {"absent.so", {"9.9", b}}};
    EXPECT_EQ(SelectOfferedRows(offer, installed), (std::vector<std::string>{"chart.so"}));
}

TEST(SelectOfferedRows, TheDependencyPackageIsListedAlone)
{
    const Checksum a{1}, b{2};
    std::map<std::string, InstalledFile> installed = {{"chart.so", {"1.0", a}}, {"korvudep", {"1.0", a}}};
    // chart.so would qualify by itself here, so its absence from the results shows that the
    // package pushes the plug-ins out. For the package one difference is enough, either a newer
    // version or another sum.
    std::map<std::string, OfferedFile> offer = {{"chart.so", {"1.1", b}}, {"korvudep", {"1.1", a}}};
    EXPECT_EQ(SelectOfferedRows(offer, installed), (std::vector<std::string>{"korvudep"}));  // newer, same sum
    offer["korvudep"] = {"1.0", b};
    EXPECT_EQ(SelectOfferedRows(offer, installed), (std::vector<std::string>{"korvudep"}));  // same version, other sum
    offer["korvudep"] = {"1.0", a};
    EXPECT_TRUE(SelectOfferedRows(offer, installed).empty());
}

TEST(AllRow, FollowsEveryRow)
{
    std::vector<bool> rows{true, true, true};
    EXPECT_TRUE(AllRowState(rows));
    rows[1] = false;
    EXPECT_FALSE(AllRowState(rows));
    rows[1] = true;
    EXPECT_TRUE(AllRowState(rows));
    EXPECT_EQ(CollectUpdateSelection({"a.so", "b.so", "c.so"}, {true, false, true}), "a.so,c.so");
    EXPECT_EQ(CollectUpdateSelection({"a.so"}, {false}), "");
}

TEST(ExportCsv, HeaderAloneAndQuotedFields)
{
    EXPECT_EQ(BuildExportCsv({}, {}), "DllName,Version,Ignore,ReminderDate,Checksum\n");
    Checksum sum{};
    sum[0] = 0xAB;
    sum[15] = 0x01;
    // The second name holds a comma and quotes, so it must come out quoted with its inner quotes
    // doubled. It has no entry in the checksum map, which leaves its last field blank.
    const std::string text = BuildExportCsv({{"a.so", "1.0", true}, {"b,\"x\".so", "2.0", false}}, {{"a.so", sum}});
    EXPECT_EQ(text,
              "DllName,Version,Ignore,ReminderDate,Checksum\n"
              "a.so,1.0,true, ,ab000000000000000000000000000001\n"
              "\"b,\"\"x\"\".so\",2.0,false, ,\n");
}

TEST(ExportCsv, FileNameMustBePlain)
{
    EXPECT_EQ(ExportFileName("U1", "Desk"), "U1Desk.csv");
    EXPECT_EQ(ExportFileName("U1", "../x"), "");
    EXPECT_EQ(ExportFileName("", "Desk"), "");
}

TEST(TypeAhead, WithinHalfASecondTheTextGrows)
{
    CTypeAhead search;
    const std::vector<std::string> rows{"ALL", "CHART.SO", "QUOTE.SO", "QUX.SO"};
    // The gap from 1000 to 1400 is 400 ms, so u is appended to Q; the gap from 1400 to 2000 is 600
    // ms, so x replaces QU.
    EXPECT_EQ(search.OnKey('q', 1000), "Q");
    EXPECT_EQ(search.Find(rows, 1000), 2);
    EXPECT_EQ(search.OnKey('u', 1400), "QU");
    EXPECT_EQ(search.Find(rows, 1400), 2);
    EXPECT_EQ(search.OnKey('x', 2000), "X");  // a pause starts anew
    EXPECT_EQ(search.Find(rows, 2000), -1);
    EXPECT_EQ(search.OnKey('-', 2100), "");
    // Only 100 ms have passed since X, yet the text is C and not XC, because the hyphen in between
    // dropped it.
    EXPECT_EQ(search.OnKey('c', 2100), "C");
    EXPECT_EQ(search.Find(rows, 2100), 1);
}

}  // namespace
}  // namespace VRK::Plugins

namespace VRK::Plugins {
namespace {

using Rows = CDllUpdateListRows;

TEST(DllUpdateListRows, AllFollowsThePluginRowsAndSetsThem)
{
    Rows rows;
    const std::map<std::string, Rows::Entry> entries = {
        {"a.so", {"1.0", "1.1", false}}, {"b.so", {"1.0", "1.2", false}}, {"c.so", {"2.0", "2.1", false}}};
    rows.FillUpdate({"a.so", "b.so", "c.so"}, entries);
    ASSERT_EQ(rows.Rows().size(), 4u);
    EXPECT_EQ(rows.Rows()[0].Name, "ALL");
    EXPECT_TRUE(rows.Rows()[0].Update);
    // Index 2 is b.so, since ALL takes index 0 and shifts the plug-ins by one.
    rows.SetBox(2, Rows::colUpdate, false);
    EXPECT_FALSE(rows.Rows()[0].Update);
    EXPECT_EQ(rows.Selection(), "a.so,c.so");
    rows.SetBox(2, Rows::colUpdate, true);
    EXPECT_TRUE(rows.Rows()[0].Update);
    rows.SetBox(0, Rows::colUpdate, false);
    EXPECT_EQ(rows.Selection(), "");
    rows.SetBox(0, Rows::colUpdate, true);
    EXPECT_EQ(rows.Selection(), "a.so,b.so,c.so");
    EXPECT_TRUE(rows.IsColumnVisible(Rows::colLatest));
    EXPECT_FALSE(rows.IsColumnVisible(Rows::colIgnore));
}

TEST(DllUpdateListRows, SpaceTogglesIgnoreOnlyFromTheNameVersionOrIgnoreColumn)
{
    Rows rows;
    rows.FillStatus({{"a.so", {"1.0", "", true}}, {"b.so", {"1.0", "", false}}});
    EXPECT_FALSE(rows.Rows()[0].Ignore);
    EXPECT_FALSE(rows.ToggleIgnore({1, 2}, Rows::colErrText));
    // Each given row flips its own flag rather than taking a common value: a.so goes from ignored
    // to not ignored and b.so the other way.
    EXPECT_TRUE(rows.ToggleIgnore({1, 2}, Rows::colName));
    EXPECT_FALSE(rows.Rows()[1].Ignore);
    EXPECT_TRUE(rows.Rows()[2].Ignore);
    EXPECT_FALSE(rows.IsColumnVisible(Rows::colUpdate));
}

TEST(DllUpdateListRows, FailedRowsNeedAnInventoryEntryAndAreRed)
{
    Rows rows;
    // gone.so has no entry in the second map and gets no row, so the two rows are the leading one
    // and a.so.
    rows.FillFailed({{"a.so", "Corruped dll"}, {"gone.so", "x"}}, {{"a.so", {"1.0", "1.1", false}}});
    ASSERT_EQ(rows.Rows().size(), 2u);
    EXPECT_TRUE(rows.Rows()[1].Failed);
    EXPECT_EQ(rows.Rows()[1].ErrText, "Corruped dll");
}

}  // namespace
}  // namespace VRK::Plugins
