#pragma once
// The mapper's key field: takes one key with any of Ctrl, Alt and Shift and shows its text
// as the accelerator table names it. Tab, Enter and Esc are not captured: they stay with
// the dialog. Backspace alone empties the field.

#include <QLineEdit>

#include <cstdint>

namespace VRK::Settings {

// Thread: the UI thread.
class CKeyAssign final : public QLineEdit {
    Q_OBJECT
public:
    explicit CKeyAssign(QWidget* parent = nullptr);

    // The captured key: flags with the virtual-key flag, and the virtual-key code (0: none).
    std::uint8_t Flags() const { return m_flags; }
    std::uint16_t VirtualKey() const { return m_virtualKey; }
    void ResetKey();

signals:
    void KeyCaptured(std::uint8_t flags, std::uint16_t virtualKey);
    void KeyCleared();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::uint8_t m_flags = 0;
    std::uint16_t m_virtualKey = 0;
};

}  // namespace VRK::Settings
