// The broker information and user preference dialogs over their models: the rights each
// user gets, what reaches the dialog from a worker thread, the tab cycle, the scripted
// questions, and what each button sends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/tags.h"
#include "settings/broker_info_dialog.h"
#include "settings/tests/broker_info_wire.h"
#include "settings/user_preference_dialog.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Settings {
namespace {

using Testing::WireField;
using Testing::WireFields;
using VRK::UI::CScriptedMessageBox;

void Press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

std::uint16_t CodeOf(const std::vector<WireField>& fields)
{
    std::uint16_t code = 0;
    std::memcpy(&code, fields.front().second.data(), 2);
    return code;
}

// Saves a picture of the widget when KORVU_GRAB_DIR names a folder (for looking at it).
void Grab(QWidget& widget, const char* name)
{
    if (const char* folder = std::getenv("KORVU_GRAB_DIR"))
        widget.grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

VRK::Net::BrokerInfoRecord DemoRecord()
{
    return MakeBrokerInfoRecord("Demo Broking", "Demo Broking Pvt Ltd", "4th Floor, Trade Tower, Nariman Point",
                                "Mumbai 400021", "support@broker.example", "022-40001234", "12081600", "IN300126",
                                "https://broker.example", "javascript:alert(1)");
}

class BrokerDialog : public ::testing::Test {
protected:
    BrokerDialog() { VRK::UI::Test::App(); }
    ~BrokerDialog() override
    {
        dialog.reset();
        VRK::UI::Test::Pump();
    }

    void Open(const std::string& loginId)
    {
        BrokerInfoDialogServices services;
        services.rules.send = [this](VRK::Base::CTagValueMessage& message) {
            if (!up)
                return false;
            sent.push_back(WireFields(message));
            return true;
        };
        services.rules.loginId = loginId;
        services.rules.box = &box;
        services.exchanges = {"BSECM", "NSECM", "NSEFO"};
        services.proxy = &proxy;
        services.openLink = [this](const std::string& address) { opened.push_back(address); };
        dialog = std::make_unique<DlgBrokerInfo>(std::move(services));
    }

    std::vector<std::uint16_t> Codes() const
    {
        std::vector<std::uint16_t> codes;
        for (const auto& fields : sent)
            codes.push_back(CodeOf(fields));
        return codes;
    }

    void Serve()
    {
        proxy.ShowBrokerInfo(DemoRecord());
        VRK::Net::BrokerSegmentItem segment;
        std::strcpy(segment.Exchange, "NSECM");
        segment.MemberID = "NSE-0901";
        segment.Field55379 = "INZ000123456";
        proxy.UpdateSegmentGrid(segment);
        std::strcpy(segment.Exchange, "MCX");  // not the user's: dropped
        proxy.UpdateSegmentGrid(segment);
        proxy.UpdateLinkGrid({"Website", "https://broker.example", 0});
        proxy.UpdateLinkGrid({"Margin", "javascript:alert(1)", 0});
        proxy.RefreshGrids();
        VRK::UI::Test::Pump();
    }

    CBrokerInfoViewProxy proxy;
    CScriptedMessageBox box;
    std::vector<std::vector<WireField>> sent;
    std::vector<std::string> opened;
    bool up = true;
    std::unique_ptr<DlgBrokerInfo> dialog;
};

TEST_F(BrokerDialog, RightsAndCaptionsFollowTheWholeLoginId)
{
    const struct {
        const char* loginId;
        bool admin;
    } cases[] = {{"ADMIN", true}, {"admin", false}, {"ADMIN1", false}, {"TRADER1", false}};
    for (const auto& c : cases) {
        sent.clear();
        Open(c.loginId);
        SCOPED_TRACE(c.loginId);
        EXPECT_EQ(dialog->windowTitle(), "Broker Info");
        EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{398}));
        EXPECT_EQ(dialog->Button1()->text(), c.admin ? "Save" : "OK");
        EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kDisplayName)->isReadOnly(), !c.admin);
        EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kAddressLine2)->isReadOnly(), !c.admin);
        EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kCdslDpId)->isEnabled(), !c.admin);
        EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kNsdlDpId)->isEnabled(), !c.admin);
        EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kWebsiteEdit)->isVisibleTo(dialog.get()), c.admin);
        EXPECT_EQ(dialog->LinkButton(DlgBrokerInfo::kWebsiteButton)->isVisibleTo(dialog.get()), !c.admin);
        if (!c.admin) {
            EXPECT_EQ(dialog->LinkButton(DlgBrokerInfo::kWebsiteButton)->toolTip(), "Visit Website");
            EXPECT_EQ(dialog->LinkButton(DlgBrokerInfo::kBankButton)->toolTip(), "Bank Detail Link");
        }
        // The link grid: two columns for the administrator, one column of names for others.
        CLinkGrid* links = dialog->LinkGridCtrl();
        EXPECT_EQ(links->IsColumnVisible(CLinkGrid::kName), c.admin);
        EXPECT_EQ(links->GetColumnWidth(CLinkGrid::kSite), c.admin ? 239 : 478);
        EXPECT_EQ(links->GetColumnState(CLinkGrid::kName) != 0, !c.admin);  // others: sorted by name
        EXPECT_TRUE(links->IsColumnLocked(CLinkGrid::kSite));
        EXPECT_EQ(links->MakeContextMenu(dialog.get())->actions()[0]->menu()->actions()[0]->isEnabled(), c.admin);
        dialog.reset();
    }
}

TEST_F(BrokerDialog, ServerRowsFillTheFieldsAndGridsAndOnlyWebLinksOpen)
{
    Open("TRADER1");
    Serve();
    Grab(*dialog, "broker_info_trader");
    EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kDisplayName)->text(), "Demo Broking");
    EXPECT_EQ(dialog->LinkButton(DlgBrokerInfo::kWebsiteButton)->text(), "https://broker.example");
    CSegmentGrid* segments = dialog->SegmentGrid();
    ASSERT_EQ(segments->GetRowCount(), 3);
    EXPECT_EQ(segments->GetRow(1)->GetItem(CSegmentGrid::kMemberCode)->Text(), "NSE-0901");
    CLinkGrid* links = dialog->LinkGridCtrl();
    ASSERT_EQ(links->GetRowCount(), 2);
    EXPECT_EQ(links->GetRow(0)->GetItem(CLinkGrid::kSite)->Text(), "Website");
    dialog->LinkButton(DlgBrokerInfo::kWebsiteButton)->click();
    dialog->LinkButton(DlgBrokerInfo::kBankButton)->click();  // javascript: opens nothing
    EXPECT_EQ(opened, (std::vector<std::string>{"https://broker.example"}));
}

// Under a dark look the links take the look's link colour, on the button and in the grid,
// not the dark blue of a white page.
TEST_F(BrokerDialog, LinksTakeTheLooksLinkColour)
{
    Open("TRADER1");
    QPalette dark = dialog->palette();
    dark.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x30));
    dark.setColor(QPalette::Base, QColor(0x25, 0x25, 0x26));
    dark.setColor(QPalette::Text, QColor(0xF1, 0xF1, 0xF1));
    dark.setColor(QPalette::ButtonText, QColor(0xF1, 0xF1, 0xF1));
    const QColor link(0x6C, 0xB6, 0xFF);
    dark.setColor(QPalette::Link, link);
    dialog->setPalette(dark);
    Serve();
    dialog->show();
    VRK::UI::Test::Pump();
    Grab(*dialog, "broker_info_dark");

    CLinkGrid* links = dialog->LinkGridCtrl();
    ASSERT_EQ(links->GetRowCount(), 2);
    EXPECT_EQ(links->GetRow(0)->GetItem(CLinkGrid::kSite)->textColor, link);
    EXPECT_FALSE(links->GetRow(1)->GetItem(CLinkGrid::kSite)->textColor.isValid()) << "javascript: is no link";

    // The button's text is drawn in the link colour.
    const QImage shown = dialog->LinkButton(DlgBrokerInfo::kWebsiteButton)->grab().toImage();
    int linkPixels = 0, darkBluePixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            linkPixels += pixel == link ? 1 : 0;
            darkBluePixels += pixel == QColor(0, 0, 0xEE) ? 1 : 0;
        }
    EXPECT_GT(linkPixels, 0);
    EXPECT_EQ(darkBluePixels, 0);
}

TEST_F(BrokerDialog, RowsFromAWorkerReachAnOpenDialogAndAreDroppedOnceItClosed)
{
    Open("ADMIN");
    EXPECT_TRUE(proxy.IsOpen());
    std::thread worker([this] {
        for (int i = 0; i < 20; ++i)
            proxy.UpdateLinkGrid({"Link" + std::to_string(i), "https://l.example/" + std::to_string(i), 0});
        proxy.ShowBrokerInfo(DemoRecord());
    });
    worker.join();
    VRK::UI::Test::Pump();
    EXPECT_EQ(dialog->LinkGridCtrl()->GetRowCount(), 20);
    EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kWebsiteEdit)->text(), "https://broker.example");

    std::thread late([this] { proxy.UpdateLinkGrid({"Late", "https://late.example", 0}); });
    dialog.reset();
    late.join();
    EXPECT_FALSE(proxy.IsOpen());
    VRK::UI::Test::Pump();  // the late row finds no dialog
}

TEST_F(BrokerDialog, TabRunsThroughTheFieldsBothGridsAndTheButtons)
{
    Open("TRADER1");
    Serve();
    dialog->show();
    dialog->activateWindow();
    VRK::UI::Test::Pump();
    QLineEdit* nsdl = dialog->Edit(DlgBrokerInfo::kNsdlDpId);
    nsdl->setFocus(Qt::OtherFocusReason);
    Press(nsdl, Qt::Key_Tab);
    CSegmentGrid* segments = dialog->SegmentGrid();
    ASSERT_EQ(dialog->focusWidget(), segments);
    EXPECT_EQ(segments->CurrentCell().second, CSegmentGrid::kSegment);
    Press(segments, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->focusWidget(), nsdl);
    // Nine cells of the segment grid, then the link grid's one column of two rows, then button 1.
    segments->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 8; ++i)
        Press(segments, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), segments);
    Press(segments, Qt::Key_Tab);
    CLinkGrid* links = dialog->LinkGridCtrl();
    ASSERT_EQ(dialog->focusWidget(), links);
    Press(links, Qt::Key_Tab, Qt::ShiftModifier);  // from its first cell: the segment grid's last
    EXPECT_EQ(dialog->focusWidget(), segments);
    EXPECT_EQ(segments->CurrentCell().second, CSegmentGrid::kRegistrationNo);
    Press(segments, Qt::Key_Tab);
    Press(links, Qt::Key_Tab);
    Press(links, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), dialog->Button1());
}

TEST_F(BrokerDialog, TabAfterEditingARegistrationNumberMovesToTheNextRowOnce)
{
    Open("ADMIN");
    Serve();
    dialog->show();
    CSegmentGrid* segments = dialog->SegmentGrid();
    const int first = segments->GetRow(0)->GetId();
    segments->OnBeginInplaceEdit(first, CSegmentGrid::kRegistrationNo);
    ASSERT_TRUE(segments->IsEditing());
    segments->Editor()->setText("INB000111");
    Press(segments->Editor(), Qt::Key_Tab);
    EXPECT_FALSE(segments->IsEditing());
    EXPECT_EQ(segments->CurrentCell(), std::make_pair(segments->GetRow(1)->GetId(), int(CSegmentGrid::kSegment)));
    EXPECT_EQ(segments->Model().RecordOfRow(first)->RegistrationNo, "INB000111");
}

TEST_F(BrokerDialog, NameChecksAndTheDeleteQuestionAreAskedOfTheBox)
{
    Open("ADMIN");
    Serve();
    dialog->show();
    CSegmentGrid* segments = dialog->SegmentGrid();
    EXPECT_FALSE(segments->CheckSegmentName("nsecm", segments->GetRow(0)->GetId()));
    EXPECT_TRUE(segments->TabSuppressed());

    CLinkGrid* links = dialog->LinkGridCtrl();
    const int margin = links->GetRow(1)->GetId();
    links->OnBeginInplaceEdit(margin, CLinkGrid::kName);
    links->Editor()->setText("WEBSITE");
    Press(links->Editor(), Qt::Key_Return);
    EXPECT_TRUE(links->IsEditing());  // the refused name stays for the user to mend
    EXPECT_EQ(links->Editor()->text(), "WEBSITE");
    links->CancelEdit();

    links->SelectCell(margin, CLinkGrid::kSite);
    box.Script(VRK::UI::IDCANCEL);
    Press(links, Qt::Key_Delete);
    EXPECT_EQ(links->GetRowCount(), 2);
    box.Script(VRK::UI::IDOK);
    Press(links, Qt::Key_Delete);
    EXPECT_EQ(links->GetRowCount(), 1);

    ASSERT_EQ(box.Shown().size(), 4u);
    EXPECT_EQ(box.Shown()[0].text, "Segment already exist");
    EXPECT_EQ(box.Shown()[0].caption, "BrokerInfo");
    EXPECT_EQ(box.Shown()[1].text, "Name already exist");
    EXPECT_EQ(box.Shown()[2].text, "Are you sure want to delete Parameter");
    EXPECT_EQ(box.Shown()[2].caption, "Broker Info");
    EXPECT_EQ(box.Shown()[2].extraStyle, VRK::UI::MB_DEFBUTTON2);
}

TEST_F(BrokerDialog, SaveSendsTheEditsInOrderAndStaysWhenNothingCouldBeSent)
{
    Open("ADMIN");
    Serve();
    dialog->show();
    dialog->Edit(DlgBrokerInfo::kFirmName)->setText("Demo Broking Ltd");
    CLinkGrid* links = dialog->LinkGridCtrl();
    const int margin = links->GetRow(1)->GetId();
    links->OnBeginInplaceEdit(margin, CLinkGrid::kName);
    links->Editor()->setText("Margins");
    Press(links->Editor(), Qt::Key_Return);
    links->OnInsertRow();
    links->OnBeginInplaceEdit(links->GetRow(2)->GetId(), CLinkGrid::kName);
    links->Editor()->setText("Bank");
    Press(links->Editor(), Qt::Key_Tab);
    EXPECT_EQ(links->CurrentCell().second, CLinkGrid::kSite);
    links->OnBeginInplaceEdit(links->GetRow(2)->GetId(), CLinkGrid::kSite);
    links->Editor()->setText("https://bank.example");
    Press(links->Editor(), Qt::Key_Return);
    Grab(*dialog, "broker_info_admin");

    up = false;
    sent.clear();
    dialog->Button1()->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0].caption, "Broker Info");

    up = true;
    dialog->Button1()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{399, 407, 407, 407, 408, 408, 408, 408, 400}));
    EXPECT_EQ(sent[0][2], (WireField{Tag::FirmName, Testing::Nul("Demo Broking Ltd")}));
    // Links by name: the new bank link, the renamed one under its old name deleted and its
    // new name with the site it had, and the website.
    const auto link = [this](int i) { return std::make_pair(sent[std::size_t(i)][1].second, sent[std::size_t(i)][2].second); };
    EXPECT_EQ(link(4), std::make_pair(std::string(1, '\0'), Testing::Nul("Bank")));
    EXPECT_EQ(sent[4][3].second, Testing::Nul("https://bank.example"));
    EXPECT_EQ(link(5), std::make_pair(std::string(1, '\1'), Testing::Nul("Margin")));
    EXPECT_EQ(link(6), std::make_pair(std::string(1, '\0'), Testing::Nul("Margins")));
    EXPECT_EQ(sent[6][3].second, Testing::Nul("javascript:alert(1)"));
}

TEST_F(BrokerDialog, OkSendsTheEndAloneAndCancelNothing)
{
    Open("TRADER1");
    sent.clear();
    dialog->show();
    dialog->Button1()->click();
    EXPECT_EQ(Codes(), (std::vector<std::uint16_t>{400}));
    Open("TRADER1");
    sent.clear();
    dialog->show();
    dialog->CancelButton()->click();
    Open("ADMIN");
    sent.clear();
    dialog->show();
    Press(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(sent.empty());
}

// ---- notification preferences ----------------------------------------------------------------------

VRK::Net::NotificationPreference Entry(const char* exchange, std::int32_t traded)
{
    VRK::Net::NotificationPreference entry;
    std::strncpy(entry.Name, exchange, sizeof entry.Name - 1);
    std::strncpy(entry.UserId, "TRADER1", sizeof entry.UserId - 1);
    entry.TradedMask = traded;
    entry.CompletedMask = 24;
    return entry;
}

TEST(UserPreferenceDialog, ShowsTheRowsTogglesWithSpaceSavesAndGrowsWithTheDialog)
{
    VRK::UI::Test::App();
    std::vector<std::vector<WireField>> sent;
    UserPreferenceServices services;
    services.table = {{"NSECM", Entry("NSECM", 5)}, {"NSEFO", Entry("NSEFO", 0)}, {"MCX", Entry("MCX", 1)}};
    services.exchanges = {"NSECM", "NSEFO"};
    services.send = [&sent](VRK::Base::CTagValueMessage& message) {
        sent.push_back(WireFields(message));
        return true;
    };
    auto dialog = std::make_unique<CDlgUserPreference>(std::move(services));
    dialog->show();
    CUserPreferenceGrid* grid = dialog->Grid();
    ASSERT_EQ(grid->GetRowCount(), 10);
    EXPECT_EQ(grid->GetRow(0)->GetItem(0)->Text(), "NSECM");
    EXPECT_EQ(grid->GetRow(1)->GetItem(1)->Text(), "Traded");
    EXPECT_EQ(grid->GetRow(4)->GetItem(1)->Text(), "Completed");
    EXPECT_EQ(grid->GetRow(1)->GetItem(2)->check, 1);  // traded 5: SMS and push
    EXPECT_EQ(grid->GetRow(1)->GetItem(3)->check, 0);
    EXPECT_EQ(grid->GetRow(1)->GetItem(4)->check, 1);
    EXPECT_EQ(grid->GetRow(0)->GetItem(2)->check, -1);  // header rows have no boxes
    Grab(*dialog, "user_preference");

    // SMS and Email of NSEFO's Traded and Cancelled rows: none checked; then one checked.
    grid->GetRow(7)->GetItem(2)->check = 1;
    grid->GetGridModel()->setData(grid->GetGridModel()->index(7, 2), Qt::Checked, Qt::CheckStateRole);
    QItemSelection selection;
    for (const auto& [row, column] : std::vector<std::pair<int, int>>{{6, 2}, {6, 3}, {7, 2}, {7, 3}})
        selection.select(grid->model()->index(row, column), grid->model()->index(row, column));
    grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    grid->selectionModel()->setCurrentIndex(grid->model()->index(6, 1), QItemSelectionModel::NoUpdate);
    Press(grid, Qt::Key_Space);  // on "Orders": nothing
    EXPECT_EQ(grid->GetRow(6)->GetItem(2)->check, 0);
    grid->selectionModel()->setCurrentIndex(grid->model()->index(6, 2), QItemSelectionModel::NoUpdate);
    Press(grid, Qt::Key_Space);
    int checked = 0;
    for (const auto& [row, column] : std::vector<std::pair<int, int>>{{6, 2}, {6, 3}, {7, 2}, {7, 3}})
        checked += grid->GetRow(row)->GetItem(column)->check;
    EXPECT_EQ(checked, 3);

    const QPoint save = dialog->SaveButton()->pos();
    const QSize gridSize = grid->size();
    dialog->resize(dialog->size() + QSize(100, 60));
    EXPECT_EQ(dialog->SaveButton()->pos(), save + QPoint(100, 60));
    EXPECT_EQ(grid->size(), gridSize + QSize(100, 60));

    dialog->SaveButton()->click();
    ASSERT_EQ(sent.size(), 8u);  // MCX is kept but has no rows
    EXPECT_EQ(sent[4][2], (WireField{Tag::Exchange, "NSEFO"}));
    EXPECT_EQ(sent[4][7], (WireField{Tag::TradedMask, Testing::Int32Bytes(3)}));    // SMS and Email
    EXPECT_EQ(sent[5][4], (WireField{Tag::CancelledMask, Testing::Int32Bytes(2)}));  // Email alone
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
}  // namespace VRK::Settings
