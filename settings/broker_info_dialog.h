#pragma once
// The "Broker Info" dialog: the broker's identity, its segments and its links. A widget over
// CBrokerInfoRules and the grids' models, which make every decision; the session's replies
// reach it through CBrokerInfoViewProxy on the UI thread.

#include <QPushButton>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "settings/broker_info_grids.h"
#include "settings/broker_info_model.h"
#include "settings/broker_info_view_proxy.h"
#include "ui/korvu_dialog.h"

class QLineEdit;
class QLabel;

namespace VRK::Settings {

// A text that opens its address when clicked; an address that is not http or https shows
// as plain text and opens nothing. Thread: the UI thread.
class CVRKPURLLinkButton final : public QPushButton {
    Q_OBJECT
public:
    CVRKPURLLinkButton(std::function<void(const std::string&)> open, QWidget* parent);
    void SetLink(const std::string& address);
    const std::string& Target() const { return m_target; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The sheet of the button as it stands: an opening link in the look's link colour.
    void ApplySheet();

    std::function<void(const std::string&)> m_open;
    std::string m_target;
    bool m_opens = false;
};

struct BrokerInfoDialogServices {
    BrokerInfoServices rules;
    // The logged-in user's exchange segments (the segment grid's rows).
    std::set<std::string> exchanges;
    // Where the session's replies come from; the dialog attaches while it exists.
    CBrokerInfoViewProxy* proxy = nullptr;
    // Opens an http or https address in the user's browser; unset: the desktop's.
    std::function<void(const std::string&)> openLink;
};

// Thread: the UI thread.
class DlgBrokerInfo final : public VRK::UI::CKORVUDialog, public IBrokerInfoSink {
    Q_OBJECT
public:
    // Control ids of dialog 551.
    enum ControlId {
        kDisplayName = 2011,
        kFirmName = 2013,
        kAddressLine1 = 2012,
        kAddressLine2 = 2017,
        kTelephone = 1274,
        kEmail = 2020,
        kWebsiteEdit = 2040,
        kBankEdit = 2042,
        kWebsiteButton = 1233,
        kBankButton = 1234,
        kCdslDpId = 1090,
        kNsdlDpId = 1091,
    };

    explicit DlgBrokerInfo(BrokerInfoDialogServices services, QWidget* parent = nullptr);
    ~DlgBrokerInfo() override;

    // ---- the session's hand-overs (UI thread)
    void ShowBrokerInfo(const VRK::Net::BrokerInfoRecord& record) override;
    void UpdateSegmentGrid(const SegmentRow& row) override;
    void UpdateLinkGrid(const LinkRow& row) override;
    void RefreshGrids() override;

    void ApplyUserRights();
    void OnBnClickedOK();

    QLineEdit* Edit(int id) const;
    CVRKPURLLinkButton* LinkButton(int id) const;
    QPushButton* Button1() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    CSegmentGrid* SegmentGrid() const { return m_segments; }
    CLinkGrid* LinkGridCtrl() const { return m_links; }
    CBrokerInfoRules& Rules() { return m_rules; }

private:
    void BuildControls();
    VRK::Net::BrokerInfoRecord TypedRecord() const;
    void FocusBeforeGrids();

    BrokerInfoDialogServices m_services;
    CBrokerInfoRules m_rules;
    std::map<int, QLineEdit*> m_edits;
    CVRKPURLLinkButton* m_websiteButton = nullptr;
    CVRKPURLLinkButton* m_bankButton = nullptr;
    CSegmentGrid* m_segments = nullptr;
    CLinkGrid* m_links = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace VRK::Settings
