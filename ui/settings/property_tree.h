#pragma once
// The property tree: a view over a CVRKPPropList ("Property" and "Value" columns, a tool
// bar to show it by group or by name, a "Search" box, a description pane) with one
// in-place editor per item kind. Every committed edit goes through the list, which reports
// it; the widget only shows and forwards.

#include <QLineEdit>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "ui/settings/prop_list.h"

class QLabel;
class QAction;

namespace VRK::UI {

QFont FontFromLogFont(const LOGFONTW& font);
LOGFONTW LogFontFromFont(const QFont& font, const LOGFONTW& base);

// Thread: UI; the list it shows is its own (no lock).
class PropertyTree : public QWidget {
    Q_OBJECT
public:
    explicit PropertyTree(QWidget* parent = nullptr);
    ~PropertyTree() override;

    CVRKPPropList& GetList() { return m_list; }

    // Groups with their items (true, the default) or every item in name order.
    void SetGroupView(bool byGroup);
    bool IsGroupView() const { return m_byGroup; }
    void SetFilter(const QString& text);
    // Rebuilds the rows from the list.
    void Rebuild();

    QTreeWidget* GetTreeView() const { return m_tree; }
    QLineEdit* GetSearchBox() const { return m_search; }
    QString GetDescriptionText() const;
    // The row of an item (null while filtered out or hidden).
    QTreeWidgetItem* RowOf(const CVRKPProp* item) const;

    // Opens the in-place editor of an item (colour and font items ask their chooser and
    // commit at once, returning null). The editor commits on Enter or leaving it.
    QWidget* CreateInPlaceEdit(CVRKPProp* item);
    QWidget* GetOpenEditor() const { return m_editor; }
    // Commits the open editor's text or choice; false when it held no acceptable value.
    bool CommitOpenEditor();
    void CloseOpenEditor();

    // The colour and font choosers (dialogs by default; tests put their own in).
    std::function<bool(std::uint32_t& color)> ChooseColor;
    std::function<bool(LOGFONTW& font)> ChooseFont;

signals:
    void PropertyChanged(VRK::UI::CVRKPProp* item);

private:
    void AddRows(QTreeWidgetItem* parent, const CVRKPProp* item);
    void RefreshRow(QTreeWidgetItem* row, const CVRKPProp* item);
    void OnCurrentRowChanged();
    CVRKPProp* ItemOf(QTreeWidgetItem* row) const;

    CVRKPPropList m_list;
    QTreeWidget* m_tree = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_description = nullptr;
    QAction* m_byGroupAction = nullptr;
    QAction* m_byNameAction = nullptr;
    QWidget* m_editor = nullptr;
    CVRKPProp* m_editing = nullptr;
    QTreeWidgetItem* m_editingRow = nullptr;
    bool m_byGroup = true;
    bool m_committing = false;
};

}  // namespace VRK::UI
