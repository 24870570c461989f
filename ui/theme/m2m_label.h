#pragma once
// The tool-bar label that shows the mark-to-market figure: a text of a stored size, no
// image, never drawn disabled; the tool-bar persistence skips it. Both it and the
// date-time cell's delegate can be made from their class names.

#include <QLabel>
#include <QSize>

#include <string_view>

namespace VRK::UI {

// Thread: UI; no shared state.
class CM2MLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CM2MLabel";

    explicit CM2MLabel(QWidget* parent = nullptr);

    // The size has no setter in the program's own code; owners set it.
    void SetSize(const QSize& size);
    QSize GetSize() const { return m_size; }
    // The stored size unchanged; the button keeps no image.
    QSize OnCalculateSize();
    int GetImage() const { return m_image; }
    int GetCommandId() const { return 0; }
    // "LabelShow" of the stored tool-bar state.
    bool IsTextShown() const { return true; }

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_size{0, 0};
    int m_image = -1;
};

// Makes an object of a registered class name (the date-time delegate wants its grid as
// parent); null for another name.
QObject* CreateObjectByName(std::string_view className, QWidget* parent);
// The tool-bar persistence leaves these out.
bool IsSkippedByToolbarPersistence(const QObject* object);

}  // namespace VRK::UI
