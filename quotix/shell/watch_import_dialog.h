#pragma once
// The "Import" dialog: the CSV file and the import format file, each with a browse button,
// "Import" and "Set". It shows and forwards: the import's decisions are CWatchImport's.
// UI thread.

#include "quotix/shell/shell_floor.h"

#include <functional>
#include <string>

#include "quotix/shell/watch_import.h"
#include "ui/korvu_dialog.h"

class QLineEdit;
class QPushButton;

namespace VRK::Quotix {

// Thread: the UI thread.
class CDlgWatchImport : public UI::CKORVUDialog {
    Q_OBJECT
public:
    // showBox: a message box over the dialog (caption, text). openFormatSet: runs the
    // format set over the mapping file path.
    CDlgWatchImport(CWatchImport& import, std::function<void(const std::u16string&, const std::u16string&)> showBox,
                    std::function<void(const std::string&)> openFormatSet, QWidget* parent = nullptr);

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
    std::function<void(const std::u16string&, const std::u16string&)> m_showBox;
    std::function<void(const std::string&)> m_openFormatSet;
    QLineEdit* m_csv = nullptr;
    QLineEdit* m_format = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_set = nullptr;
};

}  // namespace VRK::Quotix
