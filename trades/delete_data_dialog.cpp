#include "trades/delete_data_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QStringListModel>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/trade_book_bridge.h"
#include "ui/date_box_typing.h"
#include "ui/mask_edit.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

constexpr const char* kFieldLabels[kFilterFieldCount] = {
    "Exchange", "SecurityType", "Symbol", "ExpiryDate", "OptionType", "Strike Price", "Stratergy Name",
    "ClientID/ManagerID", "Buy/Sell"};
constexpr int kFieldIds[kFilterFieldCount] = {2052, 2054, 2053, 1094, 2047, 2046, 1091, 2057, 2048};
constexpr const char* kKindLabels[kDataKindCount] = {"All Data", "Internal Trade", "Local Trade",
                                                     "External Trade", "Delete Expired Trade", "Carry Forward"};
constexpr int kKindIds[kDataKindCount] = {3003, 3004, 3007, 3006, 3005, 3020};
constexpr const char* kRateLabels[3] = {"Trade Rate", "Settelment Rate", "Bhav Copy"};  // by DeleteDataRate
constexpr int kRateIds[3] = {1401, 2049, 2050};
constexpr const char* kViewCaption = "View";

QDate ToQDate(CivilDate d) { return QDate(d.Year, d.Month, d.Day); }
CivilDate ToCivil(const QDate& d) { return {d.year(), d.month(), d.day()}; }

std::int64_t SystemNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString Id(int id) { return QString::number(id); }

}  // namespace

// ---------------------------------------------------------------- the view side

// What the store reads of the dialog and asks of it, from any thread. On the UI thread
// it reaches the dialog at once; elsewhere it answers from the snapshot the dialog keeps
// and queues its widget changes to the UI thread.
class CDeleteDataSide final : public IDeleteDataView {
public:
    struct Snapshot {
        bool Open = true;
        bool GridExists = false;
        std::optional<DataKind> Checked;
        DeleteDataKinds Kinds;
        DeleteDataRate Rate = DeleteDataRate::TradeRate;
        DeleteDataFilter Filter;
    };

    explicit CDeleteDataSide(CDeleteData& dialog) : m_dialog(dialog), m_receiver(*this) {}

    void Publish(Snapshot snapshot)
    {
        std::lock_guard lock(m_lock);
        m_snapshot = std::move(snapshot);
    }
    Snapshot Copy() const
    {
        std::lock_guard lock(m_lock);
        return m_snapshot;
    }

    bool OnUi() const { return QThread::currentThread() == m_dialog.thread(); }

    bool Exists() const override
    {
        const Snapshot s = Copy();
        return s.Open && s.GridExists;
    }
    bool ViewActive() const override { return Copy().Open; }
    DeleteDataFilter ReadFilter() override
    {
        if (OnUi())
            return m_dialog.ReadFilterFromControls();
        return Copy().Filter;
    }
    DeleteDataKinds ReadDataKind() override
    {
        if (OnUi()) {
            const DeleteDataKinds kinds = m_dialog.m_rules.ReadDataKind();
            m_dialog.PublishSnapshot();
            return kinds;
        }
        DeleteDataKinds kinds;
        {
            std::lock_guard lock(m_lock);
            if (m_snapshot.Checked) {
                m_snapshot.Kinds = {};
                SetFlag(m_snapshot.Kinds, *m_snapshot.Checked);
            }
            kinds = m_snapshot.Kinds;
        }
        Queue([](CDeleteData& d) {
            d.m_rules.ReadDataKind();
            d.PublishSnapshot();
        });
        return kinds;
    }
    DeleteDataKinds Kinds() const override { return OnUi() ? m_dialog.m_rules.Kinds() : Copy().Kinds; }
    void ClearKinds() override
    {
        if (OnUi()) {
            m_dialog.m_rules.ClearKinds();
            m_dialog.PublishSnapshot();
            return;
        }
        {
            std::lock_guard lock(m_lock);
            m_snapshot.Kinds = {};
        }
        Queue([](CDeleteData& d) {
            d.m_rules.ClearKinds();
            d.PublishSnapshot();
        });
    }
    DeleteDataRate Rate() const override { return OnUi() ? m_dialog.m_rules.Rate() : Copy().Rate; }
    void SetViewCaption(const std::string& caption) override
    {
        const QString text = QString::fromStdString(caption);
        if (OnUi())
            m_dialog.SetViewCaption(text);
        else
            Queue([text](CDeleteData& d) { d.SetViewCaption(text); });
    }
    bool ExternalTradeChecked() const override
    {
        const Snapshot s = Copy();
        return s.Checked == DataKind::External;
    }
    void SelectExternalTrade() override
    {
        if (OnUi()) {
            m_dialog.SelectExternalTradeNow();
            return;
        }
        {
            std::lock_guard lock(m_lock);
            m_snapshot.Kinds.ExternalTrade = true;
            m_snapshot.Checked = DataKind::External;
        }
        Queue([](CDeleteData& d) { d.SelectExternalTradeNow(); });
    }
    // The grid side: the bridge serves it; without one the dialog's grid takes it here.
    void AddTradeRow(const TradeRecord& trade) override
    {
        if (OnUi()) {
            if (m_dialog.m_grid)
                m_dialog.m_grid->AddTradeRow(trade, std::string());
            return;
        }
        Queue([trade](CDeleteData& d) {
            if (d.m_grid) {
                d.m_grid->AddTradeRow(trade, std::string());
                d.m_grid->EndChanges();
            }
        });
    }
    bool IsListed(const TradeRecord& trade) const override
    {
        return OnUi() && m_dialog.m_grid && m_dialog.m_grid->IsListed(trade);
    }
    void Redraw() override
    {
        if (OnUi() && m_dialog.m_grid)
            m_dialog.m_grid->EndChanges();
    }
    void SetHasRows(bool hasRows) override
    {
        if (OnUi() && m_dialog.m_grid)
            m_dialog.m_grid->RowsListed = hasRows;
    }

private:
    static void SetFlag(DeleteDataKinds& kinds, DataKind kind)
    {
        switch (kind) {
        case DataKind::All: kinds.AllData = true; break;
        case DataKind::Internal: kinds.InternalTrade = true; break;
        case DataKind::Virtual: kinds.LocalTrade = true; break;
        case DataKind::External: kinds.ExternalTrade = true; break;
        case DataKind::Expired: kinds.DeleteExpiredTrade = true; break;
        case DataKind::CarryForward: kinds.CarryForward = true; break;
        }
    }
    using Work = std::function<void(CDeleteData&)>;
    // The UI thread's end of the queue; it goes with the dialog, and Qt drops what was
    // still posted to it.
    class Receiver final : public QObject {
    public:
        explicit Receiver(CDeleteDataSide& side) : m_side(side) {}
        bool event(QEvent* event) override
        {
            // Qt's queue hands the event over under a lock the race detector does not see;
            // the work was queued and the event posted under m_lock, so it is taken before
            // anything of them is read.
            std::vector<Work> work;
            {
                std::lock_guard lock(m_side.m_lock);
                if (event->type() != QueueEventType())
                    return QObject::event(event);
                work.swap(m_side.m_queued);
            }
            for (Work& each : work)
                each(m_side.m_dialog);
            return true;
        }

    private:
        CDeleteDataSide& m_side;
    };
    static QEvent::Type QueueEventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    template <class F>
    void Queue(F work)
    {
        std::lock_guard lock(m_lock);
        if (m_queued.empty())
            QCoreApplication::postEvent(&m_receiver, new QEvent(QueueEventType()));
        m_queued.emplace_back(std::move(work));
    }

    CDeleteData& m_dialog;
    mutable std::mutex m_lock;
    Snapshot m_snapshot;
    std::vector<Work> m_queued;  // guarded by m_lock
    Receiver m_receiver;
};

// ---------------------------------------------------------------- the dialog

CDeleteData::CDeleteData(DeleteDataServices services, QWidget* parent)
    : VRK::UI::CKORVUDialog(parent),
      m_services(std::move(services)),
      m_rules(m_services.box),
      m_side(std::make_unique<CDeleteDataSide>(*this))
{
    if (!m_services.nowNs)
        m_services.nowNs = &SystemNowNs;
    setObjectName(QStringLiteral("CDeleteData"));
    setWindowTitle(QStringLiteral("Local Trade"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    BuildControls();

    // The grid marks its rows for the dialog's mode, and its edits and deletions keep this
    // dialog's book.
    ManualTradeGridServices grid = m_services.grid;
    grid.deleteDialog = this;
    if (grid.messageBox == nullptr)
        grid.messageBox = m_services.box;
    if (grid.trades == nullptr)
        grid.trades = m_services.store;
    if (m_services.bridge != nullptr)
        grid = m_services.bridge->GridServices(std::move(grid));
    m_grid = new CManualTradeGrid(std::move(grid), this);
    m_grid->setObjectName(Id(2044));
    static_cast<QVBoxLayout*>(layout())->addWidget(m_grid, 1);
    m_grid->OnCreate();

    // From and To: the store's earliest and latest trade days (today when none is known).
    const std::int64_t now = m_services.nowNs();
    std::int64_t earliest = m_services.store ? m_services.store->EarliestTradeTime() : 0;
    std::int64_t latest = m_services.store ? m_services.store->LatestTradeTime() : 0;
    if (earliest == 0)
        earliest = now;
    if (latest == 0)
        latest = now;
    m_suppress = true;
    m_from->setDate(ToQDate(TradeDateOf(earliest)));
    m_to->setDate(ToQDate(TradeDateOf(latest)));
    m_suppress = false;

    ApplyControlStates();
    PublishSnapshot();
    if (m_services.bridge != nullptr)
        m_services.bridge->AttachDeleteDataDialog(m_grid, m_side.get());
    else if (m_services.store != nullptr)
        m_services.store->SetDeleteDataView(m_side.get());
    if (m_services.bridge != nullptr && m_services.bridge->RunDeleteDialog() == nullptr)
        m_services.bridge->SetRunDeleteDialog(this);
    resize(1108, 570);
    m_from->setFocus();
}

CDeleteData::~CDeleteData()
{
    {
        CDeleteDataSide::Snapshot closed = m_side->Copy();
        closed.Open = false;
        closed.GridExists = false;
        m_side->Publish(closed);
    }
    CDeleteData* first = RunDialog();
    if (m_services.bridge != nullptr) {
        // A second dialog (the trade book's 32778) hands the view back to the run's one.
        if (first != nullptr && first != this && first->m_grid)
            m_services.bridge->AttachDeleteDataDialog(first->m_grid, first->m_side.get());
        else if (m_services.bridge->CurrentGrid() == m_grid.data())
            m_services.bridge->AttachDeleteDataDialog(nullptr, nullptr);
        // Taking the store's lock once waits out a store call still reading this side.
        if (m_services.store != nullptr)
            m_services.store->SetDeleteDataView(m_services.bridge);
    } else if (m_services.store != nullptr) {
        m_services.store->SetDeleteDataView(nullptr);
    }
    if (first == this)
        m_services.bridge->SetRunDeleteDialog(nullptr);
}

CDeleteData* CDeleteData::RunDialog() const
{
    return m_services.bridge != nullptr ? m_services.bridge->RunDeleteDialog() : nullptr;
}

IDeleteDataView& CDeleteData::ViewSide() { return *m_side; }

void CDeleteData::ArrangePanels(int availableWidth)
{
    if (m_panels == nullptr)
        return;
    // What the dialog needs with the three panels in one row: the panels, the spaces
    // between them and the dialog's own margins.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = std::max(0, m_panels->horizontalSpacing());
    const int sideBySide = m_dates->minimumSizeHint().width() + m_kindsBox->minimumSizeHint().width() +
                           m_filter->minimumSizeHint().width() + 2 * spacing + margins.left() + margins.right();
    const bool stacked = availableWidth > 0 && sideBySide > availableWidth;
    if (stacked == m_panelsStacked)
        return;
    m_panelsStacked = stacked;
    m_panels->removeWidget(m_filter);
    if (stacked) {
        m_panels->addWidget(m_filter, 1, 0, 1, 2);
        m_panels->setColumnStretch(2, 0);
        m_panels->setColumnStretch(1, 1);
    } else {
        m_panels->addWidget(m_filter, 0, 2);
        m_panels->setColumnStretch(1, 0);
        m_panels->setColumnStretch(2, 1);
    }
    layout()->activate();
}

void CDeleteData::showEvent(QShowEvent* event)
{
    if (!m_arranged) {
        m_arranged = true;
        // Placed for the screen it opens on; the window system's borders take their part.
        if (const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen()) {
            const int borders = frameGeometry().width() - geometry().width();
            ArrangePanels(screen->availableGeometry().width() - std::max(borders, 0));
            if (width() > screen->availableGeometry().width())
                resize(std::max(minimumSizeHint().width(), screen->availableGeometry().width()), height());
        }
    }
    VRK::UI::CKORVUDialog::showEvent(event);
}

void CDeleteData::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    m_panels = new QGridLayout;
    top->addLayout(m_panels);

    auto* dates = new QGroupBox(QStringLiteral("Date"), this);
    m_dates = dates;
    auto* dateGrid = new QGridLayout(dates);
    m_from = new QDateEdit(dates);
    m_to = new QDateEdit(dates);
    for (QDateEdit* picker : {m_from, m_to}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
        picker->installEventFilter(this);
        // Digits fill the date part by part; the dialog's Tab and Esc still reach it.
        VRK::UI::CDateBoxTyping::Attach(picker);
    }
    m_from->setObjectName(Id(3016));
    m_to->setObjectName(Id(3017));
    dateGrid->addWidget(new QLabel(QStringLiteral("From Date:"), dates), 0, 0);
    dateGrid->addWidget(m_from, 0, 1);
    dateGrid->addWidget(new QLabel(QStringLiteral("To Date:"), dates), 1, 0);
    dateGrid->addWidget(m_to, 1, 1);
    m_panels->addWidget(dates, 0, 0);
    connect(m_from, &QDateEdit::dateChanged, this, [this] { OnFromDateChanged(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { OnToDateChanged(); });

    auto* kinds = new QGroupBox(QStringLiteral("TradeData"), this);
    m_kindsBox = kinds;
    auto* kindGrid = new QGridLayout(kinds);
    for (int i = 0; i < kDataKindCount; ++i) {
        m_kinds[i] = new QRadioButton(QString::fromLatin1(kKindLabels[i]), kinds);
        m_kinds[i]->setObjectName(Id(kKindIds[i]));
        m_kinds[i]->installEventFilter(this);
        kindGrid->addWidget(m_kinds[i], i / 3, i % 3);
        const auto kind = static_cast<DataKind>(i);
        connect(m_kinds[i], &QRadioButton::clicked, this, [this, kind] {
            if (kind == DataKind::CarryForward)
                OnCarryForward();
            else
                OnDataKindButton(kind);
        });
    }
    m_rateGroup = new QGroupBox(kinds);
    m_rateGroup->setObjectName(Id(2051));
    auto* rateRow = new QHBoxLayout(m_rateGroup);
    for (int r : {1, 2, 0}) {  // Settelment Rate, Bhav Copy, Trade Rate
        m_rates[r] = new QRadioButton(QString::fromLatin1(kRateLabels[r]), m_rateGroup);
        m_rates[r]->setObjectName(Id(kRateIds[r]));
        m_rates[r]->installEventFilter(this);
        rateRow->addWidget(m_rates[r]);
        const auto rate = static_cast<DeleteDataRate>(r);
        connect(m_rates[r], &QRadioButton::clicked, this, [this, rate] { OnRateButton(rate); });
    }
    kindGrid->addWidget(m_rateGroup, 2, 0, 1, 3);
    m_panels->addWidget(kinds, 0, 1);

    auto* filter = new QGroupBox(QStringLiteral("Filter"), this);
    m_filter = filter;
    auto* filterGrid = new QGridLayout(filter);
    for (int i = 0; i < kFilterFieldCount; ++i) {
        auto* edit = new VRK::UI::CKORVMaskEdit(filter);
        edit->setObjectName(Id(kFieldIds[i]));
        edit->installEventFilter(this);
        edit->GetCompleter()->popup()->installEventFilter(this);
        const auto field = static_cast<FilterField>(i);
        if (field == FilterField::OptionType)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[CEPcep]*")), edit));
        else if (field == FilterField::Strike)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edit));
        else if (field == FilterField::Side)
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[BUYbuysellSELL]*")), edit));
        m_fields[i] = edit;
        filterGrid->addWidget(new QLabel(QString::fromLatin1(kFieldLabels[i]), filter), (i / 5) * 2, i % 5);
        filterGrid->addWidget(edit, (i / 5) * 2 + 1, i % 5);
        connect(edit, &QLineEdit::textEdited, this, [this, edit, field](const QString& text) {
            // Typed letters become capitals, but for the strategy name.
            if (field != FilterField::Strategy && text != text.toUpper()) {
                const int at = edit->cursorPosition();
                edit->setText(text.toUpper());
                edit->setCursorPosition(at);
            }
            QStringList list;
            FillSuggestions(field, edit->text(), list);
            auto* model = qobject_cast<QStringListModel*>(edit->GetCompleter()->model());
            if (model == nullptr)
                return;
            if (list.isEmpty()) {
                edit->GetCompleter()->popup()->hide();
                return;
            }
            model->setStringList(list);
            edit->GetCompleter()->complete();
        });
        connect(edit, &QLineEdit::textChanged, this, [this, field] { OnFilterTextChanged(field); });
    }
    m_panels->addWidget(filter, 0, 2);
    m_panels->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    auto button = [&](const char* text, int id) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(Id(id));
        b->setAutoDefault(false);
        b->installEventFilter(this);
        buttons->addWidget(b);
        return b;
    };
    buttons->addStretch(1);
    m_clear = button("Clear", 2058);
    m_view = button(kViewCaption, 1189);
    m_delete = button("Delete", 3014);
    m_save = button("Save", 1199);
    m_cancel = button("Cancel", 3015);
    m_upload = button("Upload", 2075);
    m_download = button("Download", 1103);
    m_upload->hide();
    m_download->hide();
    connect(m_clear, &QPushButton::clicked, this, [this] { ClearFilterTexts(); });
    connect(m_view, &QPushButton::clicked, this, [this] { OnView(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_save, &QPushButton::clicked, this, [this] { SaveVirtualTrades(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancelButton(); });
}

void CDeleteData::ApplyControlStates()
{
    const CDeleteDataRules::Controls& s = m_rules.State();
    for (int i = 0; i < kDataKindCount; ++i) {
        m_kinds[i]->setEnabled(s.KindEnabled[i]);
    }
    // A radio group keeps one button checked; none checked needs the group open a moment.
    const std::optional<DataKind> checked = m_rules.CheckedKind();
    for (QRadioButton* b : m_kinds)
        b->setAutoExclusive(false);
    for (int i = 0; i < kDataKindCount; ++i)
        m_kinds[i]->setChecked(checked && static_cast<int>(*checked) == i);
    for (QRadioButton* b : m_kinds)
        b->setAutoExclusive(true);
    const std::optional<DeleteDataRate> rate = m_rules.CheckedRate();
    for (QRadioButton* b : m_rates)
        b->setAutoExclusive(false);
    for (int r = 0; r < 3; ++r)
        m_rates[r]->setChecked(rate && static_cast<int>(*rate) == r);
    for (QRadioButton* b : m_rates)
        b->setAutoExclusive(true);
    m_rateGroup->setVisible(s.RateGroupShown);
    for (int i = 0; i < kFilterFieldCount; ++i)
        m_fields[i]->setEnabled(s.FieldEnabled[i]);
    m_view->setEnabled(s.View);
    m_delete->setEnabled(s.Delete);
    m_save->setEnabled(s.Save);
}

void CDeleteData::PublishSnapshot()
{
    CDeleteDataSide::Snapshot s;
    s.Open = m_rules.Open();
    s.GridExists = m_grid != nullptr;
    s.Checked = m_rules.CheckedKind();
    s.Kinds = m_rules.Kinds();
    s.Rate = m_rules.Rate();
    s.Filter = BuildDeleteFilter(ReadFilterTexts(), ToCivil(m_from->date()), ToCivil(m_to->date()));
    m_side->Publish(std::move(s));
}

FilterTexts CDeleteData::ReadFilterTexts() const
{
    FilterTexts texts;
    for (int i = 0; i < kFilterFieldCount; ++i)
        texts[i] = m_fields[i]->text().toStdString();
    return texts;
}

DeleteDataFilter CDeleteData::ReadFilterFromControls()
{
    const FilterTexts texts = ReadFilterTexts();
    const DeleteDataFilter filter = BuildDeleteFilter(texts, ToCivil(m_from->date()), ToCivil(m_to->date()));
    if (!texts[static_cast<int>(FilterField::Side)].empty() && m_grid)
        m_grid->RowsListed = false;
    PublishSnapshot();
    return filter;
}

QLineEdit* CDeleteData::Field(FilterField field) const { return m_fields[static_cast<int>(field)]; }

void CDeleteData::SetFieldText(FilterField field, const QString& text)
{
    m_suppress = true;
    Field(field)->setText(text);
    m_suppress = false;
}

void CDeleteData::EmptyList()
{
    if (!m_grid)
        return;
    m_grid->RemoveAllRows();
    m_grid->RowsListed = false;
    m_grid->EndChanges();
}

void CDeleteData::SetViewCaption(const QString& caption)
{
    m_view->setText(caption);
}

void CDeleteData::SelectExternalTradeNow()
{
    m_rules.SelectExternalTrade();
    ApplyControlStates();
    PublishSnapshot();
}

bool CDeleteData::UnsavedUpdate() const { return m_rules.UnsavedUpdate(); }
void CDeleteData::SetUnsavedUpdate(bool unsaved) { m_rules.SetUnsavedUpdate(unsaved); }

void CDeleteData::TakeFocus()
{
    if (!isVisible())
        return;
    raise();
    activateWindow();
    setFocus();
}

void CDeleteData::RemoveViewTrade(const TradeRecord& trade)
{
    if (!m_grid || !m_grid->IsListed(trade))
        return;
    TradeRecord gone = trade;
    gone.Deleted = 1;
    m_grid->FollowStoredTrade(gone, std::string());
    m_grid->EndChanges();
}

// ---------------------------------------------------------------- kinds, rates, dates, texts

void CDeleteData::OnDataKindButton(DataKind kind)
{
    const bool filterBar = m_grid && m_grid->FilterBarActive();
    const KindChoice choice = m_rules.ChooseKind(kind, filterBar);
    if (choice.Refused) {
        if (m_services.box != nullptr) {
            VRK::UI::MessageBoxRequest request;
            request.text = kRemoveFilterText;
            request.buttonKind = VRK::UI::MB_KIND_OK;
            request.iconKind = VRK::UI::MB_ICON_KIND_EXCLAMATION;
            m_services.box->Show(this, request);
        }
        if (m_grid)
            m_grid->ClearFilterBarActive();
        ApplyControlStates();
        if (choice.Back)
            m_kinds[static_cast<int>(*choice.Back)]->setFocus();
        PublishSnapshot();
        return;
    }
    if (choice.EmptyList)
        EmptyList();
    ApplyControlStates();
    PublishSnapshot();
}

void CDeleteData::OnCarryForward()
{
    if (!m_kinds[static_cast<int>(DataKind::CarryForward)]->isChecked())
        return;
    m_rules.ChooseCarryForward();
    EmptyList();
    ApplyControlStates();
    PublishSnapshot();
}

void CDeleteData::OnRateButton(DeleteDataRate rate)
{
    if (m_rules.ChooseRate(rate))
        ApplyRateToRows();
    ApplyControlStates();
    PublishSnapshot();
}

void CDeleteData::ApplyRateToRows()
{
    // The chosen rate's column is the one the user edits on every row.
    if (!m_grid)
        return;
    int column = -1;
    if (m_rules.KindFlag(DataKind::CarryForward)) {
        switch (m_rules.Rate()) {
        case DeleteDataRate::SettelmentRate: column = kTbSettelmentRate; break;
        case DeleteDataRate::BhavCopy: column = kTbBhavCopy; break;
        case DeleteDataRate::TradeRate: column = kTbTradeRate; break;
        }
    }
    m_grid->MarkRateColumnEditable(column);
}

void CDeleteData::OnFromDateChanged()
{
    if (m_suppress)
        return;
    const auto change = m_rules.FromChanged(ToCivil(m_from->date()), ToCivil(m_to->date()));
    if (change.Other) {
        m_suppress = true;
        m_to->setDate(ToQDate(*change.Other));
        m_suppress = false;
    }
    if (change.EmptyList)
        EmptyList();
    PublishSnapshot();
}

void CDeleteData::OnToDateChanged()
{
    if (m_suppress)
        return;
    const auto change = m_rules.ToChanged(ToCivil(m_from->date()), ToCivil(m_to->date()));
    if (change.Other) {
        m_suppress = true;
        m_from->setDate(ToQDate(*change.Other));
        m_suppress = false;
    }
    if (change.EmptyList)
        EmptyList();
    PublishSnapshot();
}

void CDeleteData::OnFilterTextChanged(FilterField field)
{
    if (m_rules.FilterChangeEmptiesList(field, Field(field)->text().toStdString()))
        EmptyList();
    PublishSnapshot();
}

// ---------------------------------------------------------------- View, Delete, Save

void CDeleteData::OnView() { RunView(true); }

void CDeleteData::RefreshView() { RunView(false); }

void CDeleteData::RunView(bool notifyEmpty)
{
    if (!m_grid || m_services.store == nullptr)
        return;
    CManualTradeProfile& store = *m_services.store;
    ReadFilterFromControls();
    m_rules.ReadDataKind();
    if (m_services.bridge != nullptr) {
        // Rows queued for the old listing land before it goes; the new one replaces them all.
        m_services.bridge->ApplyQueued();
        m_grid->RowsListed = false;
    } else {
        EmptyList();
    }
    PublishSnapshot();
    if (m_rules.KindFlag(DataKind::CarryForward)) {
        if (m_services.bridge != nullptr)
            m_services.bridge->BeginDialogListing();
        store.ShowTradesForDelete();
        if (m_services.bridge != nullptr)
            m_services.bridge->EndDialogListing();
        m_rules.ReadDataKind();
        const bool hasRows = m_grid->RowCount() > 0;
        if (m_rules.AfterCarryForwardListing(hasRows, m_grid->RowsListed)) {
            m_grid->RowsListed = false;
            ApplyRateToRows();
        } else if (m_services.box != nullptr) {
            VRK::UI::MessageBoxRequest request;
            request.caption = kCarryForwardCaption;
            request.text = kClearAllText;
            request.buttonKind = VRK::UI::MB_KIND_YESNO;
            request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
            if (m_services.box->Show(this, request) == VRK::UI::IDYES)
                SaveVirtualTrades();
        }
        ApplyControlStates();
        PublishSnapshot();
        return;
    }
    // The listing itself never waits: rows that arrive from other threads meanwhile follow
    // through the bridge's queue.
    if (m_services.bridge != nullptr)
        m_services.bridge->BeginDialogListing();
    store.ListTradesForDelete();
    if (m_services.bridge != nullptr)
        m_services.bridge->EndDialogListing();
    const bool rowsListed = m_grid->RowCount() > 0;
    if (notifyEmpty && m_grid->RowCount() == 0 && m_services.box != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.text = kNoDataText;
        request.buttonKind = VRK::UI::MB_KIND_OK;
        m_services.box->Show(this, request);
    }
    m_rules.AfterListing(rowsListed);
    m_grid->RowsListed = false;
    ApplyControlStates();
    PublishSnapshot();
}

void CDeleteData::OnDelete()
{
    if (m_rules.KindFlag(DataKind::CarryForward))
        return;
    const CivilDate from = ToCivil(m_from->date()), to = ToCivil(m_to->date());
    if (const std::string refusal = m_rules.CheckDelete(from, to); !refusal.empty()) {
        if (m_services.box != nullptr) {
            VRK::UI::MessageBoxRequest request;
            request.caption = kDeleteCaption;
            request.text = refusal;
            request.buttonKind = VRK::UI::MB_KIND_OK;
            request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
            m_services.box->Show(this, request);
        }
        return;
    }
    const DeleteLogEntry entry = m_rules.LogEntry(ReadFilterTexts(), from, to);
    if (m_services.host != nullptr)
        m_services.host->WriteDeleteLog(entry);
    else
        WriteDeleteLogToBinaryLog(entry);
    if (!m_grid || m_grid->RowCount() == 0)
        return;
    // The grid asks, then deletes the listed trades of the range that its filter row shows.
    m_grid->DeleteAllInRange(DateKey(from), DateKey(to));
}

void WriteDeleteLogToBinaryLog(const DeleteLogEntry& entry)
{
    auto yes = [](bool b) { return b ? "True" : "False"; };
    const std::u16string fromText = QString::fromStdString(entry.From).toStdU16String();
    const std::u16string toText = QString::fromStdString(entry.To).toStdU16String();
    VRK::Util::CVRKLogBin::Instance().WriteFormat(
        "CWCWCCCCCCCCCCCCCCCCCCCCCC", "FromDate: ", fromText.c_str(), ", ToDate: ", toText.c_str(), ", Exchange: ",
        entry.Exchange.c_str(), ", Strategy: ", entry.Strategy.c_str(), ", Symbol: ", entry.Symbol.c_str(),
        ", Expiry: ", entry.Expiry.c_str(), ", ClientID: ", entry.Client.c_str(), ", All Data: ", yes(entry.All),
        ", Internal Trade: ", yes(entry.Internal), ", Expired Data: ", yes(entry.Expired), ", External Data: ",
        yes(entry.External), ", CarryForward: ", yes(entry.CarryForward), ", VirtualTrade: ", yes(entry.Virtual));
}

TradeBookMode CDeleteData::DialogMode()
{
    TradeBookMode mode;
    mode.CarryForward = m_rules.KindFlag(DataKind::CarryForward);
    mode.DeleteDialogExists = true;
    mode.BhavCopyChosen = m_rules.Rate() == DeleteDataRate::BhavCopy;
    return mode;
}

void CDeleteData::ViewTradeRemoved(const TradeRecord& trade)
{
    // A trade this dialog deleted leaves the run's listing when that is another dialog.
    if (CDeleteData* run = RunDialog(); run != nullptr && run != this)
        run->RemoveViewTrade(trade);
}

void CDeleteData::ShowSaveFailure(const std::string& reason)
{
    const std::string text = std::string(kSaveFailedText) + reason;
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CDeleteData::SaveVirtualTrades", __LINE__);
    if (m_services.box != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.text = text;
        request.buttonKind = VRK::UI::MB_KIND_OK;
        request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
        m_services.box->Show(this, request);
    }
}

bool CDeleteData::SaveVirtualTrades()
{
    CManualTradeProfile* store = m_services.store;
    if (m_rules.KindFlag(DataKind::CarryForward) && store != nullptr) {
        // Rates edited in the grid price the carry-forward trades: the store finds each by
        // its contract and time.
        std::vector<TradeRecord> listed;
        if (m_grid) {
            listed.reserve(m_grid->RowCount());
            for (std::size_t i = 0; i < m_grid->RowCount(); ++i)
                listed.push_back(TradeOfRow(m_grid->RowAt(i)));
        }
        // Rows without a price at the chosen rate are named before any trade is deleted.
        if (!m_rules.ConfirmCarryForwardPrices(listed, this))
            return false;
        store->UpdateCarryForwardRates(listed);
        if (!store->BackupFile()) {
            ShowSaveFailure("the backup of the trade file could not be made");
            return false;
        }
        if (!store->CommitDeleteData()) {
            ShowSaveFailure("a trade could not be written; the backup holds the file as it was");
            return false;
        }
        m_rules.SetUnsavedUpdate(false);
        if (m_grid)
            m_grid->TradesChanged = true;
    }
    if (m_grid && m_grid->TradesChanged) {
        m_grid->TradesChanged = false;
        m_rules.SetUnsavedUpdate(false);
        if (store != nullptr)
            store->SaveDirtyTrades();
        if (m_services.host != nullptr)
            m_services.host->Notify(kSavedText, kSavedNoticeMs);
    }
    EmptyList();
    m_rules.AfterSave();
    ApplyControlStates();
    PublishSnapshot();
    return true;
}

// ---------------------------------------------------------------- closing

bool CDeleteData::CloseDialog()
{
    if (m_services.host != nullptr) {
        // The client rectangle, which is what setGeometry takes back at the next opening: the
        // frame's rectangle would grow the window by its borders and title at every start.
        const QRect r = geometry();
        m_services.host->StoreRect(r.x(), r.y(), r.width(), r.height());
    }
    if (m_rules.CloseAsks() && m_services.box != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.caption = kUpdatesCaption;
        request.text = kSaveUpdateText;
        request.buttonKind = VRK::UI::MB_KIND_YESNOCANCEL;
        request.iconKind = VRK::UI::MB_ICON_KIND_QUESTION;
        const int answer = m_services.box->Show(this, request);
        if (answer == VRK::UI::IDCANCEL)
            return false;
        // A save the user stopped at the price question keeps the dialog open, its listing whole.
        if (answer == VRK::UI::IDYES && !SaveVirtualTrades())
            return false;
    }
    m_rules.SetUnsavedUpdate(false);
    if (m_grid)
        m_grid->RowsListed = false;
    m_rules.FinishClose();
    ApplyControlStates();
    PublishSnapshot();
    return true;
}

void CDeleteData::ClearFilterTexts()
{
    for (int i = 0; i < kFilterFieldCount; ++i)
        SetFieldText(static_cast<FilterField>(i), QString());
    m_rules.DisableOptionFields();
    ApplyControlStates();
    PublishSnapshot();
}

void CDeleteData::OnClose()
{
    ClearFilterTexts();
    const bool closed = CloseDialog();
    m_rules.DisableOptionFields();
    ApplyControlStates();
    if (closed)
        hide();
}

void CDeleteData::OnCancelButton()
{
    ClearFilterTexts();
    CloseDialog();
    m_rules.DisableOptionFields();
    ApplyControlStates();
}

void CDeleteData::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnClose();
}

void CDeleteData::EnableControls()
{
    m_rules.EnableControls();
    ApplyControlStates();
    PublishSnapshot();
}

void CDeleteData::ReopenByCommand()
{
    EmptyList();
    EnableControls();
    if (m_services.bridge != nullptr && m_services.bridge->CurrentGrid() != m_grid.data())
        m_services.bridge->AttachDeleteDataDialog(m_grid, m_side.get());
    m_from->setFocus();
}

// ---------------------------------------------------------------- suggestions and contracts

void CDeleteData::FillSuggestions(FilterField field, const QString& text, QStringList& list)
{
    if (m_suppress)
        return;
    const std::string search = text.toUpper().toStdString();
    if (field == FilterField::Strike || field == FilterField::OptionType || field == FilterField::Side) {
        if (m_skipOnce) {
            m_skipOnce = false;  // Backspace or Delete asked for no list this time
            return;
        }
    }
    std::vector<std::string> found;
    switch (field) {
    case FilterField::Strategy:
        if (m_services.store != nullptr)
            AppendNameSuggestions(m_services.store->KnownStrategyNames(), search, found);
        break;
    case FilterField::Client:
        if (m_services.store != nullptr)
            AppendNameSuggestions(m_services.store->KnownClientIds(), search, found);
        break;
    case FilterField::Side:
        found = SideSuggestions(text.toStdString());
        break;
    default: {
        if (m_services.master == nullptr)
            break;
        std::array<std::string, kKeyFieldCount> key;
        for (int i = 0; i < kKeyFieldCount; ++i)
            key[i] = m_fields[i]->text().toStdString();
        found = m_services.master->List(SuggestionKind(field), key, search, kSuggestionLimit);
        if (found.size() > kSuggestionLimit)
            found.resize(kSuggestionLimit);
        break;
    }
    }
    for (const std::string& entry : found)
        list.push_back(QString::fromStdString(entry));
}

void CDeleteData::ResolveContract(int kind, const std::string& extra)
{
    if (m_services.master == nullptr)
        return;
    std::array<std::string, kKeyFieldCount> key;
    for (int i = 0; i < kKeyFieldCount; ++i)
        key[i] = m_fields[i]->text().toStdString();
    const std::optional<DeleteDataContract> found = m_services.master->Resolve(kind, key, extra);
    if (found && found->Identity != m_contract.Identity) {
        m_contract = *found;
        m_hasContract = true;
        UpdateOptionFields();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        m_suppress = true;
        edit->selectAll();
        m_suppress = false;
    }
}

void CDeleteData::UpdateOptionFields()
{
    m_suppress = true;
    const bool option = m_hasContract && m_contract.SecurityType.find("OPT") != std::string::npos;
    auto& enabled = m_rules.MutableState().FieldEnabled;
    enabled[static_cast<int>(FilterField::OptionType)] = option;
    enabled[static_cast<int>(FilterField::Strike)] = option;
    if (!option) {
        Field(FilterField::OptionType)->clear();
        Field(FilterField::Strike)->clear();
    }
    m_suppress = false;
    ApplyControlStates();
}

// ---------------------------------------------------------------- keys

bool CDeleteData::eventFilter(QObject* watched, QEvent* event)
{
    const bool popupFocus = (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
                            static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason;
    if (popupFocus) {
        // A suggestion list opening or closing: the user never left the field.
    } else if (event->type() == QEvent::FocusIn) {
        if (watched == Field(FilterField::Exchange))
            m_focusExchange = Field(FilterField::Exchange)->text();
        else if (watched == Field(FilterField::SecurityType))
            m_focusSecurityType = Field(FilterField::SecurityType)->text();
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == Field(FilterField::Exchange))
            OnExchangeKillFocus();
        else if (watched == Field(FilterField::SecurityType))
            OnSecurityTypeKillFocus();
        else if (watched == Field(FilterField::Strike))
            OnStrikeKillFocus();
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress && HandleKey(key))
            return true;
    }
    return VRK::UI::CKORVUDialog::eventFilter(watched, event);
}

void CDeleteData::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event))
        return;
    // Keys the dialog does not use reach the main window's shortcuts.
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab && event->key() != Qt::Key_Escape &&
        event->key() != Qt::Key_Up && event->key() != Qt::Key_Down && m_services.host != nullptr &&
        m_services.host->ForwardShortcut(event))
        return;
    if (event->key() == Qt::Key_Escape)
        return;  // handled by HandleKey; never the dialog's reject
    VRK::UI::CKORVUDialog::keyPressEvent(event);
}

void CDeleteData::OnExchangeKillFocus()
{
    if (m_suppress)
        return;
    const QString now = Field(FilterField::Exchange)->text();
    if (now != m_focusExchange) {
        for (int i = static_cast<int>(FilterField::SecurityType); i < kFilterFieldCount; ++i)
            SetFieldText(static_cast<FilterField>(i), QString());
    }
    if (!m_focusExchange.isEmpty()) {
        ResolveContract(18, std::string());
        SetFieldText(FilterField::Exchange,
                     m_hasContract ? QString::fromStdString(m_contract.Exchange) : QString());
    }
    m_focusExchange = Field(FilterField::Exchange)->text();
}

void CDeleteData::OnSecurityTypeKillFocus()
{
    if (m_suppress)
        return;
    if (Field(FilterField::SecurityType)->text() != m_focusSecurityType) {
        for (int i = static_cast<int>(FilterField::Symbol); i < kFilterFieldCount; ++i)
            SetFieldText(static_cast<FilterField>(i), QString());
    }
    m_focusSecurityType = Field(FilterField::SecurityType)->text();
}

void CDeleteData::OnStrikeKillFocus()
{
    if (m_suppress || Field(FilterField::Strike)->text().isEmpty())
        return;
    ResolveContract(18, std::string());
    SetFieldText(FilterField::Strike, m_hasContract ? QString::fromStdString(m_contract.StrikeText) : QString());
}

DeleteDataControl CDeleteData::ControlOf(QObject* widget) const
{
    using C = DeleteDataControl;
    if (widget == m_from)
        return C::FromDate;
    if (widget == m_to)
        return C::ToDate;
    for (int i = 0; i < kDataKindCount; ++i)
        if (widget == m_kinds[i])
            return static_cast<C>(static_cast<int>(C::KindAll) + i);
    if (widget == m_rates[1])
        return C::RateSettlement;
    if (widget == m_rates[2])
        return C::RateBhavCopy;
    if (widget == m_rates[0])
        return C::RateTrade;
    for (int i = 0; i < kFilterFieldCount; ++i)
        if (widget == m_fields[i])
            return static_cast<C>(static_cast<int>(C::Exchange) + i);
    if (widget == m_view)
        return C::View;
    if (widget == m_delete)
        return C::Delete;
    if (widget == m_save)
        return C::Save;
    if (widget == m_cancel)
        return C::Cancel;
    if (widget == m_clear)
        return C::Clear;
    return C::Other;
}

QWidget* CDeleteData::WidgetOf(DeleteDataControl control) const
{
    using C = DeleteDataControl;
    const int c = static_cast<int>(control);
    switch (control) {
    case C::FromDate: return m_from;
    case C::ToDate: return m_to;
    case C::RateSettlement: return m_rates[1];
    case C::RateBhavCopy: return m_rates[2];
    case C::RateTrade: return m_rates[0];
    case C::View: return m_view;
    case C::Delete: return m_delete;
    case C::Save: return m_save;
    case C::Cancel: return m_cancel;
    case C::Clear: return m_clear;
    case C::Other: return nullptr;
    default: break;
    }
    if (c >= static_cast<int>(C::KindAll) && c <= static_cast<int>(C::KindCarryForward))
        return m_kinds[c - static_cast<int>(C::KindAll)];
    if (c >= static_cast<int>(C::Exchange) && c <= static_cast<int>(C::Side))
        return m_fields[c - static_cast<int>(C::Exchange)];
    return nullptr;
}

bool CDeleteData::HandleKey(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    const DeleteDataControl at = ControlOf(focus);
    const int fieldIndex = static_cast<int>(at) - static_cast<int>(DeleteDataControl::Exchange);
    const bool inField = fieldIndex >= 0 && fieldIndex < kFilterFieldCount;
    const bool inKey = inField && fieldIndex < kKeyFieldCount;
    auto* edit = inField ? static_cast<VRK::UI::CKORVMaskEdit*>(m_fields[fieldIndex]) : nullptr;
    QAbstractItemView* popup = edit ? edit->GetCompleter()->popup() : nullptr;
    const bool listOpen = popup != nullptr && popup->isVisible();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0 || event->key() == Qt::Key_Backtab;
    auto suggestion = [&]() -> QString {
        if (!listOpen)
            return {};
        QModelIndex index = popup->currentIndex();
        if (!index.isValid())
            index = popup->model()->index(0, 0);
        return index.isValid() ? index.data().toString() : QString();
    };
    auto highlighted = [&] { return listOpen && popup->currentIndex().isValid(); };
    auto hasItems = [&] { return listOpen && popup->model()->rowCount() > 0; };
    auto accept = [&](const QString& text) {
        m_suppress = true;
        edit->setText(text);
        m_suppress = false;
        popup->hide();
    };
    const FilterField field = static_cast<FilterField>(std::max(0, fieldIndex));

    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (inField && (field == FilterField::Strike || field == FilterField::OptionType || field == FilterField::Side))
            m_skipOnce = true;
        return false;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (inKey && listOpen) {
            accept(suggestion());
            ResolveContract(18, std::string());
        } else if (field == FilterField::Strategy && inField && !shift && listOpen) {
            accept(suggestion());
        } else if (field == FilterField::Client && inField && !shift && hasItems() && !highlighted()) {
            accept(suggestion());
        } else if (field == FilterField::Side && inField && hasItems() && !highlighted()) {
            accept(suggestion());
        }
        const auto target = TabTarget(at, shift, [this](DeleteDataControl c) {
            QWidget* w = WidgetOf(c);
            return w != nullptr && w->isEnabled() && w->isVisibleTo(this);
        });
        if (!target)
            return false;
        if (QWidget* w = WidgetOf(*target)) {
            w->setFocus(shift ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            if (auto* line = qobject_cast<QLineEdit*>(w)) {
                line->selectAll();
                if (*target == DeleteDataControl::Exchange)
                    line->end(false), line->selectAll();
            }
        }
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift || !inField)
            return false;
        if (inKey) {
            if (listOpen) {
                accept(suggestion());
                ResolveContract(18, std::string());
            }
            return true;
        }
        if (hasItems() && !highlighted()) {
            accept(suggestion());
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (listOpen) {
            popup->hide();
            return true;
        }
        OnClose();
        return true;
    case Qt::Key_Space: {
        const int kind = static_cast<int>(at) - static_cast<int>(DeleteDataControl::KindAll);
        if (kind < 0 || kind >= kDataKindCount || listOpen)
            return false;
        m_kinds[kind]->setChecked(true);
        if (static_cast<DataKind>(kind) == DataKind::CarryForward) {
            OnCarryForward();
            return false;
        }
        OnDataKindButton(static_cast<DataKind>(kind));
        return true;
    }
    case Qt::Key_Up: {
        if (!inKey || listOpen)
            return false;
        auto text = [&](FilterField f) { return Field(f)->text(); };
        bool complete = !text(FilterField::Exchange).isEmpty() && !text(FilterField::SecurityType).isEmpty() &&
                        !text(FilterField::Symbol).isEmpty() && !text(FilterField::ExpiryDate).isEmpty();
        if (text(FilterField::SecurityType).contains(QStringLiteral("OPT")))
            complete = complete && !text(FilterField::OptionType).isEmpty() && !text(FilterField::Strike).isEmpty();
        if (!complete)
            return false;
        ResolveContract(21, std::to_string(fieldIndex));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace VRK::KORV
