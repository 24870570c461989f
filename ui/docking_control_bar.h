#pragma once
// The base of the docking bars (the manual-trade bar, the property pane, the plug-in's
// watch bar) and the page that holds a bar shown as a tabbed document. Focus and closing
// go to the focus history; the bar's state is kept under its own section, with the
// rectangle of a floating bar in the workspace tree.

#include <QDockWidget>
#include <QString>
#include <QWidget>

namespace VRK::UI {

class CKORVMDIChildWnd;

// Thread: UI; no shared state.
class CKORVUDockingControlBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CKORVUDockingControlBar(QWidget* parent = nullptr);
    ~CKORVUDockingControlBar() override;

    void SetSectionPrefix(const QString& prefix) { m_sectionPrefix = prefix; }
    const QString& GetSectionPrefix() const { return m_sectionPrefix; }
    void SetBarNameOverride(const QString& name) { m_barName = name; }
    // The bar's own name: its title.
    QString GetBarName() const { return windowTitle(); }
    // Prefix, name (the override when set) and a backslash.
    QString GetSection() const;

    void SetDlgCtrlID(int id) { m_ctrlId = id; }
    int GetDlgCtrlID() const { return m_ctrlId; }
    int GetRecordedID() const { return m_recordedId; }

    // Invokable: the dock manager also reaches a bar by these names when it cannot cast it
    // (a plug-in's own build of this class is another class to the host).
    Q_INVOKABLE bool LoadState(const QString& profileName, int index, int id);
    Q_INVOKABLE bool SaveState(const QString& profileName, int index, int id);

    // The close button: the bar leaves the focus history, then closes.
    virtual void OnPressCloseButton();
    // Closing from a tab: the bar leaves the history; FALSE leaves the closing to others.
    virtual bool OnTabCloseButton();
    // The page that holds this bar as a tabbed document (the caller owns it).
    virtual CKORVMDIChildWnd* OnNewMDITabbedChildWnd();

    // The subclass's own values in the bar's section.
    virtual void LoadWatchRegistry(QString section);
    virtual void SaveWatchRegistry(QString section);

    // The registry key of the floating rectangles for a section and id.
    static QString FloatRectKey(const QString& section, int id);

protected:
    // The state the bar keeps itself under its section; the dock layout of the frame is
    // saved with the workspace, so the base has nothing more and reports success.
    virtual bool LoadBarState(const QString& section, int index, int id);
    virtual bool SaveBarState(const QString& section, int index, int id);
    // Floating and not maximised.
    virtual bool IsFloatingFrame() const;

    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_sectionPrefix;
    QString m_barName;
    int m_ctrlId = -1;
    int m_recordedId = -1;
};

// The page of a tabbed document holding a docking bar; focus passes to the bar.
// Thread: UI; no shared state.
class CKORVMDIChildWnd : public QWidget {
    Q_OBJECT
public:
    explicit CKORVMDIChildWnd(QWidget* parent = nullptr);
    ~CKORVMDIChildWnd() override;

    void SetTabbedBar(QWidget* bar) { m_tabbedBar = bar; }
    QWidget* GetTabbedBar() const { return m_tabbedBar; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QWidget* m_tabbedBar = nullptr;
};

}  // namespace VRK::UI
