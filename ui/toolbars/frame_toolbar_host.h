#pragma once
// The customise dialog's tool bar host over a main window's QToolBars, and the user tool
// bars' place in the workspace: each is kept under its own key like bar 538, so the keys
// that exist say which user bars there are.

#include <QMainWindow>
#include <functional>

#include "ui/toolbars/toolbar_customize_rules.h"
#include "ui/toolbars/toolbar_xml.h"

namespace VRK::UI {

// Thread: UI; works on the frame's bars directly, keeps nothing but the command callback.
class CFrameToolbarHost : public IToolbarHost {
public:
    // onCommand runs a user bar's button (its command id).
    CFrameToolbarHost(QMainWindow& frame, std::function<void(int)> onCommand);

    std::vector<CustomizeBar> Bars() const override;
    void ShowBar(int id, bool show) override;
    void CreateUserBar(int id, const std::string& name) override;
    void RenameBar(int id, const std::string& name) override;
    void DeleteBar(int id) override;
    void AppendButton(int barId, const CustomizeCommand& command) override;
    void RemoveButton(int barId, int index) override;

    QToolBar* Bar(int id) const;
    // Makes every user bar the workspace holds a key for, then loads it; the count made.
    int LoadUserToolbars(CVRKPRegistry& registry);
    // Saves every user bar; keys of deleted bars go.
    void SaveUserToolbars(CVRKPRegistry& registry);

private:
    CVRKPToolBarXML* MakeUserBar(int id, const std::string& name);

    QMainWindow& m_frame;
    std::function<void(int)> m_onCommand;
};

}  // namespace VRK::UI
