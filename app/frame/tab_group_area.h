#pragma once
// The centre of the main frame: the documents' tab groups, in their least form, a splitter
// of tab widgets. A tab moves to a new group beside the others or back; an emptied group
// goes away, the last one stays.

#include <QSplitter>
#include <QString>

class QTabWidget;

namespace VRK::KORV {

// Thread: UI.
class CTabGroupArea : public QSplitter {
    Q_OBJECT
public:
    explicit CTabGroupArea(QWidget* parent = nullptr);

    // Adds the page to the current group and makes it current.
    void AddPage(QWidget* page, const QString& title);
    void SetPageTitle(QWidget* page, const QString& title);
    // Moves the page into a new group to the right; false when it is alone in its group.
    bool MoveToNewGroup(QWidget* page);
    int GroupCount() const { return count(); }
    int PageCount() const;
    QTabWidget* Group(int index) const;
    QTabWidget* GroupOf(QWidget* page) const;

private:
    QTabWidget* NewGroup();
    void DropEmptyGroup(QTabWidget* group);
    QTabWidget* m_current = nullptr;
};

}  // namespace VRK::KORV
