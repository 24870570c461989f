#pragma once
// The "Settings" sheet: an icon list on the left over the pages "setting" (SettingCommon)
// and "WorkStation" (SettingWorkSpace), built from their forms, with OK and Cancel. The
// widgets show the forms and forward clicks, keys and focus to SettingsSheetModel.

#include <map>

#include <QWidget>

#include "settings/settings_sheet_model.h"
#include "ui/korvu_dialog.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace VRK::Settings {

// One page of the sheet, made from its form: every control with its label and group box,
// each named by its id. Thread: the UI thread.
class SettingsSheetPage : public QWidget {
    Q_OBJECT
public:
    SettingsSheetPage(const SheetPageForm& form, QWidget* parent);

    const SheetPageForm& Form() const { return m_form; }
    // The control with that id (the objects' names are their ids); null when none.
    QWidget* Control(int id) const;
    // The label in front of (or the unit after) a control; null when it has none.
    QLabel* LabelOf(int id) const;
    QLabel* UnitOf(int id) const;

    // Nothing to hand over: the sheet carries no values.
    virtual bool OnApply() { return true; }

signals:
    void checkBoxClicked(int id);

private:
    QWidget* MakeControl(const SheetControl& control);

    const SheetPageForm& m_form;
    std::map<int, QWidget*> m_controls;
    std::map<int, QLabel*> m_labels;
    std::map<int, QLabel*> m_units;
};

// The "setting" page. Thread: the UI thread.
class SettingCommon final : public SettingsSheetPage {
    Q_OBJECT
public:
    explicit SettingCommon(QWidget* parent = nullptr) : SettingsSheetPage(SettingCommonForm(), parent) {}
};

// The "WorkStation" page. Thread: the UI thread.
class SettingWorkSpace final : public SettingsSheetPage {
    Q_OBJECT
public:
    explicit SettingWorkSpace(QWidget* parent = nullptr) : SettingsSheetPage(SettingWorkSpaceForm(), parent) {}
};

// Thread: the UI thread; run modally and destroyed by the command that opens it.
class SettingsPropSheet final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    SettingsPropSheet(SettingsSheetServices services, QWidget* parent = nullptr);
    ~SettingsPropSheet() override;

    SettingCommon* CommonPage() const { return m_common; }
    SettingWorkSpace* WorkSpacePage() const { return m_workSpace; }
    QListWidget* PageIcons() const { return m_icons; }
    QStackedWidget* Pages() const { return m_pages; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    void SetActivePage(int index);

    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnActivate(bool active) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SettingsSheetModel m_model;
    SettingCommon* m_common;
    SettingWorkSpace* m_workSpace;
    QListWidget* m_icons;
    QStackedWidget* m_pages;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// The two page icons of the list, our own drawings, 32 pixels.
QIcon SettingsPageIcon(int page);

}  // namespace VRK::Settings
