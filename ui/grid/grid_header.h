#pragma once
// The grid's column header: movable, hideable, resizable sections, and under them our own
// filter row, one edit per visible column that follows its section's place and size.

#include <QHeaderView>
#include <QLineEdit>

#include <vector>

namespace VRK::UI {

inline constexpr const char16_t* kFilterPrompt = u"<all>";

// Thread: the UI thread's.
class CVRKPGridHeader final : public QHeaderView {
    Q_OBJECT
public:
    explicit CVRKPGridHeader(QWidget* parent = nullptr);

    void SetFilterShown(bool shown);
    bool IsFilterShown() const { return m_filterShown; }
    // Sets an edit's text without reporting it back.
    void SetFilterText(int column, const QString& text);
    QString GetFilterText(int column) const;
    // The edit of a column, null when the row is hidden or the column has none.
    QLineEdit* GetFilterEdit(int column) const;
    void PlaceEditors();

    QSize sizeHint() const override;

signals:
    void filterChanged(int column, const QString& text);

protected:
    void updateGeometries() override;

private:
    void MakeEditors();

    bool m_filterShown = false;
    int m_filterHeight = 0;
    std::vector<QLineEdit*> m_editors;
};

}  // namespace VRK::UI
