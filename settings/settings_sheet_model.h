#pragma once
// The settings sheet's decisions and its forms, without widgets: the controls of its two
// pages as tables (id, kind, caption, label, group, items), the restart notices of three
// check boxes, OK (every page applies, then the settings held in memory are written),
// Cancel, and the focus history. The sheet carries no values: every control opens in its
// template's state and whatever the user changes is dropped when the sheet closes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/message_box.h"

namespace VRK::Settings {

enum class SheetControlKind { CheckBox, RadioButton, Edit, DropList };

// One control of a page's form. Labels and groups are the captions shown beside the
// control and around it; a list's items are in the order added (a sorted list shows them
// sorted).
struct SheetControl {
    int id = 0;
    SheetControlKind kind = SheetControlKind::CheckBox;
    std::string caption;  // check box and radio button
    std::string label;    // edit box and list box: the label in front
    int labelId = 0;      // the label's own id when it has one
    std::string unit;     // a label after the edit box ("Minutes")
    std::string group;    // the group box around it, "" for none
    bool digitsOnly = false;
    bool sorted = false;
    std::vector<std::string> items;
    bool bound = true;
    bool hidden = false;
    int column = 0;  // 0 left, 1 right: where the page lays it out
};

struct SheetPageForm {
    std::string caption;  // "setting", "WorkStation"
    int templateId = 0;
    std::vector<SheetControl> controls;
};

// The two pages in page order: "setting" (SettingCommon), then "WorkStation" (SettingWorkSpace).
const SheetPageForm& SettingCommonForm();
const SheetPageForm& SettingWorkSpaceForm();

inline constexpr int kTodFrameCheck = 1847;
inline constexpr int kSpinDepthCheck = 1730;
inline constexpr int kWatchDlgVisibleCheck = 1727;
inline constexpr const char* kSheetTitle = "Settings";
inline constexpr const char* kRestartCaption = "KORVU";

// The notice a click on that check box shows; none for other ids.
std::optional<std::string> RestartNoticeText(int checkBoxId);

// What the program does for the sheet. Thread: the UI thread.
class ISettingsSheetHost {
public:
    virtual ~ISettingsSheetHost() = default;
    // Writes the application's settings as they are held in memory.
    virtual void SaveSettings() = 0;
    // The application's focus history, with the sheet as its entry.
    virtual void FocusPush(void* sheet) = 0;
    virtual void FocusRemove(void* sheet) = 0;
};

// What the sheet is given; either may be null (no box, nothing written nor remembered).
// Thread: the UI thread.
struct SettingsSheetServices {
    VRK::UI::IMessageBox* box = nullptr;
    ISettingsSheetHost* host = nullptr;
};

// Thread: the UI thread; one per open sheet.
class SettingsSheetModel {
public:
    explicit SettingsSheetModel(SettingsSheetServices services) : m_services(std::move(services)) {}

    // A click on a check box of the "setting" page, ticking or clearing it: the restart
    // notice, with the page as owner, when the box has one.
    void OnCheckBoxClicked(int id, void* page);
    // OK: each page's apply in page order; the first that refuses leaves the sheet open and
    // nothing is written. Otherwise the settings are written and the sheet closes (true).
    bool OnOk(const std::vector<std::function<bool()>>& pageApplies);
    // Cancel and Escape close without writing; Escape leaves the focus history first.
    void OnEscape(void* sheet);
    void OnSetFocus(void* sheet);
    void OnDestroy(void* sheet);

private:
    SettingsSheetServices m_services;
};

}  // namespace VRK::Settings
