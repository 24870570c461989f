#pragma once
// The "Import" dialog: the CSV file and the import format file, each with a browse button,
// "Import" and "Set". It shows and forwards: the import's decisions are CWatchImport's.
// UI thread.

#include "quotix/shell/shell_floor.h"

#include <string>

#include "quotix/shell/watch_import.h"
#include "ui/korvu_dialog.h"

class QLineEdit;
class QPushButton;

namespace VRK::Quotix {

// What the dialog asks of whoever runs it: its message boxes, and the format set run over
// the mapping file. Thread: the UI thread.
class IWatchImportScreen {
public:
    virtual ~IWatchImportScreen() = default;
    virtual void ShowBox(const std::u16string& caption, const std::u16string& text) = 0;
    virtual void OpenFormatSet(const std::string& mappingPath) = 0;
};

// Thread: the UI thread.
class CDlgWatchImport : public UI::CKORVUDialog {
    Q_OBJECT
public:
    // screen: outlives the dialog.
    CDlgWatchImport(CWatchImport& import, IWatchImportScreen& screen, QWidget* parent = nullptr);

    std::string CsvPath;
    std::string FormatPath;  // empty: Data/Profile/Watch/Watch.Format
    IWatchImportTarget* TargetGrid = nullptr;

    QLineEdit* CsvEdit() const { return m_csv; }
    QLineEdit* FormatEdit() const { return m_format; }
    QPushButton* ImportButton() const { return m_import; }
    QPushButton* SetButton() const { return m_set; }

    void OnImport();
    void OnSetFormat();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TakeBoxes();

    CWatchImport& m_importer;
    IWatchImportScreen& m_screen;
    QLineEdit* m_csv = nullptr;
    QLineEdit* m_format = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_set = nullptr;
};

}  // namespace VRK::Quotix
