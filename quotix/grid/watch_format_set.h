#pragma once
// The decisions of the "Watch Import Format" dialog over its rows: loading the mapping
// file, which cells may be edited, where "Add" puts a row, "Delete" and "Reset" after
// their questions, and "Save" that replaces the file whole or refuses. The file is the one
// the import dialog names, else Data/Profile/Watch/Watch.Format. UI thread.

#include "quotix/grid/grid_floor.h"

#include <string>
#include <vector>

#include "quotix/model/watch_import_format.h"

namespace VRK::Quotix {

enum FormatSetColumn { colAdmin = 0, colCustom = 1, colDateFormat = 2, colDefaultValue = 3, kFormatSetColumns = 4 };

struct FormatSetRow {
    WatchFormatEntry Entry;
    bool Added = false;  // made by "Add": every cell editable
};

// The boxes the format set shows, caption "Format Set"; whoever opens the dialog gives them.
// Thread: the UI thread.
class IFormatSetBoxes {
public:
    virtual ~IFormatSetBoxes() = default;
    // A question with OK and Cancel, Cancel the default; true on OK.
    virtual bool AskOkCancel(const std::u16string& text) = 0;
    virtual void ShowBox(const std::u16string& text) = 0;
};

// Thread: the UI thread.
class CWatchFormatSet {
public:
    // boxes: outlives the format set.
    CWatchFormatSet(std::string mappingPath, IFormatSetBoxes& boxes);

    const std::string& MappingPath() const { return m_path; }
    std::vector<FormatSetRow> Rows;

    // The rows of the file; none when it cannot be read.
    void LoadMapping();
    // Admin read-only and DefaultValue shown only, on a loaded row.
    bool IsEditable(int row, int column) const;
    // An empty row after the selected one (not the first) or at the end; its index.
    int OnAdd(int selected);
    // After the question: the selected rows removed; the row current afterwards (-1: none),
    // or `current` unchanged when nothing was removed.
    int OnDelete(std::vector<int> selected, int current);
    // After the question naming the file: the file emptied and the grid with it. False when
    // refused or the file cannot be emptied (a box says so).
    bool OnReset();
    // Replaces the file whole; false (a box says why) leaves the file and the rows as they were.
    bool SaveMapping();

private:
    std::string m_path;
    IFormatSetBoxes& m_boxes;
};

}  // namespace VRK::Quotix
