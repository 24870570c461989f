#include "trades/bonus_split_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "ui/grid/grid_sort_proxy.h"
#include "ui/mask_edit.h"

namespace VRK::KORV {
namespace {

constexpr int kLabel = 0;  // controls without an id
constexpr int kRatioColon = 2076;
constexpr int kEntitlementLabel = 2101;
constexpr int kSharesColon = 2105;
constexpr int kIssueLabel = 2103;
constexpr int kCloseLabel = 2104;
constexpr int kNetPosExpiry = 2078;
constexpr int kGroupBox = 2064;

struct ColumnSpec {
    const char* key;
    const char16_t* header;
    int width;
    int align;  // 0 left, 2 centred
    int visible;
    int sort;
};
constexpr ColumnSpec kColumns[kBonusUtilityColumns] = {
    {"colRevert", u"Revert", 50, 2, 1, 0},
    {"colRecNo", u"RecNo", 50, 0, 0, 1},
    {"colExchange", u"Exchange", 70, 0, 1, 0},
    {"colSymbol", u"Symbol", 70, 0, 1, 0},
    {"colOperator", u"Operator", 70, 0, 1, 0},
    {"colDividend", u"Dividend", 70, 0, 1, 0},
    {"colBonus", u"Bonus", 70, 0, 1, 0},
    {"colSplit", u"Split", 70, 0, 1, 0},
    {"colActivityData", u"ActivityData", 80, 0, 1, 0},  // the whole date in the program's font
    {"colNewSymbol", u"NewSymbol", 70, 0, 1, 0},
    {"colClosePrice", u"ClosePrice ", 100, 0, 1, 0},
    {"colIssuePrice", u"IssuePrice ", 100, 0, 1, 0},
    {"colEntitlement", u"Entitlement ", 100, 0, 1, 0},
    {"colNumberOfExistingShares", u"NumberOfExistingShares ", 100, 0, 1, 0},
};
// "Save Column Profile" keeps the first ten; the rights figures keep their default layout.
constexpr int kSavedColumns = 10;

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

bool IsEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

}  // namespace

// ---- the list ---------------------------------------------------------------------------

CBonusUtilityGrid::CBonusUtilityGrid(CBonusSplitRules& rules, IBonusUtilityGridOwner* owner, QWidget* parent)
    : CKORVUGridCtrl(parent), m_rules(rules), m_owner(owner)
{
    SetGridName(kActionGridName);
    SetControlId(kControlActionList);
    horizontalHeader()->setVisible(true);
    verticalHeader()->setVisible(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    LoadMultipleSort(0);
    for (int column = 0; column < kBonusUtilityColumns; ++column) {
        const ColumnSpec& entry = kColumns[column];
        InsertProfileColumn(entry.key, column, entry.header, entry.width, entry.align, entry.visible, entry.sort, 0, -1,
                            0);
    }
    ApplyColumnOrder();
    connect(GetGridModel(), &QAbstractItemModel::dataChanged, this, &CBonusUtilityGrid::OnItemChanged);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { LoadCurrentRow(); });
}

void CBonusUtilityGrid::Refill()
{
    m_filling = true;
    RemoveAll();
    const auto& rows = m_rules.List().Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CorporateActionRecord& r = rows[i].Record;
        VRK::UI::CVRKPGridRow* row = AddRow();
        row->SetData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
        row->GetItem(kColRevert)->check = rows[i].Reverted ? 1 : 0;
        row->GetItem(kColRecNo)->SetNumber(r.RecNo, 0);
        row->GetItem(kColExchange)->SetText(QString::fromStdString(r.Exchange));
        row->GetItem(kColSymbol)->SetText(QString::fromStdString(r.Symbol));
        // The action by its name, as the operator list offers it: a bare number reads as a ratio.
        row->GetItem(kColOperator)->SetText(QString::fromUtf8(ActionOperatorName(r.Operator)));
        row->GetItem(kColDividend)->SetNumber(r.Dividend);
        row->GetItem(kColBonus)->SetNumber(r.FirstRatio, 0);
        row->GetItem(kColSplit)->SetNumber(r.SecondRatio, 0);
        row->GetItem(kColActivityData)->SetText(QString::fromStdString(r.DateText));
        row->GetItem(kColNewSymbol)->SetText(QString::fromStdString(r.NewSymbol));
        row->GetItem(kColClosePrice)->SetNumber(r.ClosePrice);
        row->GetItem(kColIssuePrice)->SetNumber(r.IssuePrice);
        row->GetItem(kColEntitlement)->SetNumber(r.Entitlement);
        row->GetItem(kColExistingShares)->SetNumber(r.ExistingShares);
        RowChanged(row);
    }
    m_filling = false;
}

int CBonusUtilityGrid::ListRowOf(const VRK::UI::CVRKPGridRow* row) const
{
    return row != nullptr ? static_cast<int>(reinterpret_cast<std::uintptr_t>(row->GetData())) - 1 : -1;
}

VRK::UI::CVRKPGridRow* CBonusUtilityGrid::GridRowOf(std::size_t listRow) const
{
    for (int position = 0; position < GetRowCount(); ++position)
        if (ListRowOf(GetRow(position)) == static_cast<int>(listRow))
            return GetRow(position);
    return nullptr;
}

void CBonusUtilityGrid::OnItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles)
{
    if (m_filling || !roles.contains(Qt::CheckStateRole) || topLeft.column() > kColRevert ||
        bottomRight.column() < kColRevert || topLeft.row() != bottomRight.row())
        return;
    VRK::UI::CVRKPGridRow* row = GetGridModel()->GetRow(topLeft.row());
    if (row == nullptr || row != GetCurSel() || row->GetItem(kColRevert)->check != 1)
        return;
    const int listRow = ListRowOf(row);
    if (listRow < 0)
        return;
    const int current = GetCurSelRowId();
    switch (m_rules.RevertRow(static_cast<std::size_t>(listRow))) {
    case CBonusSplitRules::RevertAnswer::CloseDialog:
        if (m_owner != nullptr)
            m_owner->CloseAfterRevert();
        return;
    case CBonusSplitRules::RevertAnswer::Declined:
    case CBonusSplitRules::RevertAnswer::Reverted:
        break;
    }
    // The box shows the list's state: checked when reverted, unchecked when declined.
    m_filling = true;
    row->GetItem(kColRevert)->check = m_rules.List().Rows()[static_cast<std::size_t>(listRow)].Reverted ? 1 : 0;
    RowChanged(row);
    m_filling = false;
    SetCurSel(current, kColRevert);
}

void CBonusUtilityGrid::DeleteSelectedActions()
{
    if (GetCurSel() == nullptr)
        return;
    std::vector<std::size_t> listRows;
    int currentPosition = currentIndex().row();
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        const int source = GetSortProxy()->mapToSource(index).row();
        const int listRow = ListRowOf(GetGridModel()->GetRow(source));
        if (listRow >= 0)
            listRows.push_back(static_cast<std::size_t>(listRow));
    }
    if (listRows.empty())
        listRows.push_back(static_cast<std::size_t>(ListRowOf(GetCurSel())));
    if (!m_rules.DeleteRows(listRows))
        return;
    Refill();
    if (GetRowCount() > 0) {
        currentPosition = std::min(currentPosition, GetRowCount() - 1);
        const QModelIndex source = GetSortProxy()->mapToSource(GetSortProxy()->index(currentPosition, kColExchange));
        if (VRK::UI::CVRKPGridRow* row = GetGridModel()->GetRow(source.row()))
            SetCurSel(row->GetId(), kColExchange);
    }
    setFocus();
}

void CBonusUtilityGrid::LoadCurrentRow()
{
    const int listRow = ListRowOf(GetCurSel());
    if (listRow < 0 || m_owner == nullptr)
        return;
    m_owner->LoadAction(m_rules.List().Rows()[static_cast<std::size_t>(listRow)].Record);
}

void CBonusUtilityGrid::OnSaveColumnProfile()
{
    for (int column = 0; column < kSavedColumns; ++column)
        SaveColumnSettings(kColumns[column].key, &column);
    SaveMultipleSort();
    SaveColumnProfile();
}

void CBonusUtilityGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        DeleteSelectedActions();
        event->accept();
        return;
    }
    CKORVUGridCtrl::keyPressEvent(event);
}

void CBonusUtilityGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    remove->setData(kActionDeleteCommand);
    connect(remove, &QAction::triggered, this, [this] { DeleteSelectedActions(); });
    menu.exec(event->globalPos());
}

// ---- the dialog -------------------------------------------------------------------------

DlgBonusSplit::DlgBonusSplit(BonusSplitServices services, QWidget* parent)
    : CKORVUDialog(parent), m_rules(std::move(services))
{
    setWindowTitle(QStringLiteral("Bonus/Split"));
    setProperty("controlId", kBonusSplitDialogId);
    Build();
}

DlgBonusSplit::~DlgBonusSplit() = default;

void DlgBonusSplit::Place(QWidget* widget, int x, int y, int width, int height) const
{
    widget->setGeometry(x * m_unitX / 4, y * m_unitY / 8, width * m_unitX / 4, height * m_unitY / 8);
}

template <class Widget>
Widget* DlgBonusSplit::Add(int id, Widget* widget, int x, int y, int width, int height)
{
    Place(widget, x, y, width, height);
    if (id != kLabel)
        m_controls[id] = widget;
    return widget;
}

void DlgBonusSplit::Build()
{
    const QFontMetrics metrics(font());
    // The average character width the way dialog units count it.
    m_unitX = std::max(4, (metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2);
    m_unitY = std::max(8, metrics.height());
    setFixedSize(235 * m_unitX / 4, 315 * m_unitY / 8);

    auto label = [this](int id, const char* text, int x, int y, int w, int h, bool right) {
        auto* l = Add(id, new QLabel(QString::fromLatin1(text), this), x, y, w, h);
        l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return l;
    };
    auto frame = [this](int id, int x, int y, int w, int h) {
        auto* f = Add(id, new QFrame(this), x, y, w, h);
        f->setFrameShape(QFrame::StyledPanel);
        f->lower();
        return f;
    };
    auto maskEdit = [this](int id, int x, int y, int w, int h) {
        return Add(id, new VRK::UI::CKORVMaskEdit(this), x, y, w, h);
    };

    frame(kLabel, 7, 3, 221, 168);
    label(kLabel, "Split Date :", 56, 13, 43, 12, true);
    m_date = Add(kControlDate, new QDateEdit(this), 105, 10, 76, 15);
    m_date->setCalendarPopup(true);
    m_date->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_date->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
    label(kLabel, "Exchange :", 54, 30, 45, 12, true);
    m_exchange = maskEdit(kControlExchange, 105, 28, 76, 15);
    label(kLabel, "Symbol :", 56, 48, 43, 12, true);
    m_symbol = maskEdit(kControlSymbol, 105, 46, 76, 15);
    label(kLabel, "NewSymbol :", 54, 68, 45, 12, true);
    m_newSymbol = Add(kControlNewSymbol, new QLineEdit(this), 105, 66, 76, 15);
    label(kLabel, "Operator :", 55, 86, 44, 12, true);
    m_operator = Add(kControlOperator, new QComboBox(this), 105, 84, 76, 15);
    m_operator->addItems({QStringLiteral("BONUS"), QStringLiteral("DIVIDEND"), QStringLiteral("SPLIT"),
                          QStringLiteral("RIGHTS")});
    m_ratioLabel = label(kControlRatioLabel, "Ratio :", 40, 102, 59, 13, true);
    m_dividend = maskEdit(kControlDividend, 106, 100, 76, 15);
    m_firstRatio = maskEdit(kControlFirstRatio, 105, 101, 31, 15);
    label(kRatioColon, ":", 140, 102, 5, 13, false);
    m_secondRatio = maskEdit(kControlSecondRatio, 145, 100, 36, 15);
    label(kEntitlementLabel, "Entitltment - No Of Shares :", 8, 121, 95, 10, true);
    m_entitlement = Add(kControlEntitlement, new QLineEdit(this), 105, 119, 32, 14);
    label(kSharesColon, " : ", 139, 121, 6, 10, false);
    m_existingShares = Add(kControlExistingShares, new QLineEdit(this), 145, 119, 36, 14);
    label(kIssueLabel, "Issue Price :", 55, 137, 46, 10, true);
    m_issuePrice = Add(kControlIssuePrice, new QLineEdit(this), 105, 136, 75, 14);
    label(kCloseLabel, "Close Price :", 55, 154, 46, 10, true);
    m_closePrice = Add(kControlClosePrice, new QLineEdit(this), 105, 153, 75, 14);
    m_optionDividend = Add(kControlOptionDividend, new QCheckBox(QStringLiteral("Option Dividend"), this), 109, 119,
                           80, 12);

    frame(kLabel, 7, 174, 221, 20);
    m_process = Add(kControlProcess, new QPushButton(QStringLiteral("&Process"), this), 16, 176, 50, 16);
    m_netPosExpiry =
        Add(kNetPosExpiry, new QCheckBox(QStringLiteral(" NetPos Expiry"), this), 71, 178, 63, 12);
    m_cancel = Add(kControlCancel, new QPushButton(QStringLiteral("&Cancel"), this), 139, 176, 50, 16);
    // Enter runs the focused button only; no button stands for the dialog's default.
    for (QPushButton* button : {m_process, m_cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto* group = Add(kGroupBox, new QGroupBox(QStringLiteral("Split/Bonus Utility"), this), 6, 198, 217, 110);
    auto* holder = Add(kControlActionList, new QFrame(this), 7, 207, 215, 100);
    group->lower();
    m_grid = new CBonusUtilityGrid(m_rules, this, holder);
    m_grid->setGeometry(holder->rect());
    m_controls[kControlActionList] = m_grid;

    for (QWidget* watched : std::initializer_list<QWidget*>{m_exchange, m_symbol, m_newSymbol, m_process, m_cancel})
        watched->installEventFilter(this);
    for (const auto& entry : {std::pair{m_exchange, int(kControlExchange)}, std::pair{m_symbol, int(kControlSymbol)}}) {
        auto* edit = entry.first;  // named copies: clang 14 cannot capture a structured binding
        const int id = entry.second;
        edit->FillAutoCompleteList = [this, id](const QString&, QStringList& list) { return FillSuggestions(id, list); };
        connect(edit->GetCompleter(), qOverload<const QString&>(&QCompleter::activated), this,
                [this, edit](const QString& text) {
                    edit->setText(text);
                    PickSuggestion(edit);
                });
    }

    connect(m_process, &QPushButton::clicked, this, &DlgBonusSplit::ProcessAction);
    connect(m_cancel, &QPushButton::clicked, this, &DlgBonusSplit::SaveAndClose);
    connect(m_operator, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OnOperatorChanged(); });
}

QWidget* DlgBonusSplit::Control(int id) const
{
    auto it = m_controls.find(id);
    return it != m_controls.end() ? it->second : nullptr;
}

void DlgBonusSplit::showEvent(QShowEvent* event)
{
    if (!m_started)
        OnInitDialog();
    CKORVUDialog::showEvent(event);
}

void DlgBonusSplit::OnInitDialog()
{
    m_started = true;
    m_loading = true;
    const CBonusSplitRules::StartState start = m_rules.Start();
    if (start.Date.Valid())
        m_date->setDate(QDate(start.Date.Year, start.Date.Month, start.Date.Day));
    else
        m_date->setDate(m_date->minimumDate());
    m_date->setEnabled(start.DateEnabled);
    m_grid->Refill();

    m_exchange->setMaxLength(static_cast<int>(kActionExchangeWidth));
    m_symbol->setMaxLength(static_cast<int>(kActionSymbolWidth));
    // The store keeps 32 characters of a new symbol; a longer one would not find its trades.
    m_newSymbol->setMaxLength(static_cast<int>(kActionSymbolWidth));
    if (m_exchange->text().isEmpty() && m_symbol->text().isEmpty()) {
        m_exchange->setText(QString::fromStdString(start.Exchange));
        m_symbol->setText(QString::fromStdString(start.Symbol));
    }
    // Suggestions follow letters and digits as they are typed.
    const QString names = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-&_");
    m_exchange->SetValidChars(names);
    m_symbol->SetValidChars(names);
    m_firstRatio->SetValidChars(QStringLiteral("0123456789"));
    m_secondRatio->SetValidChars(QStringLiteral("0123456789"));
    m_dividend->SetValidChars(QStringLiteral("0123456789."));
    m_dividend->show();

    if (m_operator->count() == kActionSymbolChange)
        m_operator->addItem(QStringLiteral("Symbol Change"));
    {
        const QSignalBlocker quiet(m_operator);
        m_operator->setCurrentIndex(kActionDividend);
    }
    OnOperatorChanged();
    m_netPosExpiry->setChecked(false);
    m_netPosExpiry->hide();
    m_optionDividend->setChecked(true);
    m_optionDividend->show();
    m_loading = false;
}

void DlgBonusSplit::OnOperatorChanged()
{
    const OperatorInputs inputs = OperatorInputsOf(m_operator->currentIndex());
    m_dividend->setVisible(inputs.Dividend);
    for (int id : {int(kControlFirstRatio), int(kControlSecondRatio), int(kControlRatioLabel), kRatioColon})
        Control(id)->setVisible(inputs.Ratios);
    if (inputs.RatioLabel)
        m_ratioLabel->setText(QString::fromStdString(*inputs.RatioLabel));
    m_optionDividend->setChecked(inputs.OptionDividend);
    m_optionDividend->setVisible(inputs.OptionDividend);
    for (int id : {kEntitlementLabel, int(kControlEntitlement), kSharesColon, int(kControlExistingShares), kIssueLabel,
                   int(kControlIssuePrice), kCloseLabel, int(kControlClosePrice)})
        Control(id)->setVisible(inputs.RightsFigures);
}

BonusSplitEntry DlgBonusSplit::Entry() const
{
    BonusSplitEntry e;
    const QDate date = m_date->date();
    if (date.isValid() && date != m_date->minimumDate())
        e.Date = {date.year(), date.month(), date.day()};
    e.Exchange = Text(m_exchange);
    e.Symbol = Text(m_symbol);
    e.NewSymbol = Text(m_newSymbol);
    e.OperatorIndex = m_operator->currentIndex();
    e.OperatorText = m_operator->currentText().toStdString();
    e.Dividend = Text(m_dividend);
    e.FirstRatio = Text(m_firstRatio);
    e.SecondRatio = Text(m_secondRatio);
    e.ClosePrice = Text(m_closePrice);
    e.IssuePrice = Text(m_issuePrice);
    e.Entitlement = Text(m_entitlement);
    e.ExistingShares = Text(m_existingShares);
    e.OptionDividend = m_optionDividend->isChecked();
    return e;
}

void DlgBonusSplit::LoadEntry(const BonusSplitEntry& e)
{
    m_loading = true;
    if (e.Date.Valid())
        m_date->setDate(QDate(e.Date.Year, e.Date.Month, e.Date.Day));
    m_exchange->setText(QString::fromStdString(e.Exchange));
    m_symbol->setText(QString::fromStdString(e.Symbol));
    {
        const QSignalBlocker quiet(m_operator);
        m_operator->setCurrentIndex(m_operator->findText(QString::fromStdString(e.OperatorText)));
    }
    OnOperatorChanged();
    m_newSymbol->setText(QString::fromStdString(e.NewSymbol));
    m_dividend->setText(QString::fromStdString(e.Dividend));
    m_firstRatio->setText(QString::fromStdString(e.FirstRatio));
    m_secondRatio->setText(QString::fromStdString(e.SecondRatio));
    m_closePrice->setText(QString::fromStdString(e.ClosePrice));
    m_issuePrice->setText(QString::fromStdString(e.IssuePrice));
    m_entitlement->setText(QString::fromStdString(e.Entitlement));
    m_existingShares->setText(QString::fromStdString(e.ExistingShares));
    m_loading = false;
}

void DlgBonusSplit::ProcessAction()
{
    const CBonusSplitRules::ProcessAnswer answer = m_rules.Process(Entry());
    if (answer.Listed)
        m_grid->Refill();
    if (QWidget* focus = answer.Focus != 0 ? Control(answer.Focus) : nullptr)
        focus->setFocus();
}

void DlgBonusSplit::SaveAndClose()
{
    m_rules.SaveOnClose();
    CKORVUDialog::accept();
}

void DlgBonusSplit::reject() { SaveAndClose(); }

bool DlgBonusSplit::SelectRecord(const MasterRecord& record)
{
    const auto [exchange, symbol] = m_rules.Preselect(record);
    m_loading = true;
    m_exchange->setText(QString::fromStdString(exchange));
    m_symbol->setText(QString::fromStdString(symbol));
    m_loading = false;
    return true;
}

bool DlgBonusSplit::FillSuggestions(int id, QStringList& list)
{
    if (m_loading)
        return false;
    VRK::UI::CKORVMaskEdit* edit = id == kControlExchange ? m_exchange : m_symbol;
    const QString upper = edit->text().toUpper();
    if (upper != edit->text()) {
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    }
    for (const std::string& text : m_rules.Suggest(id, upper.toStdString(), Text(m_exchange)))
        list.push_back(QString::fromStdString(text));
    return !list.isEmpty();
}

bool DlgBonusSplit::TakeSuggestion(VRK::UI::CKORVMaskEdit* edit)
{
    QAbstractItemView* popup = edit->GetCompleter()->popup();
    if (popup == nullptr || !popup->isVisible())
        return false;
    QModelIndex item = popup->currentIndex();
    if (!item.isValid())
        item = popup->model()->index(0, 0);
    if (item.isValid())
        edit->setText(item.data().toString());
    popup->hide();
    return true;
}

void DlgBonusSplit::PickSuggestion(QLineEdit* focused)
{
    if (const auto picked = m_rules.Pick(Text(m_exchange), Text(m_symbol))) {
        m_loading = true;
        m_exchange->setText(QString::fromStdString(picked->first));
        m_symbol->setText(QString::fromStdString(picked->second));
        m_loading = false;
    }
    focused->selectAll();
}

bool DlgBonusSplit::OnEditKey(QLineEdit* edit, int id, bool tab)
{
    if (id != kControlNewSymbol) {
        auto* suggesting = static_cast<VRK::UI::CKORVMaskEdit*>(edit);
        if (TakeSuggestion(suggesting)) {
            PickSuggestion(edit);
            return false;
        }
    }
    if (id == kControlSymbol && m_rules.RefuseSymbolOnTab(Text(m_exchange), Text(m_symbol), tab)) {
        edit->selectAll();
        edit->setFocus();
        return true;
    }
    if (id == kControlExchange && m_rules.RefuseExchangeOnTab(Text(m_exchange), tab)) {
        edit->selectAll();
        edit->setFocus();
        return true;
    }
    if (id == kControlNewSymbol && !edit->text().isEmpty()) {
        switch (m_rules.AskNewSymbol(Text(m_newSymbol))) {
        case CBonusSplitRules::NewSymbolStep::ToOperator:
            m_operator->setFocus();
            break;
        case CBonusSplitRules::NewSymbolStep::SelectNewSymbol:
            m_newSymbol->setFocus();
            m_newSymbol->selectAll();
            break;
        case CBonusSplitRules::NewSymbolStep::None:
            break;
        }
        return true;
    }
    return false;
}

bool DlgBonusSplit::eventFilter(QObject* watched, QEvent* event)
{
    const bool key = event->type() == QEvent::KeyPress;
    const bool click = event->type() == QEvent::MouseButtonPress &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (!key && !click)
        return CKORVUDialog::eventFilter(watched, event);
    const auto* keyEvent = key ? static_cast<QKeyEvent*>(event) : nullptr;
    if (keyEvent != nullptr && watched == m_newSymbol && keyEvent->key() == Qt::Key_Space) {
        m_rules.RefuseSpace();
        m_newSymbol->setFocus();
        return true;
    }
    if (keyEvent != nullptr && IsEnter(*keyEvent)) {
        if (watched == m_exchange || watched == m_symbol)
            TakeSuggestion(static_cast<VRK::UI::CKORVMaskEdit*>(watched));
        else if (watched == m_process)
            ProcessAction();
        else if (watched == m_cancel)
            SaveAndClose();
        return true;
    }
    const bool tab = keyEvent != nullptr && keyEvent->key() == Qt::Key_Tab;
    if (tab || click) {
        if (watched == m_symbol)
            return OnEditKey(m_symbol, kControlSymbol, tab);
        if (watched == m_exchange)
            return OnEditKey(m_exchange, kControlExchange, tab);
        if (watched == m_newSymbol)
            return OnEditKey(m_newSymbol, kControlNewSymbol, tab);
    }
    return CKORVUDialog::eventFilter(watched, event);
}

void DlgBonusSplit::keyPressEvent(QKeyEvent* event)
{
    // Enter never closes the dialog through a default button.
    if (IsEnter(*event)) {
        event->accept();
        return;
    }
    CKORVUDialog::keyPressEvent(event);
}

}  // namespace VRK::KORV
