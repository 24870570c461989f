#include "settings/shortcut_mapper_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "settings/key_assign.h"
#include "settings/plugin_command_grid.h"

namespace VRK::Settings {

namespace {

// The file system tells ".csv" from ".CSV"; the dialogs take either.
constexpr const char* kCsvFilter = "CSV (Comma delimited)(*.csv *.CSV *.[cC][sS][vV])";

QPushButton* MakeButton(const char* caption, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setAutoDefault(false);
    return button;
}

// The mapper's desktop when none is lent: the local date, the system's file dialogs and a
// modal Save As.
class CSystemMapperDesktop final : public IShortcutMapperDesktop {
public:
    std::string Today() override { return QDate::currentDate().toString("yyyyMMdd").toStdString(); }
    std::string ChooseExportFile(QWidget* parent, const std::string& proposed) override;
    std::string ChooseImportFile(QWidget* parent, const std::string& folder) override;
    void RunSaveAs(ShortCutSaveAsFile& dialog) override { dialog.exec(); }
};

std::string CSystemMapperDesktop::ChooseExportFile(QWidget* parent, const std::string& proposed)
{
    QFileDialog dialog(parent, QString(), QString::fromStdString(proposed), QString::fromUtf8(kCsvFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("CSV");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

std::string CSystemMapperDesktop::ChooseImportFile(QWidget* parent, const std::string& folder)
{
    QFileDialog dialog(parent, QString(), QString::fromStdString(folder), QString::fromUtf8(kCsvFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("CSV");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

// The model's boxes stand over the mapper, or over the Save As dialog while it is open.
class COwnedMessageBox final : public VRK::UI::IMessageBox {
public:
    COwnedMessageBox(VRK::UI::IMessageBox& box, QWidget* mapper) : m_box(box), m_mapper(mapper) {}
    int Show(void* owner, const VRK::UI::MessageBoxRequest& request) override
    {
        if (owner == nullptr) {
            QWidget* modal = QApplication::activeModalWidget();
            owner = modal != nullptr && (modal == m_mapper || modal->parentWidget() == m_mapper) ? modal : m_mapper;
        }
        return m_box.Show(owner, request);
    }

private:
    VRK::UI::IMessageBox& m_box;
    QWidget* m_mapper;
};

}  // namespace

// ---------------------------------------------------------------- the Save As dialog

ShortCutSaveAsFile::ShortCutSaveAsFile(QWidget* parent, IShortcutSaveAsTarget& target)
    : CKORVUDialog(parent), m_target(target)
{
    setWindowTitle("Create File");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel("Enter File Name :", this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("fileName");
    layout->addWidget(m_edit, 1);
    m_ok = MakeButton("OK", this);
    m_ok->setDefault(false);
    layout->addWidget(m_ok);
    connect(m_ok, &QPushButton::clicked, this, &ShortCutSaveAsFile::OnBnClickedOk);
    resize(340, sizeHint().height());
}

void ShortCutSaveAsFile::OnBnClickedOk()
{
    const std::string name = m_edit->text().toStdString();
    if (m_target.OnSaveAsName(name)) {
        accept();
        return;
    }
    if (name.empty()) {
        m_target.OnEmptySaveAsName();
        return;
    }
    // A refused name stays, ready to be typed over.
    m_edit->setFocus();
    m_edit->selectAll();
}

void ShortCutSaveAsFile::keyPressEvent(QKeyEvent* event)
{
    // Enter closes like Esc: only the button adds a scheme.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        reject();
        return;
    }
    CKORVUDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- the mapper

CPropDlgShortcutMapper::CPropDlgShortcutMapper(ShortcutMapperServices services, QWidget* parent)
    : CKORVUDialog(parent), m_services(std::move(services))
{
    setWindowTitle("Shortcut Mapper");
    // It keeps no state, so one serves every mapper.
    static CSystemMapperDesktop systemDesktop;
    m_desktop = m_services.desktop != nullptr ? m_services.desktop : &systemDesktop;
    m_box = std::make_unique<COwnedMessageBox>(*m_services.box, this);
    m_model = std::make_unique<ShortcutSchemeModel>(*m_services.tables, *m_services.store, *m_services.commands,
                                                    *m_services.accelerators, *m_box, m_services.model);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Scheme :", this));
    m_scheme = new QComboBox(this);
    m_scheme->setObjectName("scheme");
    m_scheme->setEditable(true);
    m_scheme->setInsertPolicy(QComboBox::NoInsert);
    m_scheme->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    top->addWidget(m_scheme, 1);
    m_saveAs = MakeButton("Save As", this);
    top->addWidget(m_saveAs);
    layout->addLayout(top);

    m_grid = new CPluginPropPageGrid(this, m_services.clock);
    m_grid->setObjectName("commandGrid");
    QSizePolicy gridPolicy = m_grid->sizePolicy();
    gridPolicy.setRetainSizeWhenHidden(true);
    m_grid->setSizePolicy(gridPolicy);
    layout->addWidget(m_grid, 1);

    auto* keys = new QGridLayout;
    keys->addWidget(new QLabel("Current Keys :", this), 0, 0);
    m_keys = new QListWidget(this);
    m_keys->setObjectName("currentKeys");
    m_keys->setMaximumHeight(90);
    keys->addWidget(m_keys, 1, 0, 2, 1);
    m_remove = MakeButton("Remove", this);
    m_reset = MakeButton("Reset", this);
    keys->addWidget(m_remove, 1, 1, Qt::AlignTop);
    keys->addWidget(m_reset, 2, 1, Qt::AlignTop);
    keys->addWidget(new QLabel("Press New Shortcut Key :", this), 3, 0);
    m_keyField = new CKeyAssign(this);
    m_keyField->setObjectName("newKey");
    keys->addWidget(m_keyField, 4, 0);
    m_assign = MakeButton("Assign", this);
    keys->addWidget(m_assign, 4, 1);
    auto* assigned = new QHBoxLayout;
    m_assignedToLabel = new QLabel("Assigned To:", this);
    m_assignedTo = new QLabel(kUnassigned, this);
    m_assignedTo->setObjectName("assignedTo");
    for (QLabel* label : {m_assignedToLabel, m_assignedTo}) {
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }
    assigned->addWidget(m_assignedToLabel);
    assigned->addWidget(m_assignedTo, 1);
    keys->addLayout(assigned, 5, 0);
    m_resetAll = MakeButton("Reset All", this);
    keys->addWidget(m_resetAll, 5, 1);
    keys->setColumnStretch(0, 1);
    layout->addLayout(keys);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("* System default key not working.", this), 1);
    m_export = MakeButton("Export", this);
    m_import = MakeButton("Import", this);
    m_ok = MakeButton("OK", this);
    m_ok->setDefault(true);
    m_cancel = MakeButton("Cancel", this);
    for (QPushButton* button : {m_export, m_import, m_ok, m_cancel})
        bottom->addWidget(button);
    layout->addLayout(bottom);
    m_cancel->hide();

    connect(m_scheme, &QComboBox::activated, this,
            [this](int index) { Forward([this, index] { m_model->OnSchemeSelChange(m_scheme->itemText(index).toStdString()); }); });
    connect(m_scheme, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!m_syncing)
            Forward([this, text] { m_model->OnSchemeEditChange(text.toStdString()); });
    });
    m_scheme->installEventFilter(this);
    m_scheme->lineEdit()->installEventFilter(this);
    connect(m_grid, &CPluginPropPageGrid::RowChosen, this,
            [this](int row) { Forward([this, row] { m_model->SelectRow(row); }); });
    connect(m_grid, &CPluginPropPageGrid::CancelRequested, this, &CPropDlgShortcutMapper::reject);
    connect(m_keys, &QListWidget::currentRowChanged, this, [this](int line) {
        if (!m_syncing)
            Forward([this, line] { m_model->OnCurrentKeysSelChange(line); });
    });
    connect(m_keyField, &CKeyAssign::KeyCaptured, this, [this](std::uint8_t flags, std::uint16_t key) {
        Forward([this, flags, key] { m_model->SetNewKey(flags, key); });
    });
    connect(m_keyField, &CKeyAssign::KeyCleared, this, [this] { Forward([this] { m_model->ClearNewKey(); }); });
    m_keyField->installEventFilter(this);
    connect(m_assign, &QPushButton::clicked, this, [this] { Forward([this] { m_model->OnClickedAssign(); }); });
    connect(m_remove, &QPushButton::clicked, this, [this] { Forward([this] { m_model->OnClickedRemove(); }); });
    connect(m_reset, &QPushButton::clicked, this, [this] { Forward([this] { m_model->OnClickedReset(); }); });
    connect(m_resetAll, &QPushButton::clicked, this, [this] { Forward([this] { m_model->OnClickedResetAll(); }); });
    connect(m_ok, &QPushButton::clicked, this, [this] { Forward([this] { m_model->OnClickedOk(); }); });
    connect(m_cancel, &QPushButton::clicked, this, &CPropDlgShortcutMapper::reject);
    connect(m_saveAs, &QPushButton::clicked, this, &CPropDlgShortcutMapper::OnClickedSaveAs);
    connect(m_export, &QPushButton::clicked, this, &CPropDlgShortcutMapper::OnClickedExport);
    connect(m_import, &QPushButton::clicked, this, &CPropDlgShortcutMapper::OnClickedImport);

    m_model->Open();
    m_grid->FillPluginCommands(m_model->Rows());
    Sync();
    resize(560, 600);
    m_grid->setFocus();
}

CPropDlgShortcutMapper::~CPropDlgShortcutMapper() = default;

QPushButton* CPropDlgShortcutMapper::Button(const QString& caption) const
{
    for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button->text() == caption)
            return button;
    return nullptr;
}

void CPropDlgShortcutMapper::Forward(const std::function<void()>& action)
{
    if (m_model->Closed())
        return;
    action();
    Sync();
    if (m_model->Closed())
        accept();
}

void CPropDlgShortcutMapper::Sync()
{
    m_syncing = true;
    const ShortcutSchemeModel& model = *m_model;
    {
        const QSignalBlocker block(m_scheme);
        QStringList items;
        for (const std::string& item : model.SchemeItems())
            items.push_back(QString::fromStdString(item));
        QStringList shown;
        for (int i = 0; i < m_scheme->count(); ++i)
            shown.push_back(m_scheme->itemText(i));
        if (items != shown) {
            m_scheme->clear();
            m_scheme->addItems(items);
        }
        const QString text = QString::fromStdString(model.SchemeText());
        if (m_scheme->currentText() != text) {
            const int index = m_scheme->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
                m_scheme->setCurrentIndex(index);
            else
                m_scheme->setEditText(text);
        }
    }
    m_grid->SetRowKeys(model.Rows());
    m_grid->setVisible(model.GridVisible());
    if (m_grid->SelectedRow() != model.SelectedRow())
        m_grid->SelectRow(model.SelectedRow());
    {
        const QSignalBlocker block(m_keys);
        QStringList lines;
        for (const ShortcutSchemeModel::KeyLine& line : model.KeyLines())
            lines.push_back(QString::fromStdString(line.Text));
        QStringList shown;
        for (int i = 0; i < m_keys->count(); ++i)
            shown.push_back(m_keys->item(i)->text());
        if (lines != shown) {
            m_keys->clear();
            m_keys->addItems(lines);
        }
        m_keys->setCurrentRow(model.SelectedLine());
    }
    if (model.NewKeyText().empty() && !m_keyField->text().isEmpty())
        m_keyField->ResetKey();
    m_keyField->setEnabled(model.KeyFieldEnabled());
    m_assign->setEnabled(model.AssignEnabled());
    m_remove->setEnabled(model.RemoveEnabled());
    m_assignedToLabel->setVisible(model.AssignedToVisible());
    m_assignedTo->setVisible(model.AssignedToVisible());
    m_assignedTo->setText(QString::fromStdString(model.AssignedTo()));
    m_ok->setEnabled(model.OkEnabled());
    m_syncing = false;
}

bool CPropDlgShortcutMapper::SchemeKey(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (key == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier))
        return false;
    if (m_grid->GetRowCount() <= 1)
        return true;
    // Leaving the selector applies its scheme; the first command's keys show after it.
    m_grid->setFocus(Qt::TabFocusReason);
    Forward([this] { m_model->SelectRow(1); });
    return true;
}

bool CPropDlgShortcutMapper::eventFilter(QObject* watched, QEvent* event)
{
    const bool selector = watched == m_scheme || watched == m_scheme->lineEdit();
    if (selector && event->type() == QEvent::KeyPress)
        return SchemeKey(static_cast<QKeyEvent*>(event));
    if (selector && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup or another window taking the focus is not leaving the selector.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !m_applying) {
            m_applying = true;
            Forward([this] { m_model->ApplyScheme(); });
            m_applying = false;
        }
        return false;
    }
    if (watched == m_keyField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!m_keyField->text().isEmpty())
                Forward([this] { m_model->OnClickedAssign(); });
            return true;
        }
    }
    return CKORVUDialog::eventFilter(watched, event);
}

void CPropDlgShortcutMapper::reject()
{
    if (!m_model->Closed())
        m_model->OnClickedCancel();
    CKORVUDialog::reject();
}

void CPropDlgShortcutMapper::OnClickedSaveAs()
{
    ShortCutSaveAsFile dialog(this, *this);
    m_desktop->RunSaveAs(dialog);
}

bool CPropDlgShortcutMapper::OnSaveAsName(const std::string& name)
{
    bool close = false;
    m_applying = true;
    Forward([this, &name, &close] { close = m_model->SaveAs(name); });
    m_applying = false;
    return close;
}

void CPropDlgShortcutMapper::OnEmptySaveAsName() { m_scheme->setFocus(); }

void CPropDlgShortcutMapper::OnClickedExport()
{
    const std::string proposed = ShortcutSchemeModel::ProposedExportPath(m_services.appFolder, m_desktop->Today());
    const std::string path = m_desktop->ChooseExportFile(this, proposed);
    if (!path.empty())
        Forward([this, &path] { m_model->OnClickedExport(path); });
    activateWindow();
}

void CPropDlgShortcutMapper::OnClickedImport()
{
    const std::string path = m_desktop->ChooseImportFile(this, m_services.appFolder);
    Forward([this, &path] { m_model->OnClickedImport(path); });
    activateWindow();
}

}  // namespace VRK::Settings
