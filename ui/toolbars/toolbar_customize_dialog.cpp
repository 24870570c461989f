/*
 * Lays out the two pages, turns each click into one call on m_rules, shows the text for the result
 * and refills the lists it affects. Nothing about the bars is cached: Refresh and RefreshButtons
 * ask the rules for the current bars, and list items carry only ids. Selections are therefore
 * carried over a refill by id, or by row for the buttons. While Refresh works, m_refreshing keeps
 * the signals of the lists from being taken for user input.
 */
#include "ui/toolbars/toolbar_customize_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace VRK::UI {
namespace {

// Bar and command items hold their id under this role. Items of the button list hold none; their
// row is the button's index.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

// Only a reference to the rules is kept, so they must outlive the dialog. The widgets belong to Qt
// parents and need no deletion here.
CToolbarCustomizeDialog::CToolbarCustomizeDialog(CToolbarCustomizeRules& rules, QWidget* parent)
    : QDialog(parent), m_rules(rules)
{
    setWindowTitle(QStringLiteral("Customize"));
    // Cancel gives nullopt and ends the action quietly, while OK on an empty field gives an empty
    // string, which goes on to the rules and is answered with EmptyName.
    m_askName = [this](const std::string& caption, const std::string& proposed) -> std::optional<std::string> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, QString::fromStdString(caption), QStringLiteral("Toolbar name:"),
                                  QLineEdit::Normal, QString::fromStdString(proposed), &ok);
        if (!ok)
            return std::nullopt;
        return text.toStdString();
    };

    m_pages = new QTabWidget(this);

    // "Toolbars": a check per bar, and the user bars' three buttons.
    auto* barsPage = new QWidget(m_pages);
    auto* barsLayout = new QHBoxLayout(barsPage);
    auto* barsLeft = new QVBoxLayout;
    barsLeft->addWidget(new QLabel(QStringLiteral("Toolbars:"), barsPage));
    m_barList = new QListWidget(barsPage);
    barsLeft->addWidget(m_barList);
    barsLayout->addLayout(barsLeft, 1);
    auto* barButtons = new QVBoxLayout;
    auto* newBar = new QPushButton(QStringLiteral("&New..."), barsPage);
    m_rename = new QPushButton(QStringLiteral("&Rename..."), barsPage);
    m_delete = new QPushButton(QStringLiteral("&Delete"), barsPage);
    barButtons->addSpacing(18);
    for (QPushButton* button : {newBar, m_rename, m_delete})
        barButtons->addWidget(button);
    barButtons->addStretch(1);
    barsLayout->addLayout(barButtons);
    m_pages->addTab(barsPage, QStringLiteral("Toolbars"));

    // "Commands": the menu table's commands, the bar they go to and its buttons.
    auto* commandsPage = new QWidget(m_pages);
    auto* commandsLayout = new QHBoxLayout(commandsPage);
    auto* commandsLeft = new QVBoxLayout;
    commandsLeft->addWidget(new QLabel(QStringLiteral("Commands:"), commandsPage));
    m_commandList = new QListWidget(commandsPage);
    // The commands are listed once, here; Refresh doesn't touch this list, since the rules'
    // command list stays the same after construction.
    for (const CustomizeCommand& command : m_rules.Commands()) {
        auto* item = new QListWidgetItem(QString::fromStdString(command.caption), m_commandList);
        item->setData(kIdRole, command.id);
    }
    commandsLeft->addWidget(m_commandList);
    commandsLayout->addLayout(commandsLeft, 1);
    auto* middle = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("&Add >>"), commandsPage);
    auto* remove = new QPushButton(QStringLiteral("<< &Remove"), commandsPage);
    middle->addStretch(1);
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch(1);
    commandsLayout->addLayout(middle);
    auto* commandsRight = new QVBoxLayout;
    commandsRight->addWidget(new QLabel(QStringLiteral("Toolbar:"), commandsPage));
    m_targetBar = new QComboBox(commandsPage);
    commandsRight->addWidget(m_targetBar);
    commandsRight->addWidget(new QLabel(QStringLiteral("Buttons:"), commandsPage));
    m_buttonList = new QListWidget(commandsPage);
    commandsRight->addWidget(m_buttonList);
    commandsLayout->addLayout(commandsRight, 1);
    m_pages->addTab(commandsPage, QStringLiteral("Commands"));

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    resize(520, 360);

    // A Close button has the reject role in Qt, so it raises rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(newBar, &QPushButton::clicked, this, [this] { OnNewBar(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { OnRenameBar(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDeleteBar(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAddCommand(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemoveButton(); });
    connect(m_commandList, &QListWidget::itemDoubleClicked, this, [this] { OnAddCommand(); });
    // Clearing and refilling the box in Refresh also raises this signal. The flag avoids listing
    // buttons for a half-filled box; Refresh does it once at its end.
    connect(m_targetBar, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_refreshing)
            RefreshButtons();
    });
    // Needs no m_refreshing check, as it only reads the selection. With no current row SelectedBar
    // gives 0, which is outside the user bar ids, so both buttons are disabled.
    connect(m_barList, &QListWidget::currentRowChanged, this, [this] {
        const bool user = IsUserToolbarId(SelectedBar());
        m_rename->setEnabled(user);
        m_delete->setEnabled(user);
    });
    // Qt raises itemChanged for changes made by code as well. Without the check, the setCheckState
    // calls in Refresh would come back as requests to show or hide bars.
    connect(m_barList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_refreshing)
            return;
        Show(m_rules.SetVisible(item->data(kIdRole).toInt(), item->checkState() == Qt::Checked));
    });
    // Has to come after all widgets are made, because it also uses the rename and delete buttons,
    // the target box and the button list.
    Refresh();
}

int CToolbarCustomizeDialog::SelectedBar() const
{
    const QListWidgetItem* item = m_barList->currentItem();
    return item != nullptr ? item->data(kIdRole).toInt() : 0;
}

// An empty box has an invalid QVariant as its current data, which toInt turns into 0, the same
// "none" value that SelectedBar uses.
int CToolbarCustomizeDialog::TargetBarId() const { return m_targetBar->currentData().toInt(); }

void CToolbarCustomizeDialog::Show(CustomizeResult result)
{
    m_message->setText(QString::fromLatin1(CustomizeResultText(result)));
}

void CToolbarCustomizeDialog::Refresh()
{
    m_refreshing = true;
    // Both ids must be read before the clear calls below, which drop the selections.
    const int selected = SelectedBar();
    const int target = TargetBarId();
    m_barList->clear();
    m_targetBar->clear();
    for (const CustomizeBar& bar : m_rules.Bars()) {
        const QString name = QString::fromStdString(bar.name);
        auto* item = new QListWidgetItem(name, m_barList);
        item->setData(kIdRole, bar.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(bar.visible ? Qt::Checked : Qt::Unchecked);
        // Matched by id and not by row, since a bar made or deleted in between can shift the rows.
        if (bar.id == selected)
            m_barList->setCurrentItem(item);
        m_targetBar->addItem(name, bar.id);
    }
    const int index = m_targetBar->findData(target);
    // findData gives -1 when the target bar is gone, for example just deleted, and the first bar
    // is then taken. With no bars at all the box stays without a current item.
    m_targetBar->setCurrentIndex(index >= 0 ? index : 0);
    if (m_barList->currentItem() == nullptr && m_barList->count() > 0)
        m_barList->setCurrentRow(0);
    const bool user = IsUserToolbarId(SelectedBar());
    m_rename->setEnabled(user);
    m_delete->setEnabled(user);
    m_refreshing = false;
    // The index handler was silenced during the refill, so the buttons are listed here for the
    // target finally chosen.
    RefreshButtons();
}

void CToolbarCustomizeDialog::RefreshButtons()
{
    const int row = m_buttonList->currentRow();
    m_buttonList->clear();
    for (const CustomizeBar& bar : m_rules.Bars()) {
        if (bar.id != TargetBarId())
            continue;
        // One row per entry of bar.buttons, separators included and in the same order;
        // OnRemoveButton passes the row on as the button index and depends on this.
        for (std::size_t i = 0; i < bar.buttons.size(); ++i)
            new QListWidgetItem(QString::fromStdString(m_rules.ButtonCaption(bar, i)), m_buttonList);
    }
    // Keeps the row, limited to the new length. Removing the last of five buttons (row 4) leaves
    // four, so min(4, 3) selects row 3; an emptied list gives -1, which means no selection.
    m_buttonList->setCurrentRow(std::min(row, m_buttonList->count() - 1));
}

void CToolbarCustomizeDialog::OnNewBar()
{
    const std::optional<std::string> name = m_askName("New Toolbar", m_rules.SuggestedName());
    if (!name)
        return;
    int id = 0;
    const CustomizeResult result = m_rules.NewBar(*name, id);
    Show(result);
    // The refill must come before the selection below, because the new bar has no item in either
    // list until then.
    Refresh();
    if (result == CustomizeResult::Done) {
        for (int i = 0; i < m_barList->count(); ++i) {
            if (m_barList->item(i)->data(kIdRole).toInt() == id)
                m_barList->setCurrentRow(i);
        }
        // Making the new bar the target raises the index signal, which lists its buttons through
        // RefreshButtons.
        m_targetBar->setCurrentIndex(m_targetBar->findData(id));
    }
}

void CToolbarCustomizeDialog::OnRenameBar()
{
    // The id is read before the question is put, so the rename goes to the bar whose name was
    // proposed.
    const int id = SelectedBar();
    const QListWidgetItem* item = m_barList->currentItem();
    const std::optional<std::string> name =
        m_askName("Rename Toolbar", item != nullptr ? item->text().toStdString() : std::string());
    if (!name)
        return;
    Show(m_rules.Rename(id, *name));
    Refresh();
}

void CToolbarCustomizeDialog::OnDeleteBar()
{
    // There is no confirmation step. Refresh then falls back to the first bar in the list, and in
    // the target box too if the deleted bar was the target.
    Show(m_rules.Delete(SelectedBar()));
    Refresh();
}

void CToolbarCustomizeDialog::OnAddCommand()
{
    const QListWidgetItem* item = m_commandList->currentItem();
    // With no command selected 0 is passed, which the rules refuse as NoSuchCommand. A double
    // click on a command ends up here as well.
    Show(m_rules.AddCommand(TargetBarId(), item != nullptr ? item->data(kIdRole).toInt() : 0));
    RefreshButtons();
    m_buttonList->setCurrentRow(m_buttonList->count() - 1);
}

void CToolbarCustomizeDialog::OnRemoveButton()
{
    // currentRow is -1 when nothing is selected, and the rules answer that with NoSuchButton.
    Show(m_rules.RemoveButton(TargetBarId(), m_buttonList->currentRow()));
    RefreshButtons();
}

}  // namespace VRK::UI
