#pragma once
// "Manual Trade Import" (dialog 10019) and "Format Set" (dialog 10029). Their decisions are
// ManualTradeImportRules' and FormatSetRules'; the widgets show and forward.
// Thread: the UI thread.

#include "trades/format_set_grid.h"
#include "trades/format_set_rules.h"
#include "ui/korvu_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace VRK::KORV {

inline constexpr int kManualTradeImportDialogId = 10019;
inline constexpr int kFileNameFormatEdit = 10024;
inline constexpr int kCsvFileEdit = 10025;
inline constexpr int kFormatSetCombo = 10026;
inline constexpr int kImportButton = 10027;
inline constexpr int kSetButton = 10028;
inline constexpr int kLogWriteCheck = 2090;
inline constexpr int kFormatSetDialogId = 10029;
inline constexpr int kResetButton = 10031;
inline constexpr int kSaveButton = 10032;
inline constexpr int kSampleFileEdit = 10033;
inline constexpr int kHeaderRowCheck = 10034;
inline constexpr int kAutoImportCheck = 3000;
inline constexpr const char* kManualTradeImportCaption = "Manual Trade Import";

// Thread: the UI thread.
class CDlgFormatSet final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CDlgFormatSet(FormatSetRules& rules, QWidget* parent = nullptr);

    CFormatSetGrid& Grid() { return *m_grid; }
    QCheckBox& HeaderRow() { return *m_header; }
    QCheckBox& AutoImport() { return *m_autoImport; }
    QLineEdit& SampleFile() { return *m_sample; }

    void OnReset();
    void OnSave();
    void OnHeaderRow();
    void OnAutoImport();
    // The sample file named in the box is read (browse, or the end of editing the box).
    void OnSampleFileChange();
    void OnBrowseSample();

private:
    FormatSetRules& m_rules;
    CFormatSetGrid* m_grid = nullptr;
    QCheckBox* m_header = nullptr;
    QCheckBox* m_autoImport = nullptr;
    QLineEdit* m_sample = nullptr;
};

// Thread: the UI thread.
class DlgImportManualTrade final : public VRK::UI::CKORVUDialog, private ManualTradeImportRules::IImportView {
    Q_OBJECT
public:
    // Runs the format-set dialog modally over this one (tests replace it).
    using FormatSetRunner = std::function<void(FormatSetRules& rules, QWidget* owner)>;

    DlgImportManualTrade(ManualTradeImportRules& rules, QWidget* parent = nullptr);
    ~DlgImportManualTrade() override;

    QLineEdit& FileNameFormat() { return *m_fileNameFormat; }
    QLineEdit& CsvFile() { return *m_csvFile; }
    QComboBox& FormatBox() { return *m_format; }
    QPushButton& ImportButton() { return *m_import; }
    QCheckBox& LogWrite() { return *m_logWrite; }
    QLabel& ProgressText() { return *m_progressText; }
    QProgressBar& Progress() { return *m_progress; }
    void SetFormatSetRunner(FormatSetRunner runner) { m_runFormatSet = std::move(runner); }

    // Starts the import, or cancels the one running (the button reads "Cancel" meanwhile).
    void OnImport();
    // Esc and the close button: while an import runs, it is cancelled and the dialog closes
    // at its end.
    void reject() override;
    void OnSetFormat();
    void ChooseFormatSet();
    void OnFormatKillFocus();
    void OnLogWrite();
    void OnBrowse();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowChoice(const FormatSetChoice& choice);
    void ShowProgress(const LocalTradeImportProgress& progress);
    void ImportFinished(ManualTradeImportRules::Outcome outcome);
    // ---- what the rules pass on of a running import
    void ButtonText(const std::string& text) override;
    void Progress(const LocalTradeImportProgress& progress) override { ShowProgress(progress); }
    void Finished(ManualTradeImportRules::Outcome outcome) override { ImportFinished(outcome); }
    // While an import runs only its button (Cancel) and the progress line take part.
    void ShowRunning(bool running);

    ManualTradeImportRules& m_rules;
    QLineEdit* m_fileNameFormat = nullptr;
    QLineEdit* m_csvFile = nullptr;
    QComboBox* m_format = nullptr;
    QPushButton* m_import = nullptr;
    QCheckBox* m_logWrite = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_set = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progress = nullptr;
    FormatSetRunner m_runFormatSet;
    bool m_closeAtEnd = false;
};

}  // namespace VRK::KORV
