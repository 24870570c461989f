/*
 * Shows a broker's details, segments and links, editable for an administrator and read-only for
 * other users. The rules object decides the rights, starts the requests and judges the OK button,
 * while the dialog only displays records and collects what was typed. Construction runs in a fixed
 * order: controls, rights, attaching to the proxy, then opening the rules, so that a reply finds
 * finished fields. Data comes in through the show and update methods and goes back out as one
 * record plus the two grid models.
 */
#include "settings/broker_info_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace VRK::Settings {

namespace {

void OpenInBrowser(const std::string& address)
{
    // Only ever an http or https address (OpenableLink), handed to the desktop, not a shell.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

}  // namespace

// ---- link button -------------------------------------------------------------------------------

CVRKPURLLinkButton::CVRKPURLLinkButton(std::function<void(const std::string&)> open, QWidget* parent)
    : QPushButton(parent), m_open(std::move(open))
{
    setFlat(true);
    setAutoDefault(false);
    ApplySheet();
    connect(this, &QPushButton::clicked, this, [this] {
        const std::string address = OpenableLink(m_target);
        if (!address.empty() && m_open)
            m_open(address);
    });
}

// An address that cannot be opened is still shown, but as plain text without underline or hand
// cursor. m_opens has to be set before ApplySheet, which reads it to decide on the colour.
void CVRKPURLLinkButton::SetLink(const std::string& address)
{
    m_target = address;
    setText(QString::fromStdString(address));
    m_opens = !OpenableLink(address).empty();
    QFont shown = font();
    shown.setUnderline(m_opens);
    setFont(shown);
    setCursor(m_opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    ApplySheet();
}

void CVRKPURLLinkButton::ApplySheet()
{
    // The look's link colour, which reads on the dark looks as on the light ones. A button
    // with a sheet keeps the palette the sheet gave it, so the colour is read from the
    // dialog's, written out, and renewed when the look changes.
    QString sheet = QStringLiteral("text-align: left; border: none; padding-left: 2px;");
    const QPalette& look = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
    if (m_opens)
        sheet += QStringLiteral(" color: %1;").arg(look.color(QPalette::Link).name());
    // Setting a sheet can itself raise a palette change, which leads back here through
    // changeEvent. Skipping an unchanged sheet ends that circle.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void CVRKPURLLinkButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    const QEvent::Type type = event->type();
    // A new parent counts as well, because the link colour is taken from the parent's palette.
    if (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange || type == QEvent::ParentChange)
        ApplySheet();
}

// ---- the dialog --------------------------------------------------------------------------------

namespace {

// The rules' questions are owned by the dialog.
BrokerInfoServices OwnedBy(BrokerInfoServices services, void* owner)
{
    services.owner = owner;
    return services;
}

}  // namespace

// m_rules is built from m_services, and members are initialised in the order of their declaration,
// so m_services has to be declared first in the class.
DlgBrokerInfo::DlgBrokerInfo(BrokerInfoDialogServices services, QWidget* parent)
    : CKORVUDialog(parent), m_services(std::move(services)), m_rules(OwnedBy(m_services.rules, this))
{
    // The link buttons take their own copy of this function when they are built, so the default
    // must be in place before BuildControls.
    if (!m_services.openLink)
        m_services.openLink = &OpenInBrowser;
    setWindowTitle(QStringLiteral("Broker Info"));
    BuildControls();
    ApplyUserRights();
    // Attached before asking, so no reply can arrive unseen.
    if (m_services.proxy != nullptr)
        m_services.proxy->Attach(this);
    m_rules.Open();
}

DlgBrokerInfo::~DlgBrokerInfo()
{
    // The proxy is used here once more, so it has to outlive the dialog. Detaching comes before
    // the members are destroyed, while the dialog can still take a call.
    if (m_services.proxy != nullptr)
        m_services.proxy->Detach(this);
}

// Creates every control at its place and records the edits by id. ApplyUserRights and
// ShowBrokerInfo use the result of Edit without a null test, so each id they name must be created
// here.
void DlgBrokerInfo::BuildControls()
{
    // Dialog units as the dialog's font measures them.
    const QFontMetrics metrics(font());
    // Averages the width of the 52 letters and rounds it: an advance of 390 gives 390 / 26 = 15,
    // then (15 + 1) / 2 = 8 for a true mean of 7.5. The lower bound of 1 keeps the controls from
    // collapsing to zero width.
    const int baseX = std::max(
        1,
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) /
            2);
    const int baseY = std::max(1, metrics.height());
    const auto place = [&](QWidget* widget, int x, int y, int width, int height) {
        // Multiplying before dividing keeps the precision. With baseX 7, x = 75 gives 525 / 4 =
        // 131, while 75 / 4 * 7 would give only 126.
        widget->setGeometry(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
    };
    const auto label = [&](const char* caption, int x, int y, int width, int height) {
        auto* made = new QLabel(QString::fromUtf8(caption), this);
        made->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label's box grows to the left so no caption is cut.
        place(made, x - 12, y - 2, width + 12, height + 4);
        return made;
    };
    const auto edit = [&](int id, int x, int y, int width, int height) {
        auto* made = new QLineEdit(this);
        made->setObjectName(QStringLiteral("edit%1").arg(id));
        made->setProperty("controlId", id);
        place(made, x, y, width, height);
        // A second edit with the same id would replace the first in the map and leave it out of
        // reach for Edit.
        m_edits[id] = made;
        return made;
    };
    setFixedSize(339 * baseX / 4, 382 * baseY / 8);

    label("Display Name", 27, 9, 44, 8);
    edit(kDisplayName, 75, 5, 151, 15);
    label("Firm Name", 35, 24, 36, 8);
    edit(kFirmName, 75, 22, 151, 15);
    label("Address Line1", 25, 42, 46, 8);
    edit(kAddressLine1, 75, 40, 258, 15);
    label("Address Line2", 25, 60, 46, 8);
    edit(kAddressLine2, 75, 58, 258, 15);
    label("Tel No", 49, 78, 22, 8);
    edit(kTelephone, 75, 75, 150, 15);
    label("Email", 51, 95, 19, 8);
    edit(kEmail, 75, 93, 150, 15);
    label("Website Link", 27, 112, 41, 8);
    edit(kWebsiteEdit, 75, 110, 200, 15);
    label("Bank Details Link", 14, 129, 56, 8);
    edit(kBankEdit, 75, 126, 200, 15);
    // The link button lies over the edit of the same field, and the bank pair is built the same
    // way. ApplyUserRights then shows one of the two.
    m_websiteButton = new CVRKPURLLinkButton(m_services.openLink, this);
    m_websiteButton->setProperty("controlId", int(kWebsiteButton));
    place(m_websiteButton, 75, 110, 200, 15);
    m_bankButton = new CVRKPURLLinkButton(m_services.openLink, this);
    m_bankButton->setProperty("controlId", int(kBankButton));
    place(m_bankButton, 75, 127, 200, 15);
    label(" CDSL DPID", 30, 145, 41, 9);
    edit(kCdslDpId, 75, 144, 150, 15);
    label("NSDL DPID", 32, 164, 39, 8);
    edit(kNsdlDpId, 75, 161, 150, 15);

    m_segments = new CSegmentGrid(m_rules, m_services.exchanges, this);
    m_segments->setProperty("controlId", 2014);
    place(m_segments, 14, 179, 319, 89);
    m_links = new CLinkGrid(m_rules, m_services.openLink, this);
    m_links->setProperty("controlId", 2015);
    place(m_links, 14, 274, 319, 85);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setProperty("controlId", 1);
    m_ok->setDefault(true);
    place(m_ok, 230, 363, 51, 14);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setProperty("controlId", 2);
    m_cancel->setAutoDefault(false);
    place(m_cancel, 283, 363, 50, 14);

    connect(m_ok, &QPushButton::clicked, this, &DlgBrokerInfo::OnBnClickedOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The tab cycle: the fields, both grids, button 1, Cancel, and round again.
    QWidget* order[] = {Edit(kDisplayName), Edit(kFirmName), Edit(kAddressLine1), Edit(kAddressLine2),
                        Edit(kTelephone),   Edit(kEmail),    Edit(kWebsiteEdit),  m_websiteButton,
                        Edit(kBankEdit),    m_bankButton,    Edit(kCdslDpId),     Edit(kNsdlDpId),
                        m_segments,         m_links,         m_ok,                m_cancel};
    // Each call links a neighbouring pair, so 16 widgets take 15 calls, and all of them must exist
    // by now. Tabbing passes over hidden and disabled widgets, so both members of an edit and link
    // pair can stay in the chain.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The grids announce by signal that the focus should leave them, and these handlers send it to
    // the same neighbours as the chain above. A change to the order has to be made in both places.
    connect(m_segments, &CBrokerInfoGrid::FocusNext, this, [this] { m_links->setFocus(Qt::TabFocusReason); });
    connect(m_segments, &CBrokerInfoGrid::FocusPrevious, this, [this] { FocusBeforeGrids(); });
    connect(m_links, &CBrokerInfoGrid::FocusNext, this, [this] { m_ok->setFocus(Qt::TabFocusReason); });
    connect(m_links, &CBrokerInfoGrid::FocusPrevious, this, [this] {
        m_segments->setFocus(Qt::BacktabFocusReason);
        // Going backwards enters the grid at its end, so stepping back continues from the last
        // cell.
        m_segments->SelectLastCell();
    });
    connect(m_segments, &CBrokerInfoGrid::CloseRequested, this, &QDialog::reject);
    connect(m_links, &CBrokerInfoGrid::CloseRequested, this, &QDialog::reject);
}

// For an administrator both depository edits are disabled, so the focus lands on the bank edit.
// For other users the NSDL edit is enabled and takes it at once.
void DlgBrokerInfo::FocusBeforeGrids()
{
    // The "NSDL DPID" edit, or the nearest field before it that takes the focus.
    for (const int id : {int(kNsdlDpId), int(kCdslDpId), int(kBankEdit)}) {
        QLineEdit* edit = Edit(id);
        if (edit->isEnabled() && edit->isVisible()) {
            edit->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
    // Reached when none of the three edits is both enabled and visible.
    m_bankButton->setFocus(Qt::BacktabFocusReason);
}

QLineEdit* DlgBrokerInfo::Edit(int id) const
{
    const auto found = m_edits.find(id);
    return found != m_edits.end() ? found->second : nullptr;
}

CVRKPURLLinkButton* DlgBrokerInfo::LinkButton(int id) const
{
    return id == kWebsiteButton ? m_websiteButton : (id == kBankButton ? m_bankButton : nullptr);
}

// Read-only edits still take the focus and let their text be selected and copied, which disabled
// ones do not. So other users can copy the depository ids, while for an administrator these are
// greyed out.
void DlgBrokerInfo::ApplyUserRights()
{
    const bool admin = m_rules.IsAdministrator();
    for (const int id : {int(kDisplayName), int(kFirmName), int(kTelephone), int(kAddressLine1), int(kAddressLine2),
                         int(kEmail), int(kWebsiteEdit), int(kBankEdit), int(kCdslDpId), int(kNsdlDpId)})
        Edit(id)->setReadOnly(!admin);
    // The depository ids are the depositories' to give: even the administrator only reads them.
    Edit(kCdslDpId)->setEnabled(!admin);
    Edit(kNsdlDpId)->setEnabled(!admin);
    // The rules choose the caption, and OnBnClickedOK hands it back to them, so the text on the
    // button is part of the logic and not just decoration.
    m_ok->setText(QString::fromUtf8(m_rules.ButtonCaption()));
    Edit(kWebsiteEdit)->setVisible(admin);
    Edit(kBankEdit)->setVisible(admin);
    m_websiteButton->setVisible(!admin);
    m_bankButton->setVisible(!admin);
    if (!admin) {
        m_websiteButton->setToolTip(QStringLiteral("Visit Website"));
        m_bankButton->setToolTip(QStringLiteral("Bank Detail Link"));
    }
}

// Fills the edit and the link button of both addresses whatever the user's rights, so the visible
// one is right and TypedRecord can always read the edits.
void DlgBrokerInfo::ShowBrokerInfo(const VRK::Net::BrokerInfoRecord& record)
{
    // The length is passed along, so a zero byte inside the value does not end the text early.
    const auto text = [](const std::string& value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); };
    Edit(kDisplayName)->setText(text(record.BrokerName));
    Edit(kFirmName)->setText(text(record.FirmName));
    Edit(kAddressLine1)->setText(text(FieldText(record.AddressLine1)));
    Edit(kAddressLine2)->setText(text(FieldText(record.AddressLine2)));
    Edit(kEmail)->setText(text(FieldText(record.Email)));
    Edit(kTelephone)->setText(text(FieldText(record.Telephone)));
    Edit(kCdslDpId)->setText(text(record.CdslDpID));
    Edit(kNsdlDpId)->setText(text(record.NsdlDpID));
    Edit(kWebsiteEdit)->setText(text(record.WebsiteLink));
    m_websiteButton->SetLink(record.WebsiteLink);
    Edit(kBankEdit)->setText(text(record.BankDetailsLink));
    m_bankButton->SetLink(record.BankDetailsLink);
    // setText leaves the cursor at the end, which would scroll a long address or link so that only
    // its tail shows.
    for (QLineEdit* edit : {Edit(kAddressLine1), Edit(kAddressLine2), Edit(kWebsiteEdit), Edit(kBankEdit)})
        edit->setCursorPosition(0);
}

void DlgBrokerInfo::UpdateSegmentGrid(const SegmentRow& row) { m_segments->UpdateSegmentRow(row); }

void DlgBrokerInfo::UpdateLinkGrid(const LinkRow& row) { m_links->AddLinkRow(row); }

void DlgBrokerInfo::RefreshGrids()
{
    m_segments->Refresh();
    m_links->Refresh();
}

// The ten arguments are all texts, so the compiler cannot notice two that are swapped. The order
// differs from the screen: email comes before telephone here. Hidden edits are read too.
VRK::Net::BrokerInfoRecord DlgBrokerInfo::TypedRecord() const
{
    const auto text = [this](int id) { return Edit(id)->text().toStdString(); };
    return MakeBrokerInfoRecord(text(kDisplayName), text(kFirmName), text(kAddressLine1), text(kAddressLine2),
                                text(kEmail), text(kTelephone), text(kCdslDpId), text(kNsdlDpId), text(kWebsiteEdit),
                                text(kBankEdit));
}

// The rules get the caption, the typed record and both grid models, and their answer decides
// whether the box closes. On false it stays open with everything typed still in place. Closing
// goes through reject, as with Cancel, so the dialog's result code does not tell the two buttons
// apart.
void DlgBrokerInfo::OnBnClickedOK()
{
    // An edit still open in a grid counts as typed.
    m_segments->EndEdit();
    m_links->EndEdit();
    if (m_rules.OnButton1(m_ok->text().toStdString(), TypedRecord(), m_segments->Model(), m_links->Model()))
        reject();
}

}  // namespace VRK::Settings
