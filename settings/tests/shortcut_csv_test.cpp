// The shortcut CSV file: lines read back as written, imports that merge by command name and
// bind to this run's ids, and files that change nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "settings/shortcut_csv.h"
#include "settings/tests/shortcut_fixture.h"

namespace VRK::Settings::Test {
namespace {

using Keys = std::map<std::string, std::string>;
using VRK::Plugins::kAccelAlt;
using VRK::Plugins::kAccelControl;
using VRK::Plugins::kAccelShift;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every key the key table knows, with every set of modifiers, goes out as a field and comes
// back as the same key, bytes such as ',' (Print), '+' and ':' included.
TEST(ShortcutCsvLine, EveryKeyOfTheTableRoundTrips)
{
    const std::uint8_t modifierSets[] = {0, 1, 2, 4, 3, 5, 6, 7};  // Ctrl, Alt, Shift bits of the key bytes
    int checked = 0;
    for (unsigned code = 1; code <= 255; ++code) {
        for (const std::uint8_t set : modifierSets) {
            const ShortcutKeyBytes key{static_cast<std::uint8_t>(set & 1), static_cast<std::uint8_t>((set >> 1) & 1),
                                       static_cast<std::uint8_t>((set >> 2) & 1), static_cast<std::uint8_t>(code)};
            const std::string text = ShortcutKeyText(key);
            // The second key of a line keeps the blank after the comma.
            const std::string line = "Buy," + FormatShortcutKeyField(text, key[3]) + "," +
                                     FormatShortcutKeyField(" " + text, key[3]) + ",26500";
            ShortcutCsvLine parsed;
            std::string reason;
            ASSERT_TRUE(ParseShortcutCsvLine(line, parsed, reason)) << text << ": " << reason;
            ASSERT_EQ(parsed.Keys.size(), 2u) << text;
            EXPECT_EQ(parsed.Keys[0], key) << text;
            EXPECT_EQ(parsed.Keys[1], key) << text;
            EXPECT_EQ(parsed.CommandId, 26500u);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 255 * 8);
}

TEST(ShortcutCsvLine, UnreadableLinesSayWhy)
{
    struct Case {
        const char* line;
        const char* reason;
    } const cases[] = {
        {"Buy", "no command id"},
        {",26500", "no command name"},
        {"Buy,Ctrl+B66'B',26500", "unreadable key field"},
        {"Buy,Ctrl+B:'B',26500", "unreadable key field"},
        {"Buy,Ctrl+B:300'B',26500", "key code 300 out of range"},
        {"Buy,Ctrl+B:66'B'", "no command id"},
        {"Buy,Ctrl+B:66'B',x1", "unreadable command id"},
    };
    for (const Case& c : cases) {
        ShortcutCsvLine parsed;
        std::string reason;
        EXPECT_FALSE(ParseShortcutCsvLine(c.line, parsed, reason)) << c.line;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.line << ": " << reason;
    }
}

class ShortcutCsvFiles : public ::testing::Test {
protected:
    void SetUp() override { f.model->Open(); }
    std::string Csv(const std::string& name) const { return f.folder.File(name); }
    CMapperFixture f;
};

TEST_F(ShortcutCsvFiles, ExportWritesTheGridsKeysAndImportBringsThemBack)
{
    f.Assign("Buy", kAccelControl, 'K');
    f.Assign("Sell", 0, 0x2C);  // Print: the byte is ','
    f.Assign("Watch", kAccelControl, 0xBC);  // Ctrl+Comma: the text holds a ','
    f.Remove("Chat", "Alt+C");
    f.model->OnClickedExport(Csv("keys.csv"));
    EXPECT_EQ(f.Prompts().back(), "ShortCut Mapper|ShortcutMapper CSV File Successfully exported..!!|0|6");
    const std::string written = ReadAll(Csv("keys.csv"));
    EXPECT_EQ(written,
              "Dll Name,ShortCuts\r\n"
              "Buy,Ctrl+K:75'K', F1:112'p',26500\r\n"
              "Sell,F2:113'q', Print:44',',26501\r\n"
              "Depth,Ctrl+Shift+D:68'D',26503\r\n"
              "Watch,Ctrl+,:188'\xBC', Ctrl+W:87'W',26502\r\n"
              "Chat,26504\r\n");
    const Keys before = f.Live();

    // Another run with other keys: the import gives back the exported ones.
    f.SaveAndClose();
    f.Restart();
    f.model->Open();
    f.Remove("Buy", "Ctrl+K");
    f.Assign("Chat", kAccelAlt, 'C');
    f.Assign("Depth", kAccelShift, 0x75);
    f.model->OnClickedImport(Csv("keys.csv"));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0], "File Import Successfully");
    EXPECT_EQ(f.Live(), before);
    f.SaveAndClose();
    EXPECT_EQ(f.SchemeKeys("Default"), (Keys{{"Buy", "F1, Ctrl+K"},
                                             {"Sell", "F2, Print"},
                                             {"Watch", "Ctrl+W, Ctrl+,"},
                                             {"Depth", "Ctrl+Shift+D"}}));
}

TEST_F(ShortcutCsvFiles, ANameAndIdLineClearsACommandAndOthersKeepTheirKeys)
{
    WriteAll(Csv("clear.csv"), "anything at all\r\n\r\nWatch,26502\r\n");
    f.model->OnClickedImport(Csv("clear.csv"));
    EXPECT_EQ(f.Live(), (Keys{{"Buy", "F1"}, {"Sell", "F2"}, {"Watch", ""}, {"Depth", "Ctrl+Shift+D"}, {"Chat", "Alt+C"}}));
    EXPECT_EQ(f.Texts().at("Watch"), "");
}

TEST_F(ShortcutCsvFiles, AnEarlierRunsIdsBindToThisRunsCommands)
{
    // In the run that wrote the file Buy was 27001 and 26502 was someone else's id.
    WriteAll(Csv("old.csv"), "Dll Name,ShortCuts\r\nBuy,Alt+B:66'B',27001\r\nGone,Ctrl+G:71'G',26502\r\n");
    const ShortcutImportResult result = f.model->ImportShortcutsCsv(Csv("old.csv"));
    ASSERT_TRUE(result.Imported) << result.Error;
    EXPECT_EQ(result.Skipped, (std::vector<std::string>{"Gone"}));
    EXPECT_EQ(f.Live().at("Buy"), "Alt+B");
    EXPECT_EQ(f.Live().at("Watch"), "Ctrl+W");
    for (const VRK::Plugins::AcceleratorRow& row : f.frame.table)
        EXPECT_NE(row.CommandId, 27001);
}

TEST_F(ShortcutCsvFiles, OneBadLineImportsNothingAndNamesItsLine)
{
    WriteAll(Csv("bad.csv"), "Dll Name,ShortCuts\r\nBuy,Alt+B:66'B',26500\r\nWatch,26502\r\nSell,F9,26501\r\n");
    const Keys live = f.Live();
    const auto files = ReadAll(f.Folder() + "/Default.qrf");
    f.model->OnClickedImport(Csv("bad.csv"));
    EXPECT_TRUE(f.notices.empty());
    ASSERT_FALSE(f.Prompts().empty());
    EXPECT_NE(f.Prompts().back().find("line 4: unreadable key field"), std::string::npos) << f.Prompts().back();
    EXPECT_EQ(f.Live(), live);
    EXPECT_EQ(ReadAll(f.Folder() + "/Default.qrf"), files);
}

TEST_F(ShortcutCsvFiles, AFileThatCannotBeReadChangesNothing)
{
    const Keys live = f.Live();
    const ShortcutImportResult result = f.model->ImportShortcutsCsv(Csv("missing.csv"));
    EXPECT_FALSE(result.Imported);
    EXPECT_EQ(result.Error.rfind("Cannot read ", 0), 0u) << result.Error;
    EXPECT_EQ(f.Live(), live);
    EXPECT_EQ(f.tables->CommandKeys.size(), 5u);
    f.model->OnClickedImport("");
    EXPECT_EQ(f.notices, (std::vector<std::string>{"Please Select CSV file"}));
}

TEST_F(ShortcutCsvFiles, ManyBadLinesAreCountedAndTheFirstTwentyNamed)
{
    std::string text = "Dll Name,ShortCuts\r\n";
    for (int i = 0; i < 25; ++i)
        text += "Buy\r\n";
    WriteAll(Csv("many.csv"), text);
    const ShortcutImportResult result = f.model->ImportShortcutsCsv(Csv("many.csv"));
    EXPECT_FALSE(result.Imported);
    EXPECT_NE(result.Error.find(": 25 bad lines\nline 2: "), std::string::npos) << result.Error;
    EXPECT_NE(result.Error.find("\nline 21: "), std::string::npos);
    EXPECT_EQ(result.Error.find("\nline 22: "), std::string::npos);
    EXPECT_EQ(result.Error.substr(result.Error.rfind('\n')), "\n... and 5 more");
}

TEST_F(ShortcutCsvFiles, AnExportThatCannotBeWrittenSaysSo)
{
    f.model->OnClickedExport(f.folder.File("no/such/folder/keys.csv"));
    ASSERT_FALSE(f.Prompts().empty());
    EXPECT_EQ(f.Prompts().back().rfind("ShortCut Mapper|ShortcutMapper CSV File not exported: ", 0), 0u);
    EXPECT_EQ(ShortcutSchemeModel::ProposedExportPath("/w", "20261215"), "/w/SHORTCUT_MAPPER20261215.CSV");
}

}  // namespace
}  // namespace VRK::Settings::Test
