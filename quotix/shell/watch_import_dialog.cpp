#include "quotix/shell/watch_import_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "quotix/model/watch_import_format.h"

namespace VRK::Quotix {

namespace {

QLineEdit* BrowseRow(QWidget* parent, QGridLayout* layout, int row, const QString& caption, const QString& filter)
{
    layout->addWidget(new QLabel(caption, parent), row, 0);
    auto* edit = new QLineEdit(parent);
    auto* browse = new QToolButton(parent);
    browse->setText(QStringLiteral("..."));
    QObject::connect(browse, &QToolButton::clicked, parent, [parent, edit, filter] {
        const QString chosen = QFileDialog::getOpenFileName(parent, QString(), edit->text(), filter);
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    layout->addWidget(edit, row, 1);
    layout->addWidget(browse, row, 2);
    return edit;
}

}  // namespace

CDlgWatchImport::CDlgWatchImport(CWatchImport& import, IWatchImportScreen& screen, QWidget* parent)
    : UI::CKORVUDialog(parent), m_importer(import), m_screen(screen)
{
    setWindowTitle(QStringLiteral("Import"));
    auto* layout = new QGridLayout(this);
    m_csv = BrowseRow(this, layout, 0, QStringLiteral("CSVFile:"), QStringLiteral("CSV files (*.csv);;All files (*)"));
    m_format = BrowseRow(this, layout, 1, QStringLiteral("ImportFormat:"), QStringLiteral("All files (*)"));
    m_format->setPlaceholderText(QStringLiteral("Data/Profile/Watch/Watch.Format"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_import = new QPushButton(QStringLiteral("Import"), this);
    m_set = new QPushButton(QStringLiteral("Set"), this);
    m_import->setDefault(true);
    buttons->addWidget(m_import);
    buttons->addWidget(m_set);
    layout->addLayout(buttons, 2, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(420);
    connect(m_import, &QPushButton::clicked, this, &CDlgWatchImport::OnImport);
    connect(m_set, &QPushButton::clicked, this, &CDlgWatchImport::OnSetFormat);
}

void CDlgWatchImport::showEvent(QShowEvent* event)
{
    m_csv->setText(QString::fromStdString(CsvPath));
    m_format->setText(QString::fromStdString(FormatPath));
    UI::CKORVUDialog::showEvent(event);
}

void CDlgWatchImport::TakeBoxes()
{
    CsvPath = m_csv->text().toStdString();
    FormatPath = m_format->text().toStdString();
}

void CDlgWatchImport::OnImport()
{
    TakeBoxes();
    std::u16string message;
    const ImportOutcome outcome = m_importer.ImportFile(CsvPath, WatchFormatPath(FormatPath), TargetGrid, message);
    if (!message.empty())
        m_screen.ShowBox(kImportCaption, message);
    // A file that cannot be read keeps the dialog open for another choice.
    if (outcome == ImportOutcome::Done || outcome == ImportOutcome::GridSorted)
        reject();
}

void CDlgWatchImport::OnSetFormat()
{
    TakeBoxes();
    m_screen.OpenFormatSet(WatchFormatPath(FormatPath));
}

}  // namespace VRK::Quotix
