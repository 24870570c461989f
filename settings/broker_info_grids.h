#pragma once
// The broker information dialog's two grids: the user's exchange segments with the
// broker's member code and regulator registration number, and the broker's named links.
// Their records live in CSegmentGridModel and CLinkGridModel; the grids show them, keep the
// cells in step, and forward edits, keys and clicks. "ADMIN" edits in place; everyone else
// reads, and sees the links as one column of names that open their sites.

#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/broker_info_model.h"
#include "ui/grid/korvu_grid_ctrl.h"

class QLineEdit;
class QMenu;

namespace VRK::Settings {

inline constexpr int kInsertRowCommand = 35050;
inline constexpr int kDeleteRowCommand = 35051;

// What both grids share: the in-place edit laid over a cell, the cell-by-cell Tab cycle
// with its suppression flag, and the keys the dialog hands on.
// Thread: the UI thread.
class CBrokerInfoGrid : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    CBrokerInfoGrid(CBrokerInfoRules& rules, QWidget* parent);
    ~CBrokerInfoGrid() override;

    // The profile stays as it is for these grids.
    void OnSaveColumnProfile() override {}

    // Begins the in-place edit of a cell (grid row id, column) after the row's name check.
    void OnBeginInplaceEdit(int rowId, int column);
    // Ends the edit in progress with its text; false when none was open.
    bool EndEdit();
    void CancelEdit();
    bool IsEditing() const;
    QLineEdit* Editor() const { return m_edit; }
    bool TabSuppressed() const { return m_suppressTab; }

    // Tab (back false) and Shift+Tab as the grid moves through its cells.
    void OnTab(bool back);
    void SelectFirstCell();
    void SelectLastCell();
    // The current cell as (row id, column), or (-1, -1).
    std::pair<int, int> CurrentCell() const;
    bool SelectCell(int rowId, int column);
    QString CellText(int rowId, int column) const;
    // Recomputes the layout and redraws (the server's 400).
    void Refresh();

signals:
    // Tab past the last cell, Shift+Tab before the first, Escape.
    void FocusNext();
    void FocusPrevious();
    void CloseRequested();

protected:
    // The row's name check; shows the refusal and sets or clears the Tab-suppression flag.
    virtual bool CheckName(const std::string& name, int rowId) = 0;
    virtual bool IsCellEditable(int rowId, int column) const = 0;
    virtual void OnEndInplaceEdit(int rowId, int column, const QString& text) = 0;
    // A click on a cell (row id, column); the link grid opens its links.
    virtual void OnCellClicked(int rowId, int column) {}
    virtual void OnDeleteKey() {}
    virtual void ShowContextMenu(const QPoint& globalPos) {}
    virtual QString ToolTipOf(int rowId) const { return {}; }
    // Enter on a row that is not being edited.
    virtual void OnEnterKey();

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void SetCellText(int rowId, int column, const QString& text);
    // Moves to column 0 of the row after this one, unless it is the last; true when it moved.
    bool MoveToNextRowName(int rowId);
    int RowIdAtPosition(int position) const;
    QModelIndex ViewIndex(int rowId, int column) const;

    CBrokerInfoRules& m_rules;
    bool m_suppressTab = false;

private:
    // (row id, column) of every visible cell, rows as shown, columns in header order.
    std::vector<std::pair<int, int>> Cells() const;
    bool ViewportEvent(QAbstractItemView* view, QEvent* event);

    QPointer<QLineEdit> m_edit;
    int m_editRow = -1;
    int m_editColumn = -1;
    bool m_ending = false;
};

// Thread: the UI thread.
class CSegmentGrid final : public CBrokerInfoGrid {
    Q_OBJECT
public:
    enum Column { kSegment = 0, kMemberCode = 1, kRegistrationNo = 2 };

    // Fills one row per exchange of the user, in the set's order.
    CSegmentGrid(CBrokerInfoRules& rules, const std::set<std::string>& exchanges, QWidget* parent = nullptr);
    ~CSegmentGrid() override;

    // A server row: shown on the row of its segment, dropped when the user has none.
    void UpdateSegmentRow(const SegmentRow& row);
    bool CheckSegmentName(const std::string& name, int rowId);
    const CSegmentGridModel& Model() const { return m_model; }

protected:
    bool CheckName(const std::string& name, int rowId) override { return CheckSegmentName(name, rowId); }
    bool IsCellEditable(int rowId, int column) const override;
    void OnEndInplaceEdit(int rowId, int column, const QString& text) override;
    void OnEnterKey() override;
    void ShowContextMenu(const QPoint&) override {}

private:
    void CreateColumns();
    CSegmentGridModel m_model;
};

// Thread: the UI thread.
class CLinkGrid final : public CBrokerInfoGrid {
    Q_OBJECT
public:
    enum Column { kName = 0, kSite = 1 };

    // `openLink` gets an http or https address the user clicked.
    CLinkGrid(CBrokerInfoRules& rules, std::function<void(const std::string&)> openLink, QWidget* parent = nullptr);
    ~CLinkGrid() override;

    void AddLinkRow(const LinkRow& row);
    bool CheckLinkName(const std::string& name, int rowId);
    void OnInsertRow();
    void OnDeleteRow();
    bool OnUpdateInsertRow() const;
    bool OnUpdateDeleteRow() const;
    const CLinkGridModel& Model() const { return m_model; }
    // The context menu 553 as it would show now (for the dialog's tests).
    QMenu* MakeContextMenu(QWidget* parent);

protected:
    bool CheckName(const std::string& name, int rowId) override { return CheckLinkName(name, rowId); }
    bool IsCellEditable(int rowId, int column) const override;
    void OnEndInplaceEdit(int rowId, int column, const QString& text) override;
    void OnCellClicked(int rowId, int column) override;
    void OnDeleteKey() override;
    void ShowContextMenu(const QPoint& globalPos) override;
    QString ToolTipOf(int rowId) const override;

private:
    void CreateColumns();
    void ShowSite(int rowId, const std::string& name, const std::string& site);

    CLinkGridModel m_model;
    std::function<void(const std::string&)> m_openLink;
    std::map<int, std::string> m_siteOfRow;  // what a row's link opens and its tooltip shows
};

}  // namespace VRK::Settings
