#include "trades/format_set_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace VRK::KORV {
namespace {

constexpr int kButtonWidth = 75;
constexpr int kBoxWidth = 220;
constexpr int kFormatSetWidth = 600;
constexpr int kFormatSetHeight = 520;

QPushButton* Button(const char* text, int id, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::number(id));
    // Enter belongs to the boxes and the grid, never to whichever button is next.
    button->setAutoDefault(false);
    button->setMinimumWidth(kButtonWidth);
    return button;
}

QPushButton* BrowseButton(QWidget* parent)
{
    auto* browse = new QPushButton(QStringLiteral("..."), parent);
    browse->setAutoDefault(false);
    browse->setFixedWidth(28);
    return browse;
}

QString OpenFileName(QWidget* parent, const QString& start)
{
    return QFileDialog::getOpenFileName(parent, QString(), start, QString(), nullptr, QFileDialog::ReadOnly);
}

}  // namespace

CDlgFormatSet::CDlgFormatSet(FormatSetRules& rules, QWidget* parent) : CKORVUDialog(parent), m_rules(rules)
{
    setWindowTitle(QString::fromLatin1(kFormatSetDialogCaption));
    setProperty("dialogId", kFormatSetDialogId);
    m_rules.SetOwner(this);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_header = new QCheckBox(QStringLiteral("Header Row Available"), this);
    m_header->setObjectName(QString::number(kHeaderRowCheck));
    m_sample = new QLineEdit(this);
    m_sample->setObjectName(QString::number(kSampleFileEdit));
    auto* browse = BrowseButton(this);
    top->addWidget(m_header);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Sample File"), this));
    top->addWidget(m_sample, 1);
    top->addWidget(browse);
    layout->addLayout(top);

    m_grid = new CFormatSetGrid(m_rules.Context().RowNames, this);
    layout->addWidget(m_grid, 1);

    auto* bottom = new QHBoxLayout;
    m_autoImport = new QCheckBox(QStringLiteral("Auto Import"), this);
    m_autoImport->setObjectName(QString::number(kAutoImportCheck));
    auto* reset = Button("Reset", kResetButton, this);
    auto* save = Button("Save", kSaveButton, this);
    bottom->addWidget(m_autoImport);
    bottom->addStretch(1);
    bottom->addWidget(reset);
    bottom->addWidget(save);
    layout->addLayout(bottom);

    const LoadedFormatSet loaded = m_rules.Load();
    m_grid->ShowFormatSet(loaded);
    m_header->setChecked(loaded.Header.value_or(false));
    m_autoImport->setChecked(loaded.AutoImport.value_or(false));

    connect(m_header, &QCheckBox::clicked, this, &CDlgFormatSet::OnHeaderRow);
    connect(m_autoImport, &QCheckBox::clicked, this, &CDlgFormatSet::OnAutoImport);
    connect(reset, &QPushButton::clicked, this, &CDlgFormatSet::OnReset);
    connect(save, &QPushButton::clicked, this, &CDlgFormatSet::OnSave);
    connect(browse, &QPushButton::clicked, this, &CDlgFormatSet::OnBrowseSample);
    // Read once the user is done with the box: every typed prefix would bring a message.
    connect(m_sample, &QLineEdit::editingFinished, this, [this] {
        if (m_sample->isModified())
            OnSampleFileChange();
    });
    resize(kFormatSetWidth, kFormatSetHeight);
    m_grid->setFocus();
}

void CDlgFormatSet::OnReset()
{
    if (m_rules.OnReset())
        m_grid->ClearCells();
}

void CDlgFormatSet::OnSave()
{
    const FormatSetRules::SaveResult result =
        m_rules.Save(m_header->isChecked(), m_autoImport->isChecked(), m_grid->Cells());
    if (result.Saved) {
        reject();
        return;
    }
    if (result.Row >= 0)
        m_grid->SelectCell(result.Row, result.Column);
}

void CDlgFormatSet::OnHeaderRow() { m_rules.OnHeaderRow(m_header->isChecked()); }

void CDlgFormatSet::OnAutoImport() { m_rules.OnAutoImport(m_autoImport->isChecked()); }

void CDlgFormatSet::OnSampleFileChange()
{
    m_sample->setModified(false);
    const std::string path = m_sample->text().toStdString();
    if (path.empty()) {
        m_rules.Settings().SampleFilePath.clear();
        return;
    }
    const FormatSetRules::SampleResult result = m_rules.OnSampleFile(path, m_header->isChecked());
    if (result.Result == FormatSetRules::SampleResult::Outcome::NoHeader)
        m_sample->clear();
    else if (result.Result == FormatSetRules::SampleResult::Outcome::Read)
        m_grid->ShowSampleMatch(result.Match);
}

void CDlgFormatSet::OnBrowseSample()
{
    const QString path = OpenFileName(this, m_sample->text());
    if (path.isEmpty())
        return;
    m_sample->setText(path);
    OnSampleFileChange();
}

DlgImportManualTrade::DlgImportManualTrade(ManualTradeImportRules& rules, QWidget* parent)
    : CKORVUDialog(parent), m_rules(rules)
{
    setWindowTitle(QString::fromLatin1(kManualTradeImportCaption));
    setProperty("dialogId", kManualTradeImportDialogId);
    m_rules.SetOwner(this);
    auto* layout = new QGridLayout(this);
    auto label = [this](const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    m_fileNameFormat = new QLineEdit(this);
    m_fileNameFormat->setObjectName(QString::number(kFileNameFormatEdit));
    m_fileNameFormat->setMinimumWidth(kBoxWidth);
    m_logWrite = new QCheckBox(QStringLiteral(" Log write"), this);
    m_logWrite->setObjectName(QString::number(kLogWriteCheck));
    layout->addWidget(label("File Name Format :"), 0, 0);
    layout->addWidget(m_fileNameFormat, 0, 1);
    layout->addWidget(m_logWrite, 0, 2);

    auto* fileRow = new QHBoxLayout;
    m_csvFile = new QLineEdit(this);
    m_csvFile->setObjectName(QString::number(kCsvFileEdit));
    m_browse = BrowseButton(this);
    fileRow->addWidget(m_csvFile, 1);
    fileRow->addWidget(m_browse);
    m_import = Button("Import", kImportButton, this);
    layout->addWidget(label("CSV File :"), 1, 0);
    layout->addLayout(fileRow, 1, 1);
    layout->addWidget(m_import, 1, 2);

    m_format = new QComboBox(this);
    m_format->setObjectName(QString::number(kFormatSetCombo));
    m_format->setEditable(true);
    m_format->setInsertPolicy(QComboBox::NoInsert);
    m_set = Button("Set", kSetButton, this);
    layout->addWidget(label("Import Format :"), 2, 0);
    layout->addWidget(m_format, 2, 1);
    layout->addWidget(m_set, 2, 2);
    // The progress line of a running import; hidden otherwise.
    m_progressText = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progressText, 3, 0, 1, 3);
    layout->addWidget(m_progress, 4, 0, 1, 3);
    m_progressText->hide();
    m_progress->hide();
    layout->setColumnStretch(1, 1);

    const ManualTradeImportRules::Opening opening = m_rules.OnInitDialog();
    m_csvFile->setText(QString::fromStdString(opening.CsvFile));
    for (const std::string& name : opening.Names)
        m_format->addItem(QString::fromStdString(name));
    m_format->setCurrentIndex(opening.Selected);
    if (opening.Selected < 0)
        m_format->setEditText(QString());
    ShowChoice(opening.Choice);
    m_logWrite->setChecked(opening.LogWrite);

    connect(m_format, &QComboBox::activated, this, &DlgImportManualTrade::ChooseFormatSet);
    m_format->installEventFilter(this);
    if (m_format->lineEdit() != nullptr)
        m_format->lineEdit()->installEventFilter(this);
    connect(m_import, &QPushButton::clicked, this, &DlgImportManualTrade::OnImport);
    connect(m_set, &QPushButton::clicked, this, &DlgImportManualTrade::OnSetFormat);
    connect(m_logWrite, &QCheckBox::clicked, this, &DlgImportManualTrade::OnLogWrite);
    connect(m_browse, &QPushButton::clicked, this, &DlgImportManualTrade::OnBrowse);
    m_runFormatSet = [](FormatSetRules& formatRules, QWidget* owner) {
        CDlgFormatSet dialog(formatRules, owner);
        dialog.exec();
    };
}

DlgImportManualTrade::~DlgImportManualTrade() { m_rules.ForgetView(); }

bool DlgImportManualTrade::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && (watched == m_format || watched == m_format->lineEdit()))
        OnFormatKillFocus();
    return CKORVUDialog::eventFilter(watched, event);
}

void DlgImportManualTrade::ShowChoice(const FormatSetChoice& choice)
{
    if (choice.FileNameFormatBox)
        m_fileNameFormat->setText(QString::fromStdString(*choice.FileNameFormatBox));
    if (choice.CsvFileBox)
        m_csvFile->setText(QString::fromStdString(*choice.CsvFileBox));
}

void DlgImportManualTrade::ChooseFormatSet()
{
    if (m_format->currentIndex() < 0)
        return;
    ShowChoice(m_rules.ChooseFormatSet(m_format->currentText().toStdString()));
}

void DlgImportManualTrade::OnFormatKillFocus() { m_rules.OnFormatKillFocus(m_format->currentText().toStdString()); }

void DlgImportManualTrade::OnLogWrite() { m_rules.OnLogWrite(m_logWrite->isChecked()); }

void DlgImportManualTrade::OnBrowse()
{
    const QString path = OpenFileName(this, m_csvFile->text());
    if (!path.isEmpty())
        m_csvFile->setText(path);
}

void DlgImportManualTrade::OnSetFormat()
{
    const std::string name = m_format->currentText().toStdString();
    const std::string path = m_rules.OnSetFormat(name);
    if (path.empty())
        return;
    const ManualTradeImportServices& services = m_rules.Services();
    FormatSetDialogContext context;
    context.SetName = name;
    context.SetPath = path;
    context.FileNameFormat = m_fileNameFormat->text().toStdString();
    context.CsvFile = m_csvFile->text().toStdString();
    context.RowNames = FormatSetRowNames(services.Lots);
    context.Box = services.Box;
    context.Owner = this;
    context.Host = services.Host;
    FormatSetRules rules(m_rules.Settings(), std::move(context));
    if (m_runFormatSet)
        m_runFormatSet(rules, this);
}

void DlgImportManualTrade::OnImport()
{
    if (m_rules.Importing()) {
        m_rules.CancelImport();
        m_import->setEnabled(false);  // one Cancel is enough; the end brings the button back
        return;
    }
    // Shown before the start: an import without a worker of its own may end inside it.
    ShowRunning(true);
    if (!m_rules.OnImport(m_csvFile->text().toStdString(), m_logWrite->isChecked(), *this) ||
        !m_rules.Importing())
        ShowRunning(m_rules.Importing());
}

void DlgImportManualTrade::ButtonText(const std::string& text) { m_import->setText(QString::fromStdString(text)); }

void DlgImportManualTrade::reject()
{
    if (!m_rules.Importing()) {
        CKORVUDialog::reject();
        return;
    }
    m_rules.CancelImport();
    m_import->setEnabled(false);
    m_closeAtEnd = true;
}

void DlgImportManualTrade::ShowRunning(bool running)
{
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_fileNameFormat, m_csvFile, m_browse, m_format, m_set, m_logWrite})
        widget->setEnabled(!running);
    m_import->setEnabled(true);
    m_progressText->setVisible(running);
    m_progress->setVisible(running);
    if (!running)
        return;
    m_progressText->clear();
    m_progress->setRange(0, 0);
}

void DlgImportManualTrade::ShowProgress(const LocalTradeImportProgress& progress)
{
    m_progressText->setText(QString::fromStdString(ImportProgressText(progress)));
    const bool counted = progress.Total > 0 && (progress.At == LocalTradeImportProgress::Stage::Checking ||
                                                progress.At == LocalTradeImportProgress::Stage::Committing);
    if (!counted) {
        m_progress->setRange(0, 0);  // busy, no count to show
        return;
    }
    // The bar counts in thousandths: a file's line count may pass what an int holds.
    m_progress->setRange(0, 1000);
    m_progress->setValue(static_cast<int>(progress.Done * 1000 / progress.Total));
}

void DlgImportManualTrade::ImportFinished(ManualTradeImportRules::Outcome outcome)
{
    ShowRunning(false);
    if (outcome == ManualTradeImportRules::Outcome::Close)
        accept();
    else if (m_closeAtEnd)
        CKORVUDialog::reject();
    m_closeAtEnd = false;
}

}  // namespace VRK::KORV
