#pragma once
// "Customize" (command 35000): two pages over CToolbarCustomizeRules. "Toolbars" shows or
// hides each bar and makes, renames and deletes user tool bars; "Commands" puts a command
// of the menu table on a bar and takes a button off. The widget only shows and forwards.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "ui/toolbars/toolbar_customize_rules.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace VRK::UI {

// Thread: UI.
class CToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for a bar name (caption, proposed text); nullopt when cancelled. Tests replace it.
    using NameAsker = std::function<std::optional<std::string>(const std::string&, const std::string&)>;

    CToolbarCustomizeDialog(CToolbarCustomizeRules& rules, QWidget* parent = nullptr);

    void SetNameAsker(NameAsker asker) { m_askName = std::move(asker); }
    void Refresh();

    // What the buttons do, callable by tests.
    void OnNewBar();
    void OnRenameBar();
    void OnDeleteBar();
    void OnAddCommand();
    void OnRemoveButton();

    QTabWidget* Pages() const { return m_pages; }
    QListWidget* BarList() const { return m_barList; }
    QListWidget* CommandList() const { return m_commandList; }
    QComboBox* TargetBar() const { return m_targetBar; }
    QListWidget* ButtonList() const { return m_buttonList; }
    QLabel* Message() const { return m_message; }

private:
    int SelectedBar() const;
    int TargetBarId() const;
    void Show(CustomizeResult result);
    void RefreshButtons();

    CToolbarCustomizeRules& m_rules;
    NameAsker m_askName;
    QTabWidget* m_pages = nullptr;
    QListWidget* m_barList = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_delete = nullptr;
    QListWidget* m_commandList = nullptr;
    QComboBox* m_targetBar = nullptr;
    QListWidget* m_buttonList = nullptr;
    QLabel* m_message = nullptr;
    bool m_refreshing = false;
};

}  // namespace VRK::UI
