#include "quotix/grid/watch_grid_keys.h"

#include <Qt>

#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid.h"

namespace VRK::Quotix {

bool IsListKeyColumn(int column)
{
    switch (column) {
    case WatchCol::Exchange: case WatchCol::SecurityType: case WatchCol::Symbol: case WatchCol::ExpiryDate:
    case WatchCol::StrikePrice: case WatchCol::Option:
        return true;
    default:
        return false;
    }
}

bool IsKeyboardEditColumn(int column)
{
    return IsListKeyColumn(column) || column == WatchCol::OrderQty || column == WatchCol::RollOver ||
           column == WatchCol::Remark;
}

namespace {

WatchKeyDecision Decision(WatchKeyAction action, bool consumed, bool commitFirst = false)
{
    WatchKeyDecision decision;
    decision.Action = action;
    decision.Consumed = consumed;
    decision.CommitFirst = commitFirst;
    return decision;
}

WatchKeyDecision DecideTab(const WatchKeyInput& in)
{
    if (in.PopupActive && !in.Shift && !in.Ctrl)
        return Decision(in.PopupHasSelection ? WatchKeyAction::CommitSelectedSuggestion
                                             : WatchKeyAction::CommitFirstSuggestion,
                        true);
    if (!in.HasCurrentCell || in.Ctrl)
        return Decision(WatchKeyAction::PassOn, false, in.PopupActive);
    return Decision(in.Shift ? WatchKeyAction::PreviousCell : WatchKeyAction::NextCell, true, in.PopupActive);
}

WatchKeyDecision DecideEnter(const WatchKeyInput& in)
{
    if (in.PopupActive)
        return in.PopupCount == 0 ? Decision(WatchKeyAction::PassOn, false)
                                  : Decision(in.PopupHasSelection ? WatchKeyAction::CommitSelectedSuggestion
                                                                  : WatchKeyAction::CommitFirstSuggestion,
                                             true);
    if (!in.ChainGrid && in.RowSelected && !in.Alt) {
        if (in.Shift && !in.Ctrl)
            return Decision(WatchKeyAction::InsertBlankRowBefore, false);
        if (in.Ctrl && !in.Shift && !in.RowEditing)
            return Decision(WatchKeyAction::BeginKeyEdit, true);
    }
    // What the editor's own key handling does with the Enter that goes on.
    if (in.RowEditing)
        return Decision(WatchKeyAction::EndEditCommit, true);
    if (in.Ctrl && !in.Shift)
        return in.ChainGrid ? Decision(WatchKeyAction::Swallow, true) : Decision(WatchKeyAction::InsertRowBefore, true);
    if (!in.Ctrl && !in.Shift && !in.Alt && in.HasCurrentCell)
        return Decision(IsListKeyColumn(in.CurrentColumn) ? WatchKeyAction::OpenList : WatchKeyAction::NextItem, true);
    return Decision(WatchKeyAction::PassOn, false);
}

}  // namespace

WatchKeyDecision DecideWatchKey(const WatchKeyInput& in)
{
    const bool plain = !in.Shift && !in.Ctrl && !in.Alt;
    switch (in.Key) {
    case Qt::Key_Tab: return DecideTab(in);
    case Qt::Key_Return:
    case Qt::Key_Enter: return DecideEnter(in);
    case Qt::Key_Escape:
        if (in.PopupActive)
            return Decision(WatchKeyAction::ClosePopup, true);
        if (in.RowEditing)
            return Decision(WatchKeyAction::CancelEdit, true);
        if (in.ChainGrid)
            return Decision(WatchKeyAction::CloseChainWatch, true);
        return Decision(WatchKeyAction::Swallow, true);
    default: break;
    }
    // An open editor keeps every other key for its text.
    if (in.RowEditing)
        return Decision(WatchKeyAction::PassOn, false);
    switch (in.Key) {
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right: return Decision(WatchKeyAction::PassOn, false);
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (in.Ctrl && !in.Shift)
            return Decision(in.Key == Qt::Key_Up ? WatchKeyAction::MoveRowUp : WatchKeyAction::MoveRowDown, true);
        return Decision(WatchKeyAction::ClearRowHighlight, false);
    case Qt::Key_Delete:
        return Decision(in.ChainGrid ? WatchKeyAction::Swallow : WatchKeyAction::DeleteScripts, true);
    case Qt::Key_A:
        if (in.Ctrl)
            return Decision(WatchKeyAction::ClearAllHighlights, false);
        break;
    case Qt::Key_I:
        if (in.Ctrl && !in.ChainGrid)
            return Decision(WatchKeyAction::InsertRow, true);
        break;
    // Ctrl+Insert and Shift+Insert stay the base's copy and paste.
    case Qt::Key_Insert:
        if (plain)
            return Decision(in.ChainGrid ? WatchKeyAction::Swallow : WatchKeyAction::InsertScript, true);
        break;
    case Qt::Key_F10:
        if (in.Shift && !in.Ctrl && !in.Alt)
            return Decision(WatchKeyAction::OpenContextMenu, true);
        break;
    default: break;
    }
    if (in.TypeToFind && plain)
        return Decision(WatchKeyAction::TypeToFind, false);
    return Decision(WatchKeyAction::PassOn, false);
}

bool TypeToFindApplies(bool symbolVisible, bool rowSelected, bool rowEditing, int currentColumn)
{
    return symbolVisible && rowSelected && !rowEditing && currentColumn != WatchCol::RollOver &&
           currentColumn != WatchCol::Remark;
}

RowMoveDecision DecideRowMove(bool up, bool rowSelected, bool sortedOrGrouped, int selectedRows, int position,
                              int count)
{
    RowMoveDecision decision;
    if (!rowSelected)
        return decision;
    if (sortedOrGrouped) {
        decision.Outcome = RowMoveOutcome::Refuse;
        decision.Text = up ? u"Please remove sorting mode" : kRemoveSortingText;
        return decision;
    }
    if (selectedRows >= 2) {
        decision.Outcome = RowMoveOutcome::Refuse;
        decision.Text = u"Please remove multiple selection.";
        return decision;
    }
    if (up ? position > 0 : (position >= 0 && position < count - 1))
        decision.Outcome = RowMoveOutcome::Move;
    return decision;
}

// ---- the context menu --------------------------------------------------------------------------------

namespace {

WatchMenuItem Command(int id, const char16_t* text)
{
    WatchMenuItem item;
    item.Id = id;
    item.Text = text;
    return item;
}

WatchMenuItem Separator()
{
    WatchMenuItem item;
    item.Type = WatchMenuItem::Kind::Separator;
    return item;
}

WatchMenuItem Popup(const char16_t* text)
{
    WatchMenuItem item;
    item.Type = WatchMenuItem::Kind::Popup;
    item.Text = text;
    return item;
}

}  // namespace

std::u16string SavedWatchItemText(const std::u16string& path, std::u16string* name)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const std::size_t extension = file.find(u".qrf");
    if (extension != std::u16string::npos)
        file.resize(extension);
    if (name != nullptr)
        *name = file;
    return file + u"       " + folder;
}

WatchMenuPlan BuildWatchMenu(const WatchMenuInput& input)
{
    WatchMenuPlan plan;
    auto& items = plan.Items;
    items.push_back(Command(ID_SAVE_WATCH, u"Save Watch"));
    items.push_back(Command(ID_INSERT_SCRIPT, u"Insert Script"));
    items.push_back(Command(ID_INSERT_SCRIPT_AFTER, u"Insert Script After"));
    items.push_back(Command(ID_IMPORT, u"Import"));
    items.push_back(Command(ID_DELETE_SCRIPT, u"Delete Script"));
    items.push_back(Command(ID_RESET_BROADCAST, u"Reset BroadCast"));
    items.push_back(Separator());
    WatchMenuItem columns = Popup(u"Column Header");
    columns.Children = {Command(27001, u"Field Choose"), Command(27002, u"Show All"), Command(27003, u"Remove All"),
                        Separator(),                     Command(27004, u"Remove Sort"),
                        Command(27005, u"Size To Fit"),  Command(27007, u"Reset")};
    items.push_back(columns);
    items.push_back(Command(ID_PROPERTY, u"Property"));
    items.push_back(Separator());
    items.push_back(Command(ID_EXCEL_OPEN, u"Excel Open"));
    items.push_back(Separator());
    items.push_back(Command(ID_SAVE_AS_DEFAULT, u"Save As Default"));
    items.push_back(Command(ID_VELMOTH, u"Velmoth"));

    int next = kFirstMenuListId;
    if (!input.ChainGrid) {
        WatchMenuItem copy = Popup(u"CopySettings");
        for (const std::u16string& name : input.OtherWatches) {
            if (next > kLastMenuListId)
                break;
            WatchMenuItem item;
            item.Id = next;
            item.Text = name;
            copy.Children.push_back(item);
            plan.CopySettingsTargets[next++] = name;
        }
        if (!copy.Children.empty())
            items.push_back(copy);
    }
    WatchMenuItem saved = Popup(u"QuotixList");
    for (const std::u16string& path : input.SavedWatchPaths) {
        if (next > kLastMenuListId)
            break;
        WatchMenuItem item;
        std::u16string name;
        item.Text = SavedWatchItemText(path, &name);
        item.Id = next;
        saved.Children.push_back(item);
        plan.SavedWatches[next++] = name;
    }
    if (input.ChainGrid || !input.VelmothLoaded) {
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->Id == ID_VELMOTH) {
                items.erase(it);
                break;
            }
    }
    if (!input.ChainGrid)
        items.push_back(saved);
    return plan;
}

bool WatchCommandEnabled(int id, bool chainGrid, bool rowSelected)
{
    switch (id) {
    case ID_SAVE_WATCH: case ID_INSERT_SCRIPT: case ID_INSERT_SCRIPT_AFTER: case ID_IMPORT: case ID_RESET_BROADCAST:
    case ID_EXCEL_OPEN: case ID_SAVE_AS_DEFAULT: case ID_SECURITY_ID_EDITABLE:
        return !chainGrid;
    case ID_DELETE_SCRIPT:
        return rowSelected && !chainGrid;
    default:
        return true;
    }
}

std::u16string SecurityIdCommandText(bool editable)
{
    return editable ? u"SecurityID Disable" : u"SecurityID Editable";
}

}  // namespace VRK::Quotix
