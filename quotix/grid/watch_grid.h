#pragma once
// The grid of one watch: 64 columns over the grid base, one row per script, live quotes,
// key-cell entry and the watch's display settings. Row creation and the row tables live
// in CWatchGridRows; this widget shows, forwards and registers itself with the host.

#include "quotix/grid/grid_floor.h"

#include <QStyledItemDelegate>

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid_command_table.h"
#include "quotix/grid/watch_grid_hub.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/model/watch_settings.h"
#include "quotix/model/global_watch_options.h"
#include "ui/grid/korvu_grid_ctrl.h"

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::UI {
class CHostApiTable;
class CVRKPGridItemDelegate;
class CKORVMaskEdit;
}  // namespace VRK::UI

namespace VRK::Quotix {

class CInstrumentNaming;
class OptionPricer;
class CWatchGrid;
class CWatchKeyController;
class CWatchQuoteRefresh;
class IWatchGridDirectory;
struct ExcelGridState;

// What the grid asks of the bar that owns it (the watch bar implements it): the watch's
// name, its file and its folder. Null profile: a watch without a file (every column at its
// default). Thread: the UI thread.
class IWatchGridOwner {
public:
    virtual ~IWatchGridOwner() = default;
    // The watch's name: the bar keeps it, from before its grid is made until after it is gone.
    virtual std::string WatchName() const = 0;
    virtual IWatchGridFile* Profile() = 0;
    virtual std::string WatchFolder() const = 0;
    // The grid dies: the bar's profile goes with it.
    virtual void ReleaseProfile() = 0;
    // The grid's "Save Watch" (131) and whether it is offered; its "Import" (40010).
    virtual void SaveWatch() = 0;
    virtual bool CanSaveWatch() = 0;
    virtual void ImportWatch() = 0;
};

// One watch's grid as the watch manager and the watch's bar reach it; the grid implements
// it over its quote refresh, rows and commands, so every request has its answer. A grid
// made without a quote refresh (a test's) takes no quotes and has no sheet state.
// Thread: the UI thread, except StoreRecordInRows and OnBroadCast (the caller holds
// WatchLock).
class IManagedWatchGrid {
public:
    virtual ~IManagedWatchGrid() = default;

    // --- quotes and the sheet -----------------------------------------------------------------
    // Releases the host subscriptions the grid counted (the watch closes).
    virtual void ReleaseWatchSubscriptions() = 0;
    // A quote answer's record into the rows of its script.
    virtual void StoreRecordInRows(const BroadCastRecord& record) = 0;
    virtual void OnBroadCast(const BroadCastRecord& record) = 0;
    // The highlight tick; its result is the timer callback's.
    virtual int UpdateHighlights() = 0;
    // The script's rows highlighted (a trade of it).
    virtual void HighlightScript(const ScriptKey& key) = 0;
    virtual void SetNetQty(const ScriptKey& key, std::int32_t quantity) = 0;
    // The grid's spreadsheet state the worker shares; null without one.
    virtual std::shared_ptr<ExcelGridState> ExcelState() = 0;
    // Rewrites the watch's workbook when its spreadsheet link is on.
    virtual void RewriteExcelWhenOn() = 0;

    // --- colours ------------------------------------------------------------------------------
    virtual void ApplySelectionColors() = 0;
    // The component's colour theme changed.
    virtual void ApplyColorTheme() = 0;

    // --- rows and scripts ---------------------------------------------------------------------
    virtual bool HasScript(const ScriptKey& key) = 0;
    // A master record that changed: the rows of its script take the hub's kept copy.
    virtual void OnMasterRecord(const MasterRecord& record) = 0;
    // The script's values to the other plug-ins (32081).
    virtual void SendScriptValue(const ScriptKey& key) = 0;
    // Adds the selected script's fields to a 32023 or 32136 answer.
    virtual void FillSelectedScriptReply(Base::CTagValueMessage& reply) = 0;
    // The rows (32037 each) or the selected rows (32057 each) to the callback by its id.
    virtual void SendScriptsTo(KorvuHandleId callback) = 0;
    virtual void SendSelectedBlock(KorvuHandleId callback) = 0;
    // Inserts the row at position (-1: by the selection); position moves to the new row.
    virtual void InsertScriptRow(WatchRow& row, int& position, bool afterOnly) = 0;
};

// The watch's live Excel workbook as the grid reaches it (the Excel link implements it);
// until one is given the grid has none running.
// Thread: the UI thread; the link hands its work to the plug-in's worker.
class IWatchExcelLink {
public:
    virtual ~IWatchExcelLink() = default;
    virtual bool IsStarted() const = 0;
};

// What the plug-in hands every grid: the host API client, the hub, the global options,
// the clock, and the two entry points messages and quotes come back through.
struct WatchGridServices {
    const UI::CHostApiTable* Host = nullptr;
    IWatchGridHub* Hub = nullptr;
    const GlobalWatchOptions* Options = nullptr;
    std::function<std::int64_t()> Clock;       // seconds since 1970
    KorvuMessageCallback OnPluginMessage = nullptr;  // registered with the grid (32021)
    KorvuWatchCallback OnWatchRecord = nullptr;      // every subscription's callback
    bool DerivativeChain = false;                    // the derivative-chain watch's grid
};

// A highlighted cell keeps its own background under the selection; the key cells edit in
// a mask edit with the grid's suggestion list. Thread: the UI thread.
class CWatchGridDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CWatchGridDelegate(CWatchGrid& grid);
    ~CWatchGridDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    UI::CKORVMaskEdit* OpenEditor() const { return m_editor; }

private:
    CWatchGrid& m_grid;
    std::unique_ptr<UI::CVRKPGridItemDelegate> m_base;
    mutable UI::CKORVMaskEdit* m_editor = nullptr;
};

// A cell of the watch: CVRKPGridItem values; the cells a refresh colours (symbol, best
// quotes, last trade, roll-over, option) keep a background of their own when selected.
struct CWItem {
    // True when the selection's background may paint over the cell.
    static bool IsChangeSelectedBackground(const UI::CVRKPGridItem& item) { return !item.backColor.isValid(); }
};

// Thread: the host's UI thread.
class CWatchGrid : public UI::CKORVUGridCtrl,
                   public IWatchGridView,
                   public IManagedWatchGrid,
                   public IWatchGridCommandHandlers,
                   private IWatchRowSheet {
    Q_OBJECT
public:
    CWatchGrid(WatchGridServices services, IWatchGridOwner* owner, QWidget* parent = nullptr);
    ~CWatchGrid() override;

    // The creation steps; 0, or -1 when the grid cannot be made.
    int OnCreate();

    CWatchGridRows& Rows() { return *m_rows; }
    const WatchGridServices& Services() const { return m_services; }
    IWatchGridOwner* Bar() const { return m_owner; }

    // --- the watch's settings --------------------------------------------------------------
    WatchSettings& Settings() { return m_settings; }
    void SetGridFont(const KorvuLogFont& font);
    KorvuLogFont GetGridFont() const;
    void SetBuyColor(std::int32_t color) { m_settings.BuyColor = color; }
    void SetSellColor(std::int32_t color) { m_settings.SellColor = color; }
    // 0 unfreezes; the caller keeps to kMaxFrozenColumns.
    void SetFrozenColumns(int count);
    // How many shown columns at the front name the contract (at most kMaxFrozenColumns).
    int LeadingContractColumns() const;
    void ApplyOptionColors();
    // The grid keeps its own colours when the component's theme changes.
    void OnColorThemeChanged() {}
    // The watch's colours as the grid's theme.
    void ApplyThemeColors();
    void LoadWatchRegistry(const std::string& section);
    void SaveWatchRegistry(const std::string& section);

    // --- columns ---------------------------------------------------------------------------
    void CreateColumns();
    void OnSaveColumnProfile() override;
    void SaveColumnRecord(const std::string& key, int column);
    WatchColumnMode ColumnMode() const { return m_columnMode; }

    // --- key entry -------------------------------------------------------------------------
    void BeginKeyEdit(UI::CVRKPGridRow* row, int column) override;
    bool IsEditingKeyCell() const { return m_editor != nullptr; }
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    UI::CKORVMaskEdit* KeyEditor() const;
    int ShownForEditColumn() const { return m_shownForEditColumn; }

    // --- commands and messages ------------------------------------------------------------------
    // Runs the id's command; false for an id the table lacks or one that names no command.
    bool OnWatchCommand(int id);
    // Whether the id's command is enabled (true for one without an update).
    bool OnUpdateWatchCommand(int id);
    // The watches around the grid, which the commands that reach other watches, the property
    // pane and the focus ask; until one is given those commands do nothing.
    void SetDirectory(IWatchGridDirectory* directory) { m_directory = directory; }
    IWatchGridDirectory* Directory() const { return m_directory; }

    // The watch's commands, each defined beside the part of the grid that owns it: key entry
    // (watch_key_controller.cpp), the quote refresh (watch_fanout.cpp), the rest and those
    // the shell answers (watch_grid_commands.cpp).
    void OnInsertScript() override;
    bool OnUpdateInsertScript() override;
    void OnInsertScriptAfter() override;
    bool OnUpdateInsertScriptAfter() override;
    void OnDeleteScript() override;
    bool OnUpdateDeleteScript() override;
    void OnResetBroadCast() override;
    bool OnUpdateResetBroadCast() override;
    void OnSecurityIdEditable() override;
    bool OnUpdateSecurityIdEditable() override;
    void OnExcelOpen() override;
    bool OnUpdateExcelOpen() override;
    void OnSaveWatch() override;
    bool OnUpdateSaveWatch() override;
    void OnSaveAsDefault() override;
    bool OnUpdateSaveAsDefault() override;
    void OnProperty() override;
    void OnCommand139() override;
    bool OnUpdateCommand139() override;
    void OnCopySettings(int id) override;
    bool OnUpdateCopySettings(int id) override;
    void OnShowTitleBar() override;
    bool OnUpdateShowTitleBar() override;
    void OnVelmoth() override;
    bool OnUpdateVelmoth() override;
    void OnImport() override;
    bool OnUpdateImport() override;

    // The suggestion list of a key cell's text, from key entry; false (no list) without it.
    bool FillAutoCompleteList(int column, const QString& text, QStringList& list) const;

    // --- the view the rows use ----------------------------------------------------------------
    UI::CVRKPGridRow* CurrentRow() const override { return GetCurSel(); }
    bool IsSortedOrGrouped() const override;
    void ShowRefusal(const std::u16string& text) override;
    void SelectCell(UI::CVRKPGridRow* row, int column, bool focus) override;
    void RedrawRow(UI::CVRKPGridRow* row) override { RedrawRowIfVisible(row); }
    void AdjustLayout() override { UI::CKORVUGridCtrl::AdjustLayout(); }
    std::u16string GridWatchName() const override { return WatchName(); }

    // --- the watch's name ------------------------------------------------------------------
    // The name the grid tells the host, the workspace, the sheet's fallback and the other
    // plug-ins: its bar's, unless "Save As Default" or the workspace's section gave it
    // another; a grid without a bar has only the name it is given.
    std::u16string WatchName() const;
    void GiveWatchName(std::u16string name) { m_givenName = std::move(name); }
    // The bar renamed its watch ("Save As"): a name given before goes.
    void FollowBarName() { m_givenName.reset(); }

    const std::vector<QIcon>& Images() const { return m_images; }
    const GreeksFormats& Formats() const { return m_greeksFormats; }
    OptionPricer& Pricer() { return *m_pricer; }

    // --- the spreadsheet ----------------------------------------------------------------------
    // The watch's Excel workbook (null: none).
    IWatchExcelLink* ExcelLink() const { return m_excelLink; }
    void SetExcelLink(IWatchExcelLink* link) { m_excelLink = link; }
    // "Excel Open" chosen: quotes are kept for the flush from now on.
    bool IsExcelOn() const { return m_excelOn; }
    void MarkExcelOpen() { m_excelOn = true; }
    // Rows deleted since the sheet last cleared its rows; the clear takes the count.
    void CountDeletedRow() { ++m_deletedSinceFlush; }
    int DeletedSinceFlush() const { return m_deletedSinceFlush; }
    int TakeDeletedSinceFlush() { return std::exchange(m_deletedSinceFlush, 0); }

    // --- state other parts read -------------------------------------------------------------
    // Script records of the paste in progress.
    int PasteCount() const { return m_pasteCount; }
    std::int32_t ReferenceTextColor() const { return m_referenceTextColor; }
    void SetReferenceTextColor(std::int32_t color) { m_referenceTextColor = color; }
    bool TitleBarShown() const { return m_titleBarShown; }
    void ToggleTitleBar() { m_titleBarShown = !m_titleBarShown; }
    // The context menu's copy-settings targets: command id -> watch name.
    const std::map<int, std::u16string>& CopySettingsTargets() const { return m_copySettingsTargets; }
    void SetCopySettingsTargets(std::map<int, std::u16string> targets) { m_copySettingsTargets = std::move(targets); }

    // --- the rows' timed highlights and net-quantity blinks (the quote refresh sets them) -------
    using RowMarks = std::map<const UI::CVRKPGridRow*, std::int64_t>;
    // row -> end time of its highlight (0: until cleared); row -> its blink tick.
    const RowMarks& HighlightRows() const { return m_highlightRows; }
    const RowMarks& BlinkRows() const { return m_blinkRows; }
    void HighlightRowUntil(const UI::CVRKPGridRow* row, std::int64_t end) { m_highlightRows[row] = end; }
    void BlinkRow(const UI::CVRKPGridRow* row, std::int64_t tick) { m_blinkRows[row] = tick; }
    // A row leaves the grid: its marks go with it.
    void ForgetRowMarks(const UI::CVRKPGridRow* row);
    // Every row goes (the grid is emptied or rebuilt).
    void ClearRowMarks();
    // Two rows traded places: each mark follows its script.
    void SwapRowMarks(const UI::CVRKPGridRow* a, const UI::CVRKPGridRow* b);

    // --- quote refresh: subscriptions, fan-in, row refresh, highlights and net quantity --------
    // Made with the grid; the watch manager reaches it through its grid hooks.
    CWatchQuoteRefresh* QuoteRefresh() const { return m_quoteRefresh.get(); }
    CInstrumentNaming& Naming() { return *m_naming; }
    // --- key entry, keys, mouse and the context menu (made with the grid, gone before it) ----
    CWatchKeyController* KeyEntry() const { return m_keyEntry.get(); }

    // --- grid commands, settings and clipboard (watch_grid_commands.cpp, watch_grid_clipboard.cpp)
    void RebuildGreeksFormats() { m_greeksFormats = MakeGreeksFormats(m_settings); }
    // Copy and cut of the selected rows as script records; paste of them.
    void CopyToClipboard(bool cut) override;
    bool PasteFromClipboard() override;
    // The grid became the current watch ("OnSetFocus"), then the base reports the focus.
    void focusInEvent(QFocusEvent* event) override;

    // --- what the watch manager and the bar ask (watch_grid_managed.cpp) ---------------------
    void ReleaseWatchSubscriptions() override;
    void StoreRecordInRows(const BroadCastRecord& record) override;
    void OnBroadCast(const BroadCastRecord& record) override;
    int UpdateHighlights() override;
    void HighlightScript(const ScriptKey& key) override;
    void SetNetQty(const ScriptKey& key, std::int32_t quantity) override;
    std::shared_ptr<ExcelGridState> ExcelState() override;
    void RewriteExcelWhenOn() override;
    void ApplySelectionColors() override;
    void ApplyColorTheme() override;
    bool HasScript(const ScriptKey& key) override;
    void OnMasterRecord(const MasterRecord& record) override;
    void SendScriptValue(const ScriptKey& key) override;
    void FillSelectedScriptReply(Base::CTagValueMessage& reply) override;
    void SendScriptsTo(KorvuHandleId callback) override;
    void SendSelectedBlock(KorvuHandleId callback) override;
    void InsertScriptRow(WatchRow& row, int& position, bool afterOnly) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CWatchGridDelegate;
    static std::shared_ptr<CWatchQuoteRefresh> MakeQuoteRefresh(CWatchGrid& grid);  // watch_fanout.cpp
    struct KeyEntryDeleter {
        void operator()(CWatchKeyController* controller) const;
    };
    static CWatchKeyController* MakeKeyController(CWatchGrid& grid);
    // IWatchRowSheet: the rows' view of the Excel link (watch_grid_managed.cpp).
    bool IsSheetStarted() const override;
    void RewriteSheet() override;
    void EditorOpened(UI::CKORVMaskEdit* editor, int column);
    void EditorClosed();
    // The text colours the row tables paint with, from the settings.
    void SyncRowColors();

    // Declared in the order the grid has always made and destroyed them.
    IWatchExcelLink* m_excelLink = nullptr;
    bool m_excelOn = false;
    int m_pasteCount = 0;
    std::int32_t m_referenceTextColor = -1;
    std::optional<std::u16string> m_givenName;
    bool m_titleBarShown = false;
    int m_deletedSinceFlush = 0;
    std::map<int, std::u16string> m_copySettingsTargets;
    RowMarks m_highlightRows;
    RowMarks m_blinkRows;
    std::shared_ptr<CWatchQuoteRefresh> m_quoteRefresh;
    std::unique_ptr<CWatchKeyController, KeyEntryDeleter> m_keyEntry;

    WatchGridServices m_services;
    IWatchGridOwner* m_owner;
    IWatchGridDirectory* m_directory = nullptr;
    std::unique_ptr<OptionPricer> m_pricer;
    std::unique_ptr<CInstrumentNaming> m_naming;
    std::unique_ptr<CWatchGridRows> m_rows;
    WatchSettings m_settings;
    GreeksFormats m_greeksFormats;
    WatchColumnMode m_columnMode;
    CWatchGridDelegate* m_delegate = nullptr;
    std::vector<QIcon> m_images;
    UI::CKORVMaskEdit* m_editor = nullptr;
    int m_shownForEditColumn = -1;
    bool m_escapeDown = false;
};

}  // namespace VRK::Quotix
