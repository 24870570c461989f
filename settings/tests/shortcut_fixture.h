#pragma once
// A mapper over fakes: a command table of five plug-in commands (two menus on the menu bar,
// one off it), a frame whose table starts with its own Ctrl+N and the commands' defaults,
// a scripted message box, and scheme files in a temporary folder.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/records/shortcut_file.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_keys.h"
#include "settings/shortcut_scheme_model.h"
#include "ui/message_box.h"

namespace VRK::Settings::Test {

inline constexpr std::uint16_t kFrameNew = 57600;

class CFakeCommands : public IShortcutCommandTable {
public:
    std::vector<ShortcutCommand> commands = {
        {"Buy", "&Orders", 26500, {0, 0, 0, 0x70}},    // F1
        {"Sell", "&Orders", 26501, {0, 0, 0, 0x71}},   // F2
        {"Watch", "Market", 26502, {1, 0, 0, 'W'}},    // Ctrl+W
        {"Depth", "Market", 26503, {1, 0, 1, 'D'}},    // Ctrl+Shift+D
        {"Chat", "Tools", 26504, {0, 1, 0, 'C'}},      // Alt+C, a menu not on the bar
    };
    std::vector<std::string> bar = {"&File", "Orders", "Market"};
    std::vector<ShortcutCommand> Commands() const override { return commands; }
    std::vector<std::string> MenuBarCaptions() const override { return bar; }
};

class CFakeFrame : public IShortcutAccelerators {
public:
    std::vector<VRK::Plugins::AcceleratorRow> table;
    int applied = 0;
    std::vector<VRK::Plugins::AcceleratorRow> Current() override { return table; }
    void Apply(const std::vector<VRK::Plugins::AcceleratorRow>& rows) override
    {
        table = rows;
        ++applied;
    }
};

// The model's host records the restart questions, the kept scheme and the pop-ups.
class CMapperFixture : public IShortcutModelHost {
public:
    void PromptRestart() override { ++restartPrompts; }
    void SetCurrentScheme(const std::string& scheme) override { savedScheme = scheme; }
    void Notify(const std::string& text) override { notices.push_back(text); }

    CMapperFixture()
    {
        frame.table.push_back({VRK::Plugins::kAccelVirtualKey | VRK::Plugins::kAccelControl, 'N', kFrameNew});
        for (const ShortcutCommand& command : commands.commands)
            frame.table.push_back(AcceleratorOf(command.Default, command.CommandId));
        Restart();
    }

    std::string Folder() const { return folder.File("ShortCut"); }

    // A new run: fresh tables read from the files, a new mapper.
    void Restart(const std::string& scheme = "Default")
    {
        model.reset();
        store.reset();
        tables = std::make_unique<VRK::KORV::CShortcutTables>();
        tables->CurrentScheme = scheme;
        store = std::make_unique<VRK::KORV::CShortCutFile>(*tables, Folder());
        store->LoadAll();
        NewMapper();
    }
    // The Shortcut Mapper command once more in the same run.
    void NewMapper()
    {
        model = std::make_unique<ShortcutSchemeModel>(*tables, *store, commands, frame, box, this);
    }

    int RowOf(const std::string& name) const { return model->CommandList().RowOfCommand(name); }
    void Select(const std::string& name) { model->SelectRow(RowOf(name)); }
    void SelectLine(const std::string& text)
    {
        const auto& lines = model->KeyLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].Text == text)
                model->OnCurrentKeysSelChange(static_cast<int>(i));
    }
    void Assign(const std::string& name, std::uint8_t modifiers, std::uint16_t key)
    {
        Select(name);
        model->SetNewKey(static_cast<std::uint8_t>(VRK::Plugins::kAccelVirtualKey | modifiers), key);
        model->OnClickedAssign();
    }
    void Remove(const std::string& name, const std::string& text)
    {
        Select(name);
        SelectLine(text);
        model->OnClickedRemove();
    }

    // Command -> its live keys, and command -> its column-1 text, for every listed command.
    std::map<std::string, std::string> Live() const
    {
        std::map<std::string, std::string> live;
        for (const ShortcutCommand& command : commands.commands) {
            std::string joined;
            for (const std::string& key : model->LiveKeys(command.ItemName))
                joined += (joined.empty() ? "" : ", ") + key;
            live[command.ItemName] = joined;
        }
        return live;
    }
    std::map<std::string, std::string> Texts() const
    {
        std::map<std::string, std::string> texts;
        for (const ShortcutGridRow& row : model->Rows())
            if (!row.Group)
                texts[row.Name] = row.Keys;
        return texts;
    }
    // Each box shown: caption|text|button kind|icon kind.
    std::vector<std::string> Prompts() const
    {
        std::vector<std::string> shown;
        for (const VRK::UI::MessageBoxRequest& request : box.Shown())
            shown.push_back(request.caption + "|" + request.text + "|" + std::to_string(request.buttonKind) + "|" +
                            std::to_string(request.iconKind));
        return shown;
    }
    // The program's close: the store rewrites the changed schemes and lets their files go.
    void SaveAndClose()
    {
        store->SaveAll();
        store->Close();
    }
    // What a fresh load of the scheme's file gives each command, in record order.
    std::map<std::string, std::string> SchemeKeys(const std::string& scheme) const
    {
        VRK::KORV::CShortcutTables fresh;
        fresh.CurrentScheme = scheme;
        VRK::KORV::CShortCutFile file(fresh, Folder());
        file.LoadAll();
        std::map<std::string, std::string> keys;
        for (const auto& [command, entries] : fresh.CommandKeys) {
            std::string joined;
            for (const auto& [number, key] : entries)
                if (key[3] != 0)
                    joined += (joined.empty() ? "" : ", ") + ShortcutKeyText(key);
            keys[command] = joined;
        }
        return keys;
    }

    VRK::Test::CTempFolder folder;
    CFakeCommands commands;
    CFakeFrame frame;
    VRK::UI::CScriptedMessageBox box;
    std::unique_ptr<VRK::KORV::CShortcutTables> tables;
    std::unique_ptr<VRK::KORV::CShortCutFile> store;
    std::unique_ptr<ShortcutSchemeModel> model;
    int restartPrompts = 0;
    std::string savedScheme;
    std::vector<std::string> notices;
};

}  // namespace VRK::Settings::Test
