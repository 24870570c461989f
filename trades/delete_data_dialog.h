#pragma once
// CDeleteData: the "Local Trade" dialog. It lists the manual-trade store's trades of a date
// range by data kind and filter into its own trade book grid, deletes the listed trades,
// saves changed trades, and carries positions forward into one net trade per position.
// Its decisions live in CDeleteDataRules; the widgets show them and forward the user's acts.

#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "positions/manual_trades/delete_data_view.h"
#include "trades/delete_data_rules.h"
#include "trades/manual_trade_grid.h"
#include "ui/korvu_dialog.h"

class QAbstractButton;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace VRK::UI {
class CKORVMaskEdit;
class IMessageBox;
}  // namespace VRK::UI

namespace VRK::KORV {

class CManualTradeProfile;
class CTradeBookBridge;
class CDeleteDataSide;

// The program's side of the dialog: its place, its notices, its log and the main window's
// shortcuts. UI thread.
class IDeleteDataHost {
public:
    // The window rectangle at close ("VirtualTrade" under "VirtualTrade\").
    virtual void StoreRect(int x, int y, int w, int h) = 0;
    // A toast for `ms` milliseconds ("Virtual Trade Saved.").
    virtual void Notify(const std::string& text, int ms) = 0;
    // The binary log's entry of a Delete.
    virtual void WriteDeleteLog(const DeleteLogEntry& entry) = 0;
    // A key the dialog does not consume, for the main window's shortcuts; true when used.
    virtual bool ForwardShortcut(QKeyEvent* event) = 0;

protected:
    ~IDeleteDataHost() = default;
};

// A Delete's entry in the process-wide binary log.
void WriteDeleteLogToBinaryLog(const DeleteLogEntry& entry);

// What the dialog reaches outside itself. The store, the bridge, the box and the host
// outlive it.
struct DeleteDataServices {
    CManualTradeProfile* store = nullptr;
    CTradeBookBridge* bridge = nullptr;  // null: the dialog's grid is reached directly
    VRK::UI::IMessageBox* box = nullptr;
    ManualTradeGridServices grid;  // for the dialog's own trade book grid
    // The suggestion lists and the contract of a key (the host's master query); none: no
    // suggestions from the master, no contract.
    IDeleteDataMaster* master = nullptr;
    // None: the rectangle is not kept, no toast, the process-wide binary log, no shortcuts.
    IDeleteDataHost* host = nullptr;
    // Nanoseconds since 1970 UTC; empty: the system clock.
    std::function<std::int64_t()> nowNs;
};

// Thread: the UI thread, but for the view side (CDeleteDataSide), which the store reaches
// from any thread and which reads a snapshot the dialog keeps current.
class CDeleteData : public VRK::UI::CKORVUDialog, private IDeleteDialogSide {
    Q_OBJECT
public:
    explicit CDeleteData(DeleteDataServices services, QWidget* parent = nullptr);
    ~CDeleteData() override;

    // ---- operations other windows call (UI thread)
    // Lists again as View does, without the "No Data Available." notice (corporate
    // actions call it after their adjusting trades were stored or an action reverted).
    void RefreshView();
    // The closing steps; false when the user cancelled the save question (nothing closed).
    bool CloseDialog();
    // The Local Trade command on an existing dialog: the list emptied, the controls
    // enabled, From focused.
    Q_INVOKABLE void ReopenByCommand();
    void EnableControls();
    void ClearFilterTexts();
    // Save's steps; false when nothing was saved (the user kept the trades at the price
    // question, or the backup or a write failed), the listing then stays.
    bool SaveVirtualTrades();
    // Whether trades or prices in the view changed and were not saved.
    bool UnsavedUpdate() const;
    void SetUnsavedUpdate(bool unsaved);
    // Esc in a trade book grid: the dialog, when shown, comes forward with the focus.
    void TakeFocus();
    // A trade deleted elsewhere (the bar's grid, a second dialog) leaves this listing.
    void RemoveViewTrade(const TradeRecord& trade);

    // ---- the handlers (public for the widget tests)
    void OnDataKindButton(DataKind kind);
    void OnCarryForward();
    void OnRateButton(DeleteDataRate rate);
    void OnFromDateChanged();
    void OnToDateChanged();
    void OnFilterTextChanged(FilterField field);
    void OnView();
    void OnDelete();
    void OnClose();
    void OnCancelButton();

    CManualTradeGrid* Grid() const { return m_grid; }
    IDeleteDataView& ViewSide();
    // The Date, TradeData and Filter panels side by side where `availableWidth` holds them,
    // else the Filter under the other two, so the window fits a screen of 1024 pixels.
    void ArrangePanels(int availableWidth);
    bool PanelsStacked() const { return m_panelsStacked; }
    const CDeleteDataRules& Rules() const { return m_rules; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ---- its own grid's side of the dialog: rates editable in carry-forward mode, an
    // accepted re-pricing waits for Save, Esc brings the dialog forward, and a trade this
    // dialog deleted leaves the run's listing too.
    TradeBookMode DialogMode() override;
    void ViewTradeRemoved(const TradeRecord& trade) override;
    void UnsavedEdit() override { SetUnsavedUpdate(true); }
    void FocusDialog() override { TakeFocus(); }

    // The bridge's run dialog; null without a bridge.
    CDeleteData* RunDialog() const;
    friend class CDeleteDataSide;
    void BuildControls();
    void ApplyControlStates();
    void EmptyList();
    void ApplyRateToRows();
    void PublishSnapshot();
    DeleteDataFilter ReadFilterFromControls();
    FilterTexts ReadFilterTexts() const;
    void SetFieldText(FilterField field, const QString& text);
    QLineEdit* Field(FilterField field) const;
    void FillSuggestions(FilterField field, const QString& text, QStringList& list);
    void ResolveContract(int kind, const std::string& extra);
    void UpdateOptionFields();
    bool HandleKey(QKeyEvent* event);
    void SetViewCaption(const QString& caption);
    void SelectExternalTradeNow();
    void RunView(bool notifyEmpty);
    void ShowSaveFailure(const std::string& reason);
    void OnExchangeKillFocus();
    void OnSecurityTypeKillFocus();
    void OnStrikeKillFocus();
    DeleteDataControl ControlOf(QObject* widget) const;
    QWidget* WidgetOf(DeleteDataControl control) const;

    DeleteDataServices m_services;
    CDeleteDataRules m_rules;
    std::unique_ptr<CDeleteDataSide> m_side;
    QPointer<CManualTradeGrid> m_grid;

    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QRadioButton* m_kinds[6] = {};
    QGroupBox* m_rateGroup = nullptr;
    QGridLayout* m_panels = nullptr;  // the Date, TradeData and Filter panels
    QGroupBox* m_dates = nullptr;
    QGroupBox* m_kindsBox = nullptr;
    QGroupBox* m_filter = nullptr;
    bool m_panelsStacked = false;
    bool m_arranged = false;  // placed for its screen at its first showing
    QRadioButton* m_rates[3] = {};
    QLineEdit* m_fields[9] = {};
    QPushButton* m_clear = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_download = nullptr;
    bool m_suppress = false;  // the dialog writes a field: no suggestions
    bool m_skipOnce = false;  // Backspace/Delete: the next list of the field is skipped
    QString m_focusExchange, m_focusSecurityType;  // the texts when each got the focus
    DeleteDataContract m_contract;                 // the remembered contract
    bool m_hasContract = false;
};

}  // namespace VRK::KORV
