#pragma once
// The "Notification" window (582) and its grid: the widgets show CErrorReportGridRules'
// rows and forward clicks, keys, "ShowAll" and the CSV export to it.

#include "positions/error_report/error_report_rules.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

class QCheckBox;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr int kErrorReportDialogId = 582;
inline constexpr int kErrorReportMenuId = 587;
inline constexpr int kErrorReportShowAll = 2070;
inline constexpr int kErrorReportGridPlaceholder = 2068;
inline constexpr int kErrorReportExportCommand = 35080;
inline constexpr int kErrorReportFilterCommand = 33218;
inline constexpr int kErrorReportOpenCommand = 35077;

// Thread: the UI thread; no lock.
class CErrorReportGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    CErrorReportGrid(CErrorReportGridRules& rules, VRK::UI::IMessageBox& box, QWidget* parent = nullptr);

    void DefineColumns();
    void FillGrid();
    void Refresh();
    // The Show/Hide box of a row clicked, or Space on the selected row.
    void ToggleShowHide(int position);
    void ShowHidden(bool on);
    // Command 35080 with a chosen path (the save dialog gives it).
    void ExportCsv(const std::string& path);
    void OnExportCsv();
    // Enter, Escape and Space; true when taken.
    bool OnKey(int key);
    // The grid's selected row becomes the rules' one (new rows go after it).
    void TakeSelection();

    // Called after each Show/Hide change with whether "ShowAll" is ticked.
    std::function<void(bool)> ShowAllChanged;
    // Escape closes the window.
    std::function<void()> CloseWindow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CErrorReportGridRules& m_rules;
    VRK::UI::IMessageBox& m_box;
};

// Thread: the UI thread; no lock.
class CDlgErrorReport final : public VRK::UI::CKORVUDialog, public IErrorReportView {
    Q_OBJECT
public:
    CDlgErrorReport(CErrorReportBook& book, IPositionNoticeSink* sink, VRK::UI::IMessageBox& box,
                    QWidget* parent = nullptr);
    ~CDlgErrorReport() override;

    void OnReportReceived(const VRK::Net::ErrorReportRecord& record) override;
    void FillGrid() override;

    CErrorReportGrid& Grid() { return *m_grid; }
    QCheckBox& ShowAll() { return *m_showAll; }
    CErrorReportGridRules& Rules() { return m_rules; }

private:
    CErrorReportBook& m_book;
    CErrorReportGridRules m_rules;
    CErrorReportGrid* m_grid;
    QCheckBox* m_showAll;
};

// Command 35077 (Branch users): the badge reset and slot 0 written, then the window made
// once per run (kept in window), shown and focused. The commands' dialog factory calls this.
CDlgErrorReport* OpenErrorReportWindow(CDlgErrorReport*& window, CErrorReportBook& book, IPositionNoticeSink* sink,
                                       VRK::UI::IMessageBox& box, QWidget* parent = nullptr);

}  // namespace VRK::KORV
