#pragma once
// What the "Customize..." dialog may do to the frame's tool bars, without a window: show or
// hide a bar, make, rename and delete up to ten user tool bars (ids 59432 to 59441), put a
// command of the menu table on a bar as a button and take a button off. The rules check
// each request and hand the change to the tool bar host.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VRK::UI {

inline constexpr int kFirstUserToolbarId = 59432;
inline constexpr int kLastUserToolbarId = 59441;
inline constexpr int kCustomizeCommandId = 35000;
inline constexpr const char* kUserToolbarNamePrefix = "Custom ";
inline constexpr const char* kSeparatorCaption = "----------";

inline bool IsUserToolbarId(int id) { return id >= kFirstUserToolbarId && id <= kLastUserToolbarId; }

// A command the menu table offers: its id and its caption.
struct CustomizeCommand {
    int id = 0;
    std::string caption;
    bool operator==(const CustomizeCommand&) const = default;
};

struct CustomizeBar {
    int id = 0;
    std::string name;
    bool visible = false;
    std::vector<int> buttons;  // command ids in order; 0 for a separator
    // Each button's caption on the bar, in the order of `buttons` ("" for a separator); a
    // box or a button no menu offers is known by it alone.
    std::vector<std::string> captions;
    bool operator==(const CustomizeBar&) const = default;
};

// The frame's side of the dialog. Thread: UI.
class IToolbarHost {
public:
    virtual ~IToolbarHost() = default;
    virtual std::vector<CustomizeBar> Bars() const = 0;
    virtual void ShowBar(int id, bool show) = 0;
    virtual void CreateUserBar(int id, const std::string& name) = 0;
    virtual void RenameBar(int id, const std::string& name) = 0;
    virtual void DeleteBar(int id) = 0;
    virtual void AppendButton(int barId, const CustomizeCommand& command) = 0;
    virtual void RemoveButton(int barId, int index) = 0;
};

enum class CustomizeResult { Done, NoSuchBar, NotUserBar, NoRoom, EmptyName, NameTaken, NoSuchCommand, NoSuchButton };

// The text the dialog shows for a refused request ("" for Done).
const char* CustomizeResultText(CustomizeResult result);

// Thread: UI; holds no state of its own beyond the command list.
class CToolbarCustomizeRules {
public:
    CToolbarCustomizeRules(IToolbarHost& host, std::vector<CustomizeCommand> commands);

    const std::vector<CustomizeCommand>& Commands() const { return m_commands; }
    std::vector<CustomizeBar> Bars() const { return m_host.Bars(); }
    // The name a new bar is offered: "Custom <n>", n the first not taken.
    std::string SuggestedName() const;

    // How the sheet lists a bar's button: its caption on the bar, else the menu table's
    // caption of its command, else its id in brackets; a separator as a line.
    std::string ButtonCaption(const CustomizeBar& bar, std::size_t index) const;

    CustomizeResult SetVisible(int barId, bool visible);
    // The new bar takes the lowest free id; newId gets it.
    CustomizeResult NewBar(const std::string& name, int& newId);
    CustomizeResult Rename(int barId, const std::string& name);
    CustomizeResult Delete(int barId);
    CustomizeResult AddCommand(int barId, int commandId);
    CustomizeResult RemoveButton(int barId, int index);

private:
    const CustomizeBar* Find(const std::vector<CustomizeBar>& bars, int id) const;
    bool NameTaken(const std::vector<CustomizeBar>& bars, const std::string& name, int exceptId) const;

    IToolbarHost& m_host;
    std::vector<CustomizeCommand> m_commands;
};

// Trims blanks at both ends.
std::string TrimmedName(const std::string& name);

}  // namespace VRK::UI
