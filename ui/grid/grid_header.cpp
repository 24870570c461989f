/*
 * Keeps one line edit per logical column and lays the edits out in a strip reserved below the
 * header's sections. Showing the row creates the edits, and the geometry pass then reserves the
 * strip and places them. Section moves, resizes and geometry updates all end in PlaceEditors,
 * while typing leaves through filterChanged with the logical column.
 */
#include "ui/grid/grid_header.h"

namespace VRK::UI {

CVRKPGridHeader::CVRKPGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(this, &QHeaderView::sectionResized, this, [this] { PlaceEditors(); });
    connect(this, &QHeaderView::sectionMoved, this, [this] { PlaceEditors(); });
    connect(this, &QHeaderView::sectionCountChanged, this, [this] {
        if (m_filterShown)
            MakeEditors();
    });
}

QSize CVRKPGridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (m_filterShown)
        size.setHeight(size.height() + m_filterHeight);
    return size;
}

void CVRKPGridHeader::updateGeometries()
{
    // The bottom margin keeps the sections out of the strip; the edits are children of the header
    // itself, so they can lie there.
    setViewportMargins(0, 0, 0, m_filterShown ? m_filterHeight : 0);
    QHeaderView::updateGeometries();
    PlaceEditors();
}

void CVRKPGridHeader::MakeEditors()
{
    // Only adds what is missing: with 3 edits and 5 sections it makes columns 3 and 4. Edits are
    // never removed, so a vector index stays the logical column captured below.
    while (static_cast<int>(m_editors.size()) < count()) {
        const int column = static_cast<int>(m_editors.size());
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(QString::fromUtf16(kFilterPrompt));
        edit->setFrame(false);
        edit->setObjectName(QStringLiteral("filter%1").arg(column));
        connect(edit, &QLineEdit::textChanged, this,
                [this, column](const QString& text) { emit filterChanged(column, text); });
        m_editors.push_back(edit);
        if (m_filterHeight == 0)
            m_filterHeight = edit->sizeHint().height();
    }
}

void CVRKPGridHeader::SetFilterShown(bool shown)
{
    if (shown == m_filterShown)
        return;
    m_filterShown = shown;
    if (shown)
        MakeEditors();
    // Hides every edit first; when showing, PlaceEditors brings back those with a visible section.
    for (QLineEdit* edit : m_editors)
        edit->setVisible(false);
    updateGeometry();
    updateGeometries();
}

void CVRKPGridHeader::SetFilterText(int column, const QString& text)
{
    if (column < 0 || column >= static_cast<int>(m_editors.size()))
        return;
    QLineEdit* edit = m_editors[static_cast<size_t>(column)];
    if (edit->text() == text)
        return;
    // Blocks textChanged, so filterChanged is not emitted for text set by code.
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

QString CVRKPGridHeader::GetFilterText(int column) const
{
    QLineEdit* edit = GetFilterEdit(column);
    return edit != nullptr ? edit->text() : QString();
}

QLineEdit* CVRKPGridHeader::GetFilterEdit(int column) const
{
    // A hidden row yields null, so GetFilterText returns empty although the edits keep their text.
    if (!m_filterShown || column < 0 || column >= static_cast<int>(m_editors.size()))
        return nullptr;
    return m_editors[static_cast<size_t>(column)];
}

void CVRKPGridHeader::PlaceEditors()
{
    if (!m_filterShown)
        return;
    const int top = height() - m_filterHeight;
    for (int column = 0; column < static_cast<int>(m_editors.size()); ++column) {
        QLineEdit* edit = m_editors[static_cast<size_t>(column)];
        // Edits can outnumber sections after columns go away.
        if (column >= count() || isSectionHidden(column) || sectionSize(column) <= 0) {
            edit->hide();
            continue;
        }
        // With no left margin, viewport x equals header x. A section 80 wide gets an edit of 79,
        // leaving a one-pixel gap.
        edit->setGeometry(sectionViewportPosition(column), top, sectionSize(column) - 1, m_filterHeight);
        edit->show();
    }
}

}  // namespace VRK::UI
