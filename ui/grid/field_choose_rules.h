#pragma once
// The field chooser's decisions, without a window: the two check lists (visible columns in
// display order, hidden columns), moving and ticking columns, the profile name typed into
// the edit, and what Save, OK, Cancel and Delete do to the grid, its profile files and the
// dialog. The dialog only shows this state and forwards the user's acts.

#include <string>
#include <vector>

#include "ui/grid/column_profile.h"
#include "ui/message_box.h"

namespace VRK::UI {

// What the chooser needs of its grid. The grid control answers it; tests use a plain fake.
// Thread: the UI thread.
class IFieldChooseGrid {
public:
    virtual ~IFieldChooseGrid() = default;
    virtual IGridColumns& Columns() = 0;
    virtual CColumnProfile& Profile() = 0;
    // Logical columns in display order, hidden ones included.
    virtual std::vector<int> GetColumnOrderArray() const = 0;
    virtual void SetColumnOrderArray(const std::vector<int>& order) = 0;
    virtual void AdjustLayout() = 0;
    // The grid's own way of saving its current layout as its current profile.
    virtual void OnSaveColumnProfile() = 0;
    virtual int GetGridKind() const = 0;
};

// Button ids of the dialog.
enum FieldChooseControl : int {
    IDD_FIELD_CHOOSE = 27010,
    IDC_FIELD_SAVE = 27011,
    IDC_FIELD_MOVE_UP = 27012,
    IDC_FIELD_MOVE_DOWN = 27013,
    IDC_FIELD_VISIBLE_LIST = 27014,
    IDC_FIELD_HIDDEN_LIST = 27015,
    IDC_FIELD_OK = 27016,
    IDC_FIELD_PROFILE_LABEL = 27017,
    IDC_FIELD_DELETE = 27019,
    IDC_FIELD_PROFILE_EDIT = 27037,
};

inline constexpr const char16_t* kFieldChooseCaption = u"ColumnProfile";
inline constexpr const char16_t* kDefaultProfileShown = u"Default";
inline constexpr const char16_t* kSelectProfileText = u"Please select profile";
inline constexpr const char16_t* kReservedProfileText = u"Please change profile name 'ColumnProfile' is not valid!!!";
inline constexpr const char16_t* kSaveQuestionText = u"Do you want to save ?";
inline constexpr const char16_t* kProfileMissingText = u"Could not find Profile!!!";
inline constexpr const char16_t* kDeleteDefaultText = u"You can not delete 'Default' Profile!!!";
inline constexpr const char* kSaveButtonCaption = "Save";
inline constexpr const char* kSaveAsDefaultButtonCaption = "Save and SetAsDefault";

// One line of a check list.
struct FieldChooseItem {
    std::u16string text;
    bool checked = false;
};

// What the dialog does after an act.
struct FieldChooseOutcome {
    enum class Close { Stay, Accept, Reject };
    Close close = Close::Stay;
    bool focusEdit = false;       // after a warning, and after a refused delete
    bool selectEditText = false;  // a refused delete: the whole name selected, caret shown
};

// Thread: the UI thread that runs the dialog; no lock.
class CFieldChooseRules {
public:
    // box: where the questions and warnings go (null: the program's installed box).
    CFieldChooseRules(IFieldChooseGrid& grid, IMessageBox* box = nullptr);
    // The window the boxes belong to.
    void SetOwner(void* owner) { m_owner = owner; }

    // The dialog's start: the lists, the saved order and the profile edit's text.
    void OnInitDialog();

    bool IsHosted() const;
    // Grid-kind name + " - FieldChoose".
    std::u16string GetTitle() const;

    const std::vector<FieldChooseItem>& VisibleList() const { return m_visible; }
    const std::vector<FieldChooseItem>& HiddenList() const { return m_hidden; }
    int GetVisibleSelection() const { return m_visibleSelection; }
    int GetHiddenSelection() const { return m_hiddenSelection; }
    void SelectVisible(int index) { m_visibleSelection = index; }
    void SelectHidden(int index) { m_hiddenSelection = index; }
    int GetLastVisiblePosition() const { return m_lastVisiblePosition; }
    const std::vector<int>& GetSavedOrder() const { return m_savedOrder; }

    // The profile edit's text as the dialog shows it, and a count that grows each time the
    // rules write it themselves (the dialog then copies it without reporting it back).
    const std::u16string& GetEditText() const { return m_editText; }
    int GetEditWrites() const { return m_editWrites; }
    const std::u16string& GetCurrentProfileName() const { return m_currentProfile; }

    void OnMoveUp();
    void OnMoveDown();
    // A tick changed in the visible list (the selected item).
    void OnHideColumn();
    // A tick changed in the hidden list (the selected item).
    void OnShowColumn();
    FieldChooseOutcome OnCancel();
    FieldChooseOutcome OnSave();
    FieldChooseOutcome OnLoadProfile();
    FieldChooseOutcome OnDeleteProfile();
    // The user changed the edit's text.
    void OnProfileNameChange(const std::u16string& text);
    // The completion list for the edit's text: the grid's profile files whose names begin
    // with the text, case ignored ("Default" for the default profile, which never matches
    // a typed prefix other than nothing or a prefix of "Default").
    std::vector<std::u16string> OnFillAutoCompleteList(const std::u16string& typed) const;

    // Applies a profile to the grid and fills both lists again.
    void ReloadColumnLists(const std::u16string& profileName);

private:
    void FillLists();
    void TakeSavedOrder();
    void WriteEdit(const std::u16string& text);
    // The first descriptor's column whose header is the text (and, when asked, whose
    // column is visible or hidden); -1 when none.
    int FindColumn(const std::u16string& text, int wantVisible) const;
    void MoveSelected(int step);
    int Warn(const std::u16string& text, int icon);
    int Ask(const MessageBoxRequest& request);
    // The name a typed text stands for: "Default" is the default profile.
    static std::u16string ProfileNameOf(const std::u16string& text);

    IFieldChooseGrid& m_grid;
    IMessageBox* m_box;
    void* m_owner = nullptr;
    int m_lastVisiblePosition = -1;
    std::vector<int> m_savedOrder;
    std::vector<FieldChooseItem> m_visible;
    std::vector<FieldChooseItem> m_hidden;
    int m_visibleSelection = -1;
    int m_hiddenSelection = -1;
    std::u16string m_editText;
    int m_editWrites = 0;
    std::u16string m_currentProfile;
};

}  // namespace VRK::UI
