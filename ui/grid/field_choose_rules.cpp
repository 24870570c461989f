/*
 * Decides what the chooser's acts do to the grid and keeps the state the dialog draws: two item
 * lists, their selections and the profile name. OnInitDialog comes first, taking the column order
 * that OnCancel gives back and filling the lists. Moves and ticks change the lists, then the grid,
 * and fill the lists again when the grid put the column somewhere else. Save, load and delete
 * check the typed name, then answer with an outcome that tells the dialog whether to stay or close
 * and whether to focus the edit.
 */
#include "ui/grid/field_choose_rules.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "ui/host_api_table.h"

namespace VRK::UI {

namespace {

constexpr const char16_t* kTitleSuffix = u" - FieldChoose";
constexpr const char16_t* kProfileFileSuffix = u".xml";

bool EqualsIgnoringCase(const std::u16string& left, const std::u16string& right)
{
    return QString::fromStdU16String(left).compare(QString::fromStdU16String(right), Qt::CaseInsensitive) == 0;
}

QString Upper(const std::u16string& text) { return QString::fromStdU16String(text).toUpper(); }

}  // namespace

CFieldChooseRules::CFieldChooseRules(IFieldChooseGrid& grid, IMessageBox* box) : m_grid(grid), m_box(box) {}

bool CFieldChooseRules::IsHosted() const { return m_grid.Profile().IsHosted(); }

std::u16string CFieldChooseRules::GetTitle() const { return GetGridProfileName(m_grid.GetGridKind()) + kTitleSuffix; }

// The match is exact: "Default" becomes the stored name, while other text, "default" in small
// letters included, passes through unchanged.
std::u16string CFieldChooseRules::ProfileNameOf(const std::u16string& text)
{
    return text == kDefaultProfileShown ? std::u16string(kDefaultProfileName) : text;
}

void CFieldChooseRules::OnInitDialog()
{
    TakeSavedOrder();
    FillLists();
    if (IsHosted()) {
        const std::u16string& name = m_grid.Profile().GetProfileName();
        WriteEdit(name == kDefaultProfileName ? std::u16string(kDefaultProfileShown) : name);
    }
}

void CFieldChooseRules::TakeSavedOrder()
{
    IGridColumns& columns = m_grid.Columns();
    int visible = 0;
    for (int column = 0; column < columns.GetColumnCount(); ++column)
        visible += columns.IsColumnVisible(column) ? 1 : 0;
    // With no visible column there is no order to give back.
    m_savedOrder = visible != 0 ? m_grid.GetColumnOrderArray() : std::vector<int>{};
}

// Rebuilds both lists from the grid and drops both selections, so a caller that wants one kept
// sets it afterwards. Columns A, B, C with orders 1, -1, 0 give the visible list C, A, the hidden
// list B and a last position of 1. The map keeps one name for each order, so visible columns need
// distinct ones.
void CFieldChooseRules::FillLists()
{
    IGridColumns& columns = m_grid.Columns();
    const std::set<std::u16string>& hiddenNames = m_grid.Profile().GetHiddenNames();
    m_visible.clear();
    m_hidden.clear();
    m_visibleSelection = -1;
    m_hiddenSelection = -1;
    m_lastVisiblePosition = -1;
    std::map<int, std::u16string> byOrder;
    for (int column = 0; column < columns.GetColumnCount(); ++column) {
        std::u16string name = columns.GetColumnName(column);
        const int order = columns.GetColumnOrder(column);
        if (order == -1) {
            // A column its profile hides for good is offered in neither list.
            if (hiddenNames.count(name) == 0)
                m_hidden.push_back({std::move(name), false});
            continue;
        }
        byOrder[order] = std::move(name);
        ++m_lastVisiblePosition;
    }
    for (auto& [order, name] : byOrder)
        m_visible.push_back({std::move(name), true});
}

// Raising the count makes the dialog copy the text even when it has not changed.
// OnProfileNameChange sets m_editText directly, as the edit already shows what was typed.
void CFieldChooseRules::WriteEdit(const std::u16string& text)
{
    m_editText = text;
    ++m_editWrites;
}

// The lists hold texts, not column numbers, so moves and ticks look the column up again.
// wantVisible is -1 for either state, 0 for hidden and 1 for visible, which tells apart two
// columns with one header when only one of them is shown.
int CFieldChooseRules::FindColumn(const std::u16string& text, int wantVisible) const
{
    IGridColumns& columns = m_grid.Columns();
    const auto fits = [&](int column) {
        if (column < 0 || column >= columns.GetColumnCount())
            return false;
        return wantVisible < 0 || columns.IsColumnVisible(column) == (wantVisible != 0);
    };
    const auto& descriptors = m_grid.Profile().GetDescriptors();
    for (const auto& [number, descriptor] : descriptors)
        if (descriptor.header == text && fits(number))
            return number;
    // A grid that keeps no profile has no descriptors: its columns go by their titles.
    if (descriptors.empty())
        for (int column = 0; column < columns.GetColumnCount(); ++column)
            if (columns.GetColumnName(column) == text && fits(column))
                return column;
    return -1;
}

// Erasing first and inserting at the target works in both directions: in A, B, C, moving C up
// gives A, B and then A, C, B; moving A down gives B, C and then B, A, C. With no selection, or at
// the list's end in that direction, nothing happens.
void CFieldChooseRules::MoveSelected(int step)
{
    const int from = m_visibleSelection;
    const int to = from + step;
    if (from < 0 || from >= static_cast<int>(m_visible.size()) || to < 0 || to >= static_cast<int>(m_visible.size()))
        return;
    FieldChooseItem item = m_visible[static_cast<size_t>(from)];
    m_visible.erase(m_visible.begin() + from);
    m_visible.insert(m_visible.begin() + to, item);
    m_visibleSelection = to;
    const int column = FindColumn(item.text, -1);
    IGridColumns& columns = m_grid.Columns();
    if (column >= 0)
        columns.SetColumnDisplayPosition(to, column);
    m_grid.AdjustLayout();
    // Locked columns keep the front of the grid: when the grid kept the column elsewhere,
    // the list shows where it stayed.
    if (column >= 0 && columns.GetColumnOrder(column) != to) {
        // FillLists puts the hidden columns in column order, while the shown list has newly hidden
        // ones in front; the copy keeps that order.
        const std::vector<FieldChooseItem> hidden = m_hidden;
        FillLists();
        m_hidden = hidden;
        m_visibleSelection = columns.GetColumnOrder(column);
    }
}

void CFieldChooseRules::OnMoveUp() { MoveSelected(-1); }

void CFieldChooseRules::OnMoveDown() { MoveSelected(1); }

// The column is looked up as visible, so that has to happen before SetColumnVisible changes it.
// The text goes to the top of the hidden list, and the item above takes over the selection: hiding
// row 2 selects row 1, row 0 stays 0, an emptied list gives -1.
void CFieldChooseRules::OnHideColumn()
{
    const int selected = m_visibleSelection;
    if (selected < 0 || selected >= static_cast<int>(m_visible.size()))
        return;
    const std::u16string text = m_visible[static_cast<size_t>(selected)].text;
    m_visible.erase(m_visible.begin() + selected);
    m_hidden.insert(m_hidden.begin(), {text, false});
    const int column = FindColumn(text, 1);
    if (column >= 0) {
        m_grid.Columns().SetColumnVisible(column, false);
        m_grid.AdjustLayout();
        --m_lastVisiblePosition;
    }
    m_visibleSelection = m_visible.empty() ? -1 : std::max(0, selected - 1);
}

void CFieldChooseRules::OnShowColumn()
{
    const int selected = m_hiddenSelection;
    if (selected < 0 || selected >= static_cast<int>(m_hidden.size()))
        return;
    const std::u16string text = m_hidden[static_cast<size_t>(selected)].text;
    m_hidden.erase(m_hidden.begin() + selected);
    m_visible.push_back({text, true});
    const int column = FindColumn(text, 0);
    if (column >= 0) {
        IGridColumns& columns = m_grid.Columns();
        columns.SetColumnVisible(column, true);
        // The shown column goes behind the last visible one: with three visible, the position
        // grows from 2 to 3. If the grid puts it elsewhere, FillLists reads the real order and
        // counts the position anew.
        ++m_lastVisiblePosition;
        columns.SetColumnDisplayPosition(m_lastVisiblePosition, column);
        m_grid.AdjustLayout();
        if (columns.GetColumnOrder(column) != m_lastVisiblePosition) {
            const std::vector<FieldChooseItem> hidden = m_hidden;
            FillLists();
            m_hidden = hidden;
        }
    }
    m_hiddenSelection = m_hidden.empty() ? -1 : std::max(0, selected - 1);
}

FieldChooseOutcome CFieldChooseRules::OnCancel()
{
    // The order is the one taken at the start or after the last delete; a deleted profile file
    // does not come back.
    if (!m_savedOrder.empty()) {
        m_grid.SetColumnOrderArray(m_savedOrder);
        m_grid.AdjustLayout();
    }
    return {FieldChooseOutcome::Close::Reject};
}

int CFieldChooseRules::Ask(const MessageBoxRequest& request)
{
    // The installed box is looked up at the time of the question. Without one the answer is 0,
    // which is not IDYES, so a delete is then not carried out.
    IMessageBox* box = m_box != nullptr ? m_box : g_HostApiTable.GetMessageBox();
    return box != nullptr ? box->Show(m_owner, request) : 0;
}

int CFieldChooseRules::Warn(const std::u16string& text, int icon)
{
    MessageBoxRequest request;
    request.caption = Util::Utf16ToUtf8(kFieldChooseCaption);
    request.text = Util::Utf16ToUtf8(text);
    request.buttonKind = MB_KIND_OK;
    request.iconKind = icon;
    return Ask(request);
}

FieldChooseOutcome CFieldChooseRules::OnSave()
{
    if (!IsHosted()) {
        m_grid.OnSaveColumnProfile();
        return {FieldChooseOutcome::Close::Accept};
    }
    m_currentProfile = m_editText;
    const FieldChooseOutcome warned{FieldChooseOutcome::Close::Stay, true};
    if (m_currentProfile.empty()) {
        Warn(kSelectProfileText, MB_ICON_KIND_NONE);
        return warned;
    }
    // This checks the typed text, before ProfileNameOf: afterwards "Default" has turned into the
    // very name refused here and could not be saved.
    if (EqualsIgnoringCase(m_currentProfile, kDefaultProfileName)) {
        Warn(kReservedProfileText, MB_ICON_KIND_NONE);
        return warned;
    }
    const std::u16string name = ProfileNameOf(m_currentProfile);
    // A name that cannot be a file of the grid's profile folder never reaches the disk.
    if (m_grid.Profile().GetProfileFilePath(name).empty()) {
        const std::string line = "profile name refused: " + Util::Utf16ToUtf8(name);
        Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::CFieldChooseRules::OnSave", __LINE__);
        Warn(u"Please change profile name '" + m_currentProfile + u"' is not valid!!!", MB_ICON_KIND_NONE);
        return warned;
    }
    MessageBoxRequest question;
    question.caption = Util::Utf16ToUtf8(kFieldChooseCaption);
    question.text = Util::Utf16ToUtf8(kSaveQuestionText);
    question.buttonKind = MB_KIND_YESNOCANCEL;
    question.iconKind = MB_ICON_KIND_NONE;
    question.extraStyle = MB_DEFBUTTON2;
    question.userButtons = true;
    question.customFirst = kSaveButtonCaption;
    question.customSecond = kSaveAsDefaultButtonCaption;
    const int answer = Ask(question);
    if (answer != kCustomFirstId && answer != kCustomSecondId)
        return {};
    // The name has to be set first, since the grid saves its layout as its current profile.
    m_grid.Profile().SetProfileName(name);
    m_grid.OnSaveColumnProfile();
    if (answer == kCustomSecondId)
        m_grid.Profile().SaveDefaultProfileName(name);
    return {FieldChooseOutcome::Close::Accept};
}

// Sets the profile's name without loading its columns; OnProfileNameChange applies an existing
// profile as soon as its name is typed. The default profile is accepted without a file.
FieldChooseOutcome CFieldChooseRules::OnLoadProfile()
{
    if (!IsHosted())
        return {FieldChooseOutcome::Close::Accept};
    m_currentProfile = m_editText;
    const std::u16string name = ProfileNameOf(m_currentProfile);
    // A refused name has no file, so it is a missing profile too.
    if (name != kDefaultProfileName && !m_grid.Profile().ProfileFileExists(name)) {
        Warn(kProfileMissingText, MB_ICON_KIND_OWN);
        return {FieldChooseOutcome::Close::Stay, true};
    }
    m_grid.Profile().SetProfileName(name);
    return {FieldChooseOutcome::Close::Accept};
}

FieldChooseOutcome CFieldChooseRules::OnDeleteProfile()
{
    if (!IsHosted())
        return {};
    m_currentProfile = m_editText;
    const FieldChooseOutcome warned{FieldChooseOutcome::Close::Stay, true};
    if (m_currentProfile.empty()) {
        Warn(kSelectProfileText, MB_ICON_KIND_NONE);
        return warned;
    }
    if (EqualsIgnoringCase(m_currentProfile, kDefaultProfileName)) {
        Warn(kReservedProfileText, MB_ICON_KIND_NONE);
        return warned;
    }
    if (EqualsIgnoringCase(m_currentProfile, kDefaultProfileShown)) {
        Warn(kDeleteDefaultText, MB_ICON_KIND_NONE);
        return warned;
    }
    CColumnProfile& profile = m_grid.Profile();
    if (!profile.ProfileFileExists(m_currentProfile)) {
        Warn(kProfileMissingText, MB_ICON_KIND_OWN);
        return warned;
    }
    const std::u16string name = m_currentProfile;
    MessageBoxRequest question;
    question.caption = Util::Utf16ToUtf8(kFieldChooseCaption);
    question.text = Util::Utf16ToUtf8(u"Do you want to delete " + name + u" Profile?");
    question.buttonKind = MB_KIND_YESNO;
    question.iconKind = MB_ICON_KIND_QUESTION;
    if (Ask(question) != IDYES)
        return {FieldChooseOutcome::Close::Stay, true, true};
    // A file that cannot be removed is not reported; the default profile comes back all the same.
    profile.DeleteProfileFile(name);
    // Typing is what otherwise loads a profile, but the dialog does not report the rules' own
    // writes back as typing, so the columns are loaded here. The saved order is then taken again,
    // or Cancel would give back the order from before the delete.
    ReloadColumnLists(kDefaultProfileName);
    TakeSavedOrder();
    WriteEdit(kDefaultProfileShown);
    profile.SetProfileName(kDefaultProfileName);
    const std::u16string chosenDefault = profile.ReadDefaultProfileName();
    // Without this the recorded default would go on naming the profile just deleted.
    if (!chosenDefault.empty() && chosenDefault == name)
        profile.SaveDefaultProfileName(kDefaultProfileName);
    return {};
}

// With files for "Sal" and "Sales", typing "Sales" applies the first at its third letter, nothing
// at "Sale", and the second at the fifth. The text is stored before the early return, so Save sees
// names that have no file yet.
void CFieldChooseRules::OnProfileNameChange(const std::u16string& text)
{
    m_editText = text;
    const std::u16string name = ProfileNameOf(text);
    if (name == m_currentProfile || !m_grid.Profile().ProfileFileExists(name))
        return;
    m_currentProfile = name;
    ReloadColumnLists(name);
}

std::vector<std::u16string> CFieldChooseRules::OnFillAutoCompleteList(const std::u16string& typed) const
{
    std::vector<std::u16string> names;
    const std::string folder = m_grid.Profile().GetProfileFolder();
    if (folder.empty())
        return names;
    const QString prefix = Upper(typed);
    const QString suffix = QString::fromStdU16String(kProfileFileSuffix);
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code kindError;
        if (!entry.is_regular_file(kindError))
            continue;
        QString file = QString::fromStdString(entry.path().filename().string());
        if (!file.endsWith(suffix, Qt::CaseInsensitive) || file.size() <= suffix.size())
            continue;
        file.chop(suffix.size());
        std::u16string name = file.toStdU16String();
        if (name == kDefaultProfileName)
            name = kDefaultProfileShown;
        // The shown name is compared, so "de" finds "Default"; with nothing typed, all the names
        // are listed.
        if (prefix.isEmpty() || Upper(name).startsWith(prefix))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::u16string& left, const std::u16string& right) {
        return QString::fromStdU16String(left).compare(QString::fromStdU16String(right), Qt::CaseInsensitive) < 0;
    });
    return names;
}

// FillLists reads the grid, so the profile has to be applied first.
void CFieldChooseRules::ReloadColumnLists(const std::u16string& profileName)
{
    m_grid.Profile().ApplyColumnProfile(profileName);
    FillLists();
}

}  // namespace VRK::UI
