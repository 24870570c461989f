#pragma once
// The program's message box over QMessageBox: shows a MessageBoxLayout and gives the id of
// the pressed button.

#include <QMessageBox>

#include "ui/message_box.h"

namespace VRK::UI {

// Thread: the UI thread.
class CVRKPMessageBoxXML : public QMessageBox {
    Q_OBJECT
public:
    CVRKPMessageBoxXML(const MessageBoxRequest& request, QWidget* owner);

    // Runs modally; the pressed id, or the escape id when the box was closed otherwise.
    int Run();
    const MessageBoxLayout& Layout() const { return m_layout; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int IdOf(const QAbstractButton* button) const;
    MessageBoxLayout m_layout;
    bool* m_checkBoxState = nullptr;
};

// The IMessageBox the program installs: a wait cursor while the box is built, then the box.
// Thread: the UI thread.
class CQtMessageBox final : public IMessageBox {
public:
    int Show(void* owner, const MessageBoxRequest& request) override;
};

}  // namespace VRK::UI
