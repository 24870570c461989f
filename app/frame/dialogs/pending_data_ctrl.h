#pragma once
// "Pending Send Data": the small modeless window the close shows while the access line
// still holds bytes to write. A progress bar (0 to 100) and a Cancel button that ends the
// wait early; the waiting itself is RunPendingDataWait's.

#include <QDialog>

class QProgressBar;
class QPushButton;

namespace VRK::KORV {

inline constexpr const char* kPendingDataCaption = "Pending Send Data";
inline constexpr int kPendingDataProgressId = 2027;

// Thread: UI; no shared state.
class CPendingDataProcessCtrl : public QDialog {
    Q_OBJECT
public:
    explicit CPendingDataProcessCtrl(QWidget* parent = nullptr);
    ~CPendingDataProcessCtrl() override;

    QProgressBar& Progress() { return *m_progress; }
    QPushButton& CancelButton() { return *m_cancel; }
    void SetPosition(int position);
    bool IsCancelled() const { return m_cancelled; }

protected:
    void reject() override;

private:
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelled = false;
};

}  // namespace VRK::KORV
