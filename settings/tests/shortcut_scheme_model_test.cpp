// The mapper's scenarios over a fake command table, a fake frame and a scripted box: each
// checks the keys that fire, the grid's texts, the prompts, and what every scheme file
// gives back after the program's save and a fresh load.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "base/wire/tag_value.h"
#include "settings/tests/shortcut_fixture.h"

namespace VRK::Settings::Test {
namespace {

using Keys = std::map<std::string, std::string>;
using VRK::Plugins::kAccelAlt;
using VRK::Plugins::kAccelControl;
using VRK::Plugins::kAccelShift;

const Keys kDefaults = {{"Buy", "F1"}, {"Sell", "F2"}, {"Watch", "Ctrl+W"}, {"Depth", "Ctrl+Shift+D"}, {"Chat", "Alt+C"}};

Keys With(Keys keys, const std::map<std::string, std::string>& changes)
{
    for (const auto& [command, text] : changes)
        keys[command] = text;
    return keys;
}

struct Scenario {
    const char* name;
    std::function<void(CMapperFixture&)> steps;
    Keys live;
    Keys texts;
    std::vector<std::string> prompts;
    int restartPrompts;
    std::map<std::string, Keys> schemes;  // after the save and a fresh load
};

// Yes and No (1), the question icon (2).
const char* kReplaceWatch = "ShortCut Mapper|Shortcut Already Assigned to Market->Watch\nDo you want Replace?|1|2";
const char* kReplaceBuy = "ShortCut Mapper|Shortcut Already Assigned to Orders->Buy\nDo you want Replace?|1|2";

const Scenario kScenarios[] = {
    {"seeding", [](CMapperFixture& f) { f.model->OnClickedOk(); }, kDefaults, kDefaults, {}, 0, {{"Default", kDefaults}}},
    {"assign a free key",
     [](CMapperFixture& f) {
         f.Assign("Buy", kAccelControl, 'K');
         f.model->OnClickedOk();
     },
     With(kDefaults, {{"Buy", "F1, Ctrl+K"}}), With(kDefaults, {{"Buy", "Ctrl+K, F1"}}), {}, 0,
     {{"Default", With(kDefaults, {{"Buy", "F1, Ctrl+K"}})}}},
    {"assign a held key, Yes",
     [](CMapperFixture& f) {
         f.box.Script(VRK::UI::IDYES);
         f.Assign("Buy", kAccelControl, 'W');
         f.model->OnClickedOk();
     },
     With(kDefaults, {{"Buy", "F1, Ctrl+W"}, {"Watch", ""}}), With(kDefaults, {{"Buy", "Ctrl+W, F1"}, {"Watch", ""}}),
     {kReplaceWatch}, 0, {{"Default", With(kDefaults, {{"Buy", "F1, Ctrl+W"}, {"Watch", ""}})}}},
    {"assign a held key, No",
     [](CMapperFixture& f) {
         f.box.Script(VRK::UI::IDNO);
         f.Assign("Buy", kAccelControl, 'W');
         EXPECT_EQ(f.model->NewKeyText(), "");
         f.model->OnClickedOk();
     },
     kDefaults, kDefaults, {kReplaceWatch}, 0, {{"Default", kDefaults}}},
    {"remove a last key",
     [](CMapperFixture& f) {
         f.Remove("Sell", "F2");
         f.model->OnClickedOk();
     },
     With(kDefaults, {{"Sell", ""}}), With(kDefaults, {{"Sell", ""}}), {}, 0,
     {{"Default", With(kDefaults, {{"Sell", ""}})}}},
    {"reset with the default held elsewhere",
     [](CMapperFixture& f) {
         f.Remove("Watch", "Ctrl+W");
         f.Assign("Buy", kAccelControl, 'W');
         f.box.Script(VRK::UI::IDYES);
         f.Select("Watch");
         f.model->OnClickedReset();
         f.model->OnClickedOk();
     },
     kDefaults, kDefaults, {kReplaceBuy}, 1,
     {{"Default", kDefaults}}},
    {"reset with the default held elsewhere, No",
     [](CMapperFixture& f) {
         f.Remove("Watch", "Ctrl+W");
         f.Assign("Buy", kAccelControl, 'W');
         f.box.Script(VRK::UI::IDNO);
         f.Select("Watch");
         f.model->OnClickedReset();
         f.model->OnClickedOk();
     },
     With(kDefaults, {{"Buy", "F1, Ctrl+W"}, {"Watch", ""}}), With(kDefaults, {{"Buy", "Ctrl+W, F1"}, {"Watch", ""}}),
     {kReplaceBuy}, 0,
     {{"Default", With(kDefaults, {{"Buy", "F1, Ctrl+W"}, {"Watch", ""}})}}},
    {"reset of a default key",
     [](CMapperFixture& f) {
         f.Select("Buy");
         f.model->OnClickedReset();
         f.model->OnClickedOk();
     },
     kDefaults, kDefaults, {"ShortCutMapper|Can't reset key is default|0|1"}, 0, {{"Default", kDefaults}}},
    {"reset without a row",
     [](CMapperFixture& f) {
         f.model->SelectRow(-1);
         f.model->OnClickedReset();
     },
     kDefaults, kDefaults, {"ShortCutMapper|Please select the line want to reset|0|1"}, 0, {{"Default", kDefaults}}},
    {"reset after an assign",
     [](CMapperFixture& f) {
         f.Assign("Depth", kAccelAlt, 'Q');
         f.Select("Depth");
         f.model->OnClickedReset();
         f.model->OnClickedOk();
     },
     kDefaults, kDefaults, {}, 1, {{"Default", kDefaults}}},
    {"reset all",
     [](CMapperFixture& f) {
         f.Assign("Buy", kAccelControl, 'K');
         f.Remove("Sell", "F2");
         f.Assign("Chat", kAccelShift, 0x74);
         f.model->OnClickedResetAll();
         EXPECT_TRUE(f.model->Closed());
     },
     kDefaults, kDefaults, {}, 1, {{"Default", kDefaults}}},
    {"Esc keeps what was applied",
     [](CMapperFixture& f) {
         f.Assign("Buy", kAccelControl, 'K');
         f.model->OnClickedCancel();
         EXPECT_TRUE(f.tables->PendingChanges.empty());
         // The host reads these keys when plug-ins register again: not left empty.
         ASSERT_EQ(f.tables->CommandKeys.size(), 5u);
         EXPECT_EQ(f.tables->CommandKeys.at("Buy").size(), 2u);
     },
     With(kDefaults, {{"Buy", "F1, Ctrl+K"}}), With(kDefaults, {{"Buy", "Ctrl+K, F1"}}), {}, 0,
     {{"Default", With(kDefaults, {{"Buy", "F1, Ctrl+K"}})}}},
    {"Save As and back",
     [](CMapperFixture& f) {
         EXPECT_TRUE(f.model->SaveAs("Trader"));
         EXPECT_EQ(f.savedScheme, "Trader");
         f.Assign("Buy", kAccelControl, 'K');
         f.Remove("Chat", "Alt+C");
         EXPECT_EQ(f.Live().at("Buy"), "F1, Ctrl+K");
         f.model->OnSchemeSelChange("Default");
         f.model->OnClickedOk();
         EXPECT_EQ(f.savedScheme, "Default");
     },
     kDefaults, kDefaults, {}, 0,
     {{"Default", kDefaults}, {"Trader", With(kDefaults, {{"Buy", "F1, Ctrl+K"}, {"Chat", ""}})}}},
};

class MapperScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(MapperScenarios, LiveKeysTextsPromptsAndFiles)
{
    const Scenario& s = GetParam();
    CMapperFixture f;
    f.model->Open();
    s.steps(f);
    EXPECT_EQ(f.Live(), s.live);
    EXPECT_EQ(f.Texts(), s.texts);
    EXPECT_EQ(f.Prompts(), s.prompts);
    EXPECT_EQ(f.restartPrompts, s.restartPrompts);
    // The frame's own command keeps its key through everything.
    EXPECT_EQ(f.frame.table.front(),
              (VRK::Plugins::AcceleratorRow{VRK::Plugins::kAccelVirtualKey | kAccelControl, 'N', kFrameNew}));
    f.SaveAndClose();
    for (const auto& [scheme, keys] : s.schemes) {
        Keys loaded = f.SchemeKeys(scheme);
        for (const auto& [command, text] : keys)
            if (text.empty() && !loaded.count(command))
                loaded[command] = "";  // a command whose keys were all removed has no record left
        EXPECT_EQ(loaded, keys) << scheme;
    }
}

INSTANTIATE_TEST_SUITE_P(Mapper, MapperScenarios, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The key field, "Assigned To:" and the Current Keys list as the user moves about.
TEST(MapperKeyField, AssignedToFollowsTheTypedKey)
{
    CMapperFixture f;
    f.model->Open();
    EXPECT_FALSE(f.model->AssignEnabled());
    EXPECT_FALSE(f.model->AssignedToVisible());
    f.Select("Buy");
    EXPECT_TRUE(f.model->KeyFieldEnabled());
    ASSERT_EQ(f.model->KeyLines().size(), 1u);
    EXPECT_EQ(f.model->KeyLines()[0].Text, "F1");
    struct Case {
        std::uint8_t modifiers;
        std::uint16_t key;
        const char* holder;
    } const cases[] = {
        {kAccelControl, 'W', "Watch"},
        {0, 0x70, "Buy"},  // a key the selected command holds names that command
        {kAccelControl | kAccelShift, 'D', "Depth"},
        {kAccelControl, 'K', "[Unassigned]"},
    };
    for (const Case& c : cases) {
        f.model->SetNewKey(static_cast<std::uint8_t>(VRK::Plugins::kAccelVirtualKey | c.modifiers), c.key);
        EXPECT_TRUE(f.model->AssignEnabled());
        EXPECT_TRUE(f.model->AssignedToVisible());
        EXPECT_EQ(f.model->AssignedTo(), c.holder);
    }
    f.model->ClearNewKey();
    EXPECT_FALSE(f.model->AssignEnabled());
    EXPECT_FALSE(f.model->AssignedToVisible());
    // A group row takes the key field away.
    f.model->SelectRow(0);
    EXPECT_FALSE(f.model->KeyFieldEnabled());
    // Remove waits for a line bound to a live entry.
    f.Select("Buy");
    EXPECT_FALSE(f.model->RemoveEnabled());
    f.SelectLine("F1");
    EXPECT_TRUE(f.model->RemoveEnabled());
    ASSERT_TRUE(f.model->KeyLines()[0].Entry.has_value());
    EXPECT_EQ(f.model->KeyLines()[0].Entry->CommandId, 26500);
}

TEST(MapperSchemes, ABadSchemeNameIsRefusedAndNothingIsMade)
{
    CMapperFixture f;
    f.model->Open();
    EXPECT_FALSE(f.model->SaveAs("../Escape"));
    EXPECT_FALSE(f.model->SaveAs(""));
    EXPECT_EQ(f.model->SchemeText(), "Default");
    EXPECT_EQ(f.tables->CurrentScheme, "Default");
    ASSERT_EQ(f.Prompts().size(), 2u);
    EXPECT_EQ(f.Prompts()[1], "Save As|Please Enter File Name|0|1");
    EXPECT_FALSE(std::filesystem::exists(f.folder.File("Escape.qrf")));
    EXPECT_EQ(f.model->SchemeItems(), (std::vector<std::string>{"Default"}));
}

TEST(MapperSchemes, EmptyingTheSelectorHidesTheGridAndLeavingItSelectsDefault)
{
    CMapperFixture f;
    f.model->Open();
    f.model->OnSchemeEditChange("");
    EXPECT_FALSE(f.model->OkEnabled());
    EXPECT_FALSE(f.model->GridVisible());
    f.model->ApplyScheme();
    EXPECT_TRUE(f.model->GridVisible());
    EXPECT_EQ(f.model->SchemeText(), "Default");
}

TEST(MapperSchemes, SeedingHappensOnceAndAnotherRunReadsTheSeededKeys)
{
    CMapperFixture f;
    f.model->Open();
    EXPECT_EQ(f.tables->ActiveRecords.at("Default").size(), 5u);
    EXPECT_EQ(f.tables->NextRecordNo, 5);
    f.model->OnClickedOk();
    f.NewMapper();
    f.model->Open();
    EXPECT_EQ(f.tables->ActiveRecords.at("Default").size(), 5u) << "no second seeding";
    f.SaveAndClose();
    f.Restart();
    f.model->Open();
    EXPECT_EQ(f.Texts(), kDefaults);
}

// A scheme file with records in slots 1 and 3 (a copy without its removed record): edits
// land in their own slots and nothing is lost.
TEST(MapperSlots, AFileWithAGapLosesNothing)
{
    CMapperFixture f;
    f.model->Open();
    f.model->OnClickedOk();
    f.SaveAndClose();
    {
        // Lay Default out as slots 1 and 3 only: Buy and Watch.
        VRK::KORV::CShortcutTables t;
        t.CurrentScheme = "Default";
        VRK::KORV::CShortCutFile file(t, f.Folder());
        file.LoadAll();
        const auto active = t.ActiveRecords.at("Default");
        file.Close();
        std::filesystem::remove(f.Folder() + "/Default.qrf");
        file.LoadAll();
        VRK::Base::CTagValueMessage message;
        for (const auto& [n, record] : active) {
            if (record.CommandName != std::string("Buy") && record.CommandName != std::string("Watch"))
                continue;
            VRK::KORV::ShortcutRecord placed = record;
            placed.RecordNo = record.CommandName == std::string("Buy") ? 1 : 3;
            file.WriteRecord(message, placed, placed.Key);
        }
    }
    f.Restart();
    f.model->Open();
    f.Assign("Buy", kAccelControl, 'K');
    f.Remove("Watch", "Ctrl+W");
    f.Assign("Watch", kAccelAlt, 'W');
    f.model->OnClickedOk();
    f.store->Close();
    EXPECT_EQ(f.SchemeKeys("Default"), (Keys{{"Buy", "F1, Ctrl+K"}, {"Watch", "Alt+W"}}));
    f.Restart();
    f.SaveAndClose();
    EXPECT_EQ(f.SchemeKeys("Default"), (Keys{{"Buy", "F1, Ctrl+K"}, {"Watch", "Alt+W"}}));
}

}  // namespace
}  // namespace VRK::Settings::Test
