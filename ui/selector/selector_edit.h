#pragma once
// The contract selector's widgets: CVRKToolBarButton, the tool-bar button of one box (a
// QWidgetAction, so the bar makes its edit whenever it builds its widgets), and
// CVRKToolBarEditCtrl, the edit with its completion list and key filter. Both only show and
// forward: every decision is CSelectorRules'.

#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>

#include "ui/selector/selector_rules.h"

class QCompleter;
class QStringListModel;

namespace VRK::UI {

// Thread: UI. The rules outlive the edit (they belong to the bar's owner).
class CVRKToolBarEditCtrl : public QLineEdit {
    Q_OBJECT
public:
    CVRKToolBarEditCtrl(int commandId, CSelectorRules& rules, QWidget* parent);

    int CommandId() const { return m_commandId; }
    // The text of the sibling box with that command id ("" when there is none).
    std::string GetBoxText(int commandId) const;
    // The master's list for the box's text: shown, or the list closed when it is empty.
    bool OnGetAutoCompleteList();
    QCompleter* Completer() const { return m_completer; }
    // The list as the key handler sees it.
    SelectorDropDown DropDown() const;
    // A key as the bar's filter gets it; true when it was eaten.
    bool PreTranslateKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void OnEditChange();
    void OnListChosen(const QString& text);

    int m_commandId;
    CSelectorRules& m_rules;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_model = nullptr;
};

// Thread: UI.
class CVRKToolBarButton : public QWidgetAction {
    Q_OBJECT
public:
    CVRKToolBarButton(int commandId, int imageIndex, CSelectorRules& rules, QObject* parent);

    int CommandId() const { return m_commandId; }
    int ImageIndex() const { return m_imageIndex; }
    void SetPrompt(const QString& prompt) { m_prompt = prompt; }
    // The width in device-independent pixels; scaled by the screen's DPI when asked.
    void SetWidth(int width, bool scaled);

protected:
    // CreateEdit: a fresh edit for the bar, with the box's prompt, width and id.
    QWidget* createWidget(QWidget* parent) override;

private:
    int m_commandId;
    int m_imageIndex;
    CSelectorRules& m_rules;
    QString m_prompt;
    int m_width = 100;
    bool m_scaled = true;
};

// The rules' view of a bar's boxes: the edits among the bar's children, by command id.
// Thread: UI.
class CSelectorToolBarBoxes : public ISelectorBoxes {
public:
    explicit CSelectorToolBarBoxes(QToolBar& bar) : m_bar(&bar) {}

    CVRKToolBarEditCtrl* Box(int id) const;
    std::string GetBoxText(int id) const override;
    void SetBoxText(int id, const std::string& text) override;
    void EnableBox(int id, bool enable) override;
    void SelectWholeText(int id) override;
    void FocusBox(int id) override;
    bool BarFloatingAndVisible() const override;
    void HideBar() override;

private:
    QPointer<QToolBar> m_bar;
};

// The text of the edit with that control id inside the container ("" when there is none).
std::string ContainerBoxText(const QWidget* container, int controlId);

}  // namespace VRK::UI
