/*
 * Implements IGridColumns in memory, so profile rules can run without a real grid. Column numbers
 * index the columns vector and stay fixed, while display holds the same numbers in screen order,
 * hidden ones included. Positions are counted over visible columns only, so hiding one shifts
 * those after it. Tests read and change the public fields directly.
 */
#pragma once
// A grid's columns as plain state, for the profile and field-chooser rules.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/grid/column_profile.h"

namespace VRK::UiTesting {

using VRK::UI::IGridColumns;

// The columns a profile acts on, as plain state.
class FakeColumns : public IGridColumns {
public:
    struct Column {
        std::u16string title;
        int width = 0, align = 0, sort = 0;
        bool visible = true, locked = false;
    };
    std::vector<Column> columns;
    std::vector<int> display;  // logical columns in display order
    bool multiple = false;
    std::optional<int> host;
    // Counts layout requests, so a test can tell that one was made.
    int layouts = 0;

    int GetColumnCount() const override { return static_cast<int>(columns.size()); }
    // Columns are expected in ascending order at the end: the numbers already in display are not
    // adjusted for an insert in the middle. The image is ignored.
    void InsertColumn(int index, const std::u16string& title, int width, int image) override
    {
        columns.insert(columns.begin() + index, Column{title, width});
        display.push_back(index);
    }
    std::u16string GetColumnName(int c) const override { return columns[c].title; }
    bool IsColumnVisible(int c) const override { return columns[c].visible; }
    void SetColumnVisible(int c, bool v) override { columns[c].visible = v; }
    // A hidden column reports no width, as the real header does.
    int GetColumnWidth(int c) const override { return columns[c].visible ? columns[c].width : 0; }
    void SetColumnWidth(int c, int w) override { columns[c].width = w; }
    int GetColumnAlign(int c) const override { return columns[c].align; }
    void SetColumnAlign(int c, int a) override { columns[c].align = a; }
    int GetColumnState(int c) const override { return columns[c].sort; }
    // Without add, the new sort replaces the others.
    void SetSortColumn(int c, bool ascending, bool add) override
    {
        if (!add)
            for (auto& col : columns)
                col.sort = 0;
        columns[c].sort = ascending ? 1 : -1;
    }
    void RemoveSortColumn(int c) override { columns[c].sort = 0; }
    bool IsColumnLocked(int c) const override { return columns[c].locked; }
    void SetColumnLocked(int c, bool l) override { columns[c].locked = l; }
    // With display {2, 0, 1} and column 0 hidden, column 1 has order 1 and column 0 has -1.
    int GetColumnOrder(int c) const override
    {
        if (!columns[c].visible)
            return -1;
        int position = 0;
        for (int d : display) {
            if (d == c)
                return position;
            if (columns[d].visible)
                ++position;
        }
        return -1;
    }
    void SetColumnDisplayPosition(int position, int column) override
    {
        // The column must already be in display. It is taken out first so that it doesn't count
        // towards its own target position.
        display.erase(std::find(display.begin(), display.end(), column));
        int seen = 0;
        auto at = display.begin();
        for (; at != display.end(); ++at) {
            if (!columns[*at].visible)
                continue;
            if (seen++ == position)
                break;
        }
        // A position beyond the last visible column puts it at the end.
        display.insert(at, column);
    }
    bool IsMultipleSort() const override { return multiple; }
    void EnableMultipleSort(bool e) override { multiple = e; }
    std::optional<int> GetHostControlId() const override { return host; }
    void RepositionAndLayout() override { ++layouts; }
};

}  // namespace VRK::UiTesting
