#pragma once
// The "Application Theme" dialog: the theme and its options in a property tree, every
// change applied at once to the whole program. In start-up mode it applies the stored
// theme first and closes at once unless "AppLookShow" is on. Its decisions are
// CAppLookRules'; the apply is ApplyAppLook.

#include <QPixmap>

#include "ui/korvu_dialog.h"
#include "ui/settings/prop_list.h"
#include "ui/theme/app_look_apply.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace VRK::UI {

class PropertyTree;

// The accent colour drop-down: each option's data is its colour. Thread: UI.
class CColorListProp : public CVRKPProp {
public:
    CColorListProp(std::u16string name, std::uint32_t id, int selected, std::u16string description);
    // The colour of an option (the accent's colour), -1 for none.
    std::uint32_t GetOptionColor(int option) const;
    int GetSelectedOption() const;
};

// Thread: UI; no shared state.
class CAppLookDlg : public CKORVUDialog {
    Q_OBJECT
public:
    CAppLookDlg(bool startup, IAppLookHost& host, QWidget* parent = nullptr);
    ~CAppLookDlg() override;

    // Runs the initialisation first; in start-up mode with "AppLookShow" off it applies
    // the stored theme and ends at once with Rejected, never showing.
    int exec() override;
    // The initialisation (algorithm of OnInitDialog): false when the dialog ends at once.
    bool OnInitDialog();
    // A property of the list changed (the tree reports it; tests call it).
    void OnPropertyChanged(CVRKPProp* item);

    bool IsStartup() const { return m_startup; }
    PropertyTree* GetPropertyTree() const { return m_tree; }
    CVRKPPropList& GetPropList();
    QCheckBox* GetShowCheckBox() const { return m_show; }
    QPushButton* GetCloseButton() const { return m_close; }
    QLabel* GetPicture() const { return m_picture; }
    QString GetNoteText() const;
    // The banner the picture area shows, 407 by 85 pixels.
    static QPixmap MakeBanner(const QPalette& palette);

public slots:
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddProperties();
    void FillStyleList();
    // The dialog's settings, or at start-up the look the program runs under.
    void ApplyTheme();
    void ApplyTheme(const ThemeSettings& settings);
    void DecorateAccentRow();
    void DecorateAccentEditor();

    bool m_startup;
    bool m_initialised = false;
    IAppLookHost& m_host;
    ThemeSettings m_settings;
    PropertyTree* m_tree = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_note = nullptr;
    QCheckBox* m_show = nullptr;
    QPushButton* m_close = nullptr;
    CVRKPProp* m_styleProp = nullptr;
};

}  // namespace VRK::UI
