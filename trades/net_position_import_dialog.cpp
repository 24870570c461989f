/*
 * Lets the user pick a net-position file, start its import and look up the expected columns. The
 * dialog passes the typed path to NetPositionImportRules, which runs ImportNetPositions and turns
 * its result into a message and a choice between staying open and closing. The widgets hold no
 * import logic, so the rules can run without a window. The format list is filled from the same
 * table that names fields in the import's error texts.
 */
#include "trades/net_position_import_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/log/vrk_log.h"
#include "trades/local_trade_import.h"
#include "ui/grid/grid_model.h"
#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr int kNumberWidth = 40;
constexpr int kNameWidth = 100;
constexpr int kFormatWidth = 150;

}  // namespace

// Without a message box the text is dropped, but the caller's outcome stays the same.
void NetPositionImportRules::Tell(const std::string& text)
{
    if (m_box == nullptr)
        return;
    VRK::UI::MessageBoxRequest request;
    request.caption = kNetPositionImportCaption;
    request.text = text;
    request.buttonKind = VRK::UI::MB_KIND_OK;
    request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
    m_box->Show(nullptr, request);
}

// Stay keeps the dialog open with its path for another try; Close ends it. Full success shows no
// message from here, because the import has already announced it through the host's popup.
NetPositionImportRules::Outcome NetPositionImportRules::OnImport(const std::string& path)
{
    if (path.empty()) {
        Tell("Please Select File Path");
        return Outcome::Stay;
    }
    if (path.find("CSV") == std::string::npos && path.find("csv") == std::string::npos) {
        VRK::Util::CVRKLog::Log(("not a CSV file, nothing imported: " + path).c_str(), 0,
                                "VRK::KORV::NetPositionImportRules::OnImport", __LINE__);
        return Outcome::Close;
    }
    const NetPositionImportResult result = ImportNetPositions(path, m_settings, m_services);
    if (!result.Opened) {
        // The file box stays as typed, so the user can put the path right.
        Tell("File Not Found");
        return Outcome::Stay;
    }
    // Errors and NotSaved cannot both be set, since the import returns before booking when it has
    // errors. That is why this text can say that nothing was imported, while the one below leaves
    // the wording to the import.
    if (!result.Errors.empty()) {
        Tell(RowErrorList(result.Errors) + "\n\nNo position was imported.");
        return Outcome::Stay;
    }
    if (!result.NotSaved.empty()) {
        Tell(result.NotSaved);
        return Outcome::Stay;
    }
    return Outcome::Close;
}

// Rows are numbered from 1 for the user, while the parser counts fields from 0: row 6, BuyQty, is
// f[5]. The column titles are never seen, as the header is hidden.
CFromateGrid::CFromateGrid(QWidget* parent) : CKORVUGridCtrl(parent)
{
    InsertColumn(0, u"No", kNumberWidth, -1);
    InsertColumn(1, u"FieldName", kNameWidth, -1);
    InsertColumn(2, u"Formate", kFormatWidth, -1);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    EnableHeaderSort(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The bound must stay equal to the size of kNetPositionFormat.
    for (int i = 0; i < 23; ++i) {
        VRK::UI::CVRKPGridRow* row = AddRow();
        row->GetItem(0)->SetText(QString::number(i + 1));
        row->GetItem(1)->SetText(QString::fromLatin1(kNetPositionFormat[i].Name));
        row->GetItem(2)->SetText(QString::fromLatin1(kNetPositionFormat[i].Format));
        RowChanged(row);
    }
}

// The grid has the dialog as its parent, so Qt deletes it with the dialog. The starting width
// follows from the three column widths.
CDlgFormate::CDlgFormate(QWidget* parent) : CKORVUDialog(parent)
{
    setWindowTitle(QStringLiteral("Format"));
    setProperty("dialogId", kFormatDialogId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new CFromateGrid(this);
    m_grid->SetControlId(kFormatGridId);
    layout->addWidget(m_grid);
    resize(kNumberWidth + kNameWidth + kFormatWidth + 30, 480);
}

// Keeps only a reference to the rules, which must outlive the dialog.
CDlgNetpostionImport::CDlgNetpostionImport(NetPositionImportRules& rules, QWidget* parent)
    : CKORVUDialog(parent), m_rules(rules)
{
    setWindowTitle(QString::fromLatin1(kNetPositionImportCaption));
    setProperty("dialogId", kNetPositionImportDialogId);
    auto* layout = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    m_file = new QLineEdit(this);
    // The object names are the control ids from the header written as text, here
    // kNetPositionFileEdit, so a changed id has to be changed in both places.
    m_file->setObjectName(QStringLiteral("2089"));
    m_file->setPlaceholderText(QStringLiteral("Select File Path"));
    m_file->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setFixedWidth(28);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);

    auto* buttons = new QHBoxLayout;
    auto* formate = new QPushButton(QStringLiteral("Formate"), this);
    formate->setObjectName(QStringLiteral("1189"));
    // Made the default button, so Enter in the file box starts the import.
    auto* import = new QPushButton(QStringLiteral("Import"), this);
    import->setObjectName(QStringLiteral("2087"));
    import->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2088"));
    buttons->addWidget(formate);
    buttons->addStretch(1);
    buttons->addWidget(import);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &CDlgNetpostionImport::OnBrowse);
    connect(formate, &QPushButton::clicked, this, &CDlgNetpostionImport::OnFormate);
    connect(import, &QPushButton::clicked, this, &CDlgNetpostionImport::OnImport);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The dialog closes only on Close; otherwise the typed path stays for correction.
void CDlgNetpostionImport::OnImport()
{
    if (m_rules.OnImport(m_file->text().toStdString()) == NetPositionImportRules::Outcome::Close)
        accept();
}

void CDlgNetpostionImport::OnBrowse()
{
    // Opens at the path already typed. A cancelled choice returns an empty path, and the box then
    // keeps its text.
    const QString path = QFileDialog::getOpenFileName(this, QString(), m_file->text(), QString(), nullptr,
                                                      QFileDialog::ReadOnly);
    if (!path.isEmpty())
        m_file->setText(path);
}

void CDlgNetpostionImport::OnFormate()
{
    // Modal and on the stack: exec returns once the list is closed, and the dialog is destroyed
    // right after.
    CDlgFormate dialog(this);
    dialog.exec();
}

}  // namespace VRK::KORV
