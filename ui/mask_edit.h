#pragma once
// A line edit with an input mask or a set of valid characters and a suggestion list that
// is refreshed after Delete, backspace, '.' and valid characters; the list comes from the
// parent through OnGetAutoCompleteList.

#include <QLineEdit>
#include <QStringList>
#include <functional>

class QCompleter;
class QStringListModel;

namespace VRK::UI {

// Thread: UI; no shared state.
class CKORVMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CKORVMaskEdit(QWidget* parent = nullptr);
    ~CKORVMaskEdit() override;

    void SetValidChars(const QString& chars) { m_validChars = chars; }
    const QString& GetValidChars() const { return m_validChars; }

    // The parent's answer to "fill the list for this text"; true when it filled one.
    std::function<bool(const QString& text, QStringList& list)> FillAutoCompleteList;

    // No list while a key is half processed; otherwise the parent's.
    virtual bool OnGetAutoCompleteList(const QString& text, QStringList& list);

    QCompleter* GetCompleter() const { return m_completer; }
    bool IsListShown() const { return m_listShown; }
    int GetListRefreshCount() const { return m_refreshes; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RefreshList();

    QString m_validChars;
    bool m_keyInProgress = false;
    bool m_listShown = false;
    int m_refreshes = 0;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_model = nullptr;
};

}  // namespace VRK::UI
