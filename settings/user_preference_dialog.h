#pragma once
// The "User Preference" dialog and its grid of notification channels: widgets over
// CUserPreferenceModel, which holds the copy of the table and makes every decision.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "settings/notification_preference_model.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"
#include "ui/message_box.h"

class QPushButton;
class QStyledItemDelegate;

namespace VRK::Settings {

inline constexpr const char* kPreferencesNotSent =
    "Notification preferences were not sent: there is no connection to the server";

// Thread: the UI thread.
class CUserPreferenceGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    CUserPreferenceGrid(CUserPreferenceModel& model, QWidget* parent = nullptr);
    ~CUserPreferenceGrid() override;

    // The profile stays as it is for this grid.
    void OnSaveColumnProfile() override {}
    // The rows and their check boxes from the model.
    void FillRows();
    // Space: the model toggles the selected boxes; true when the key was Space.
    bool PreTranslateMessage(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateColumns();
    void ShowChecks();

    CUserPreferenceModel& m_model;
    QStyledItemDelegate* m_boldRows = nullptr;
    bool m_filling = false;
};

struct UserPreferenceServices {
    // The session's table, copied once when the dialog opens.
    std::map<std::string, VRK::Net::NotificationPreference> table;
    std::set<std::string> exchanges;
    std::function<bool(VRK::Base::CTagValueMessage&)> send;
    VRK::UI::IMessageBox* box = nullptr;
};

// Thread: the UI thread.
class CDlgUserPreference final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    explicit CDlgUserPreference(UserPreferenceServices services, QWidget* parent = nullptr);
    ~CDlgUserPreference() override;

    void OnBnClickedSave();
    CUserPreferenceGrid* Grid() const { return m_grid; }
    CUserPreferenceModel& Model() { return *m_model; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    UserPreferenceServices m_services;
    std::unique_ptr<CUserPreferenceModel> m_model;
    CUserPreferenceGrid* m_grid = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QSize m_designSize;  // the size the controls were placed for
    QRect m_gridRect;
    QPoint m_savePos;
    QPoint m_cancelPos;
};

}  // namespace VRK::Settings
