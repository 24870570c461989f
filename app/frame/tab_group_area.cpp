#include "app/frame/tab_group_area.h"

#include <QTabWidget>

namespace VRK::KORV {

CTabGroupArea::CTabGroupArea(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    m_current = NewGroup();
}

QTabWidget* CTabGroupArea::NewGroup()
{
    auto* group = new QTabWidget(this);
    group->setDocumentMode(true);
    group->setTabsClosable(true);
    group->setMovable(true);
    connect(group, &QTabWidget::tabCloseRequested, this, [this, group](int index) {
        QWidget* page = group->widget(index);
        group->removeTab(index);
        if (page != nullptr)
            page->deleteLater();
        DropEmptyGroup(group);
    });
    connect(group, &QTabWidget::currentChanged, this, [this, group](int) { m_current = group; });
    addWidget(group);
    return group;
}

void CTabGroupArea::DropEmptyGroup(QTabWidget* group)
{
    if (group->count() != 0 || count() <= 1)
        return;
    if (m_current == group)
        m_current = nullptr;
    group->hide();
    group->deleteLater();
    group->setParent(nullptr);
    if (m_current == nullptr)
        m_current = Group(0);
}

void CTabGroupArea::AddPage(QWidget* page, const QString& title)
{
    if (m_current == nullptr)
        m_current = Group(0);
    m_current->setCurrentIndex(m_current->addTab(page, title));
}

QTabWidget* CTabGroupArea::Group(int index) const { return qobject_cast<QTabWidget*>(widget(index)); }

QTabWidget* CTabGroupArea::GroupOf(QWidget* page) const
{
    for (int i = 0; i < count(); ++i) {
        QTabWidget* group = Group(i);
        if (group != nullptr && group->indexOf(page) >= 0)
            return group;
    }
    return nullptr;
}

int CTabGroupArea::PageCount() const
{
    int pages = 0;
    for (int i = 0; i < count(); ++i)
        pages += Group(i) != nullptr ? Group(i)->count() : 0;
    return pages;
}

void CTabGroupArea::SetPageTitle(QWidget* page, const QString& title)
{
    if (QTabWidget* group = GroupOf(page))
        group->setTabText(group->indexOf(page), title);
}

bool CTabGroupArea::MoveToNewGroup(QWidget* page)
{
    QTabWidget* from = GroupOf(page);
    if (from == nullptr || from->count() < 2)
        return false;
    const int index = from->indexOf(page);
    const QString title = from->tabText(index);
    from->removeTab(index);
    QTabWidget* to = NewGroup();
    to->setCurrentIndex(to->addTab(page, title));
    m_current = to;
    return true;
}

}  // namespace VRK::KORV
