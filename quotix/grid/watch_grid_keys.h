#pragma once
// The watch grid's keyboard, row-move and context-menu decisions, apart from any window:
// which key does what (before the grid base sees it, and in a key cell's editor), whether a
// row may move up or down, which items the context menu holds and which of its commands are
// enabled. The grid's key controller carries them out.

#include "quotix/grid/grid_floor.h"

#include <map>
#include <string>
#include <vector>

namespace VRK::Quotix {

// The state a key is decided in. Keys are Qt key codes; Shift+Tab comes as Tab with Shift.
struct WatchKeyInput {
    int Key = 0;
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
    bool PopupActive = false;        // a key cell's suggestion list shows
    bool PopupHasSelection = false;  // ... with a suggestion selected
    int PopupCount = 0;
    bool ChainGrid = false;          // the derivative-chain watch's grid
    bool RowSelected = false;
    bool RowEditing = false;  // an editor is open on the current row
    bool HasCurrentCell = false;
    bool TypeToFind = true;
    int CurrentColumn = -1;
};

enum class WatchKeyAction {
    PassOn,                    // the grid base, then the view, decide
    Swallow,                   // consumed, nothing happens
    CommitSelectedSuggestion,  // the selected suggestion into the editor, then the commit
    CommitFirstSuggestion,     // the first suggestion taken into the cell, then the commit
    NextCell,
    PreviousCell,  // and, when the row was editing, key entry on the new cell
    ClosePopup,
    CancelEdit,  // the editor closes and the cell gets its text back
    CloseChainWatch,
    InsertBlankRowBefore,  // then the key goes on
    BeginKeyEdit,
    EndEditCommit,
    OpenList,      // the key cell's editor opens with its list dropped down
    NextItem,      // the cell after the current one
    InsertRowBefore,
    ClearRowHighlight,      // then the key goes on
    MoveRowUp,
    MoveRowDown,
    DeleteScripts,
    ClearAllHighlights,  // then the key goes on (select all)
    InsertRow,
    InsertScript,     // the context menu's "Insert Script"
    OpenContextMenu,  // at the current cell, as the Menu key opens it
    TypeToFind,
};

struct WatchKeyDecision {
    WatchKeyAction Action = WatchKeyAction::PassOn;
    bool CommitFirst = false;  // an open list's edit ends with its commit first
    bool Consumed = false;
};

// The key cells that Enter opens with their list, and the columns keyboard editing may open.
bool IsListKeyColumn(int column);
bool IsKeyboardEditColumn(int column);

WatchKeyDecision DecideWatchKey(const WatchKeyInput& input);

// Whether a typed character may search for a symbol: the Symbol column shown, a row
// selected and not editing, and the current cell not the roll-over or remark cell.
bool TypeToFindApplies(bool symbolVisible, bool rowSelected, bool rowEditing, int currentColumn);

// ---- row moves ----------------------------------------------------------------------------------

enum class RowMoveOutcome { None, Refuse, Move };
struct RowMoveDecision {
    RowMoveOutcome Outcome = RowMoveOutcome::None;
    std::u16string Text;  // the refusal's message (caption "Quotix")
};
// Ctrl+Up (up) or Ctrl+Down on the selection's first row at position of count rows.
RowMoveDecision DecideRowMove(bool up, bool rowSelected, bool sortedOrGrouped, int selectedRows, int position,
                              int count);

// ---- the context menu ------------------------------------------------------------------------------

struct WatchMenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind Type = Kind::Command;
    int Id = 0;
    std::u16string Text;
    std::vector<WatchMenuItem> Children;
};

struct WatchMenuInput {
    bool ChainGrid = false;
    std::vector<std::u16string> OtherWatches;     // open watches with another grid, in name order
    std::vector<std::u16string> SavedWatchPaths;  // recent watch files, in list order
    bool VelmothLoaded = false;                   // the sibling library item 254 talks to
};

struct WatchMenuPlan {
    std::vector<WatchMenuItem> Items;
    std::map<int, std::u16string> CopySettingsTargets;  // command id -> watch name
    std::map<int, std::u16string> SavedWatches;         // command id -> saved watch name
};

inline constexpr int kFirstMenuListId = 20000;
inline constexpr int kLastMenuListId = 20100;

WatchMenuPlan BuildWatchMenu(const WatchMenuInput& input);
// A recent watch file's item text: the name without ".qrf", seven blanks, the folder.
std::u16string SavedWatchItemText(const std::u16string& path, std::u16string* name);

// Whether the context menu's command is enabled (the column-header commands are the base's).
bool WatchCommandEnabled(int id, bool chainGrid, bool rowSelected);
// The text of the security-id switch while the option is on or off.
std::u16string SecurityIdCommandText(bool editable);

}  // namespace VRK::Quotix
