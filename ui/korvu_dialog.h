#pragma once
// The base of the host's dialogs: activation makes the dialog the newest entry of the
// focus history (through the export table's ApplicationFocus, when bound).

#include <QDialog>

namespace VRK::UI {

// Thread: UI; no shared state.
class CKORVUDialog : public QDialog {
    Q_OBJECT
public:
    explicit CKORVUDialog(QWidget* parent = nullptr);
    ~CKORVUDialog() override;

    // `active` false stands for deactivation, which the history does not record.
    virtual void OnActivate(bool active);

protected:
    bool event(QEvent* event) override;
};

}  // namespace VRK::UI
