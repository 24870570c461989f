#pragma once
// "Netpostion Import" (dialog 600): a file box with its browse button, Import, Cancel, and
// "Formate", which shows the expected columns in "Format" (dialog 603, grid CFromateGrid).
// The Import button's decisions are NetPositionImportRules'; the widgets show and forward.

#include <functional>
#include <string>

#include "trades/net_position_import.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

class QLineEdit;
class QPushButton;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr int kNetPositionImportDialogId = 600;
inline constexpr int kNetPositionImportButton = 2087;
inline constexpr int kNetPositionCancelButton = 2088;
inline constexpr int kNetPositionFileEdit = 2089;
inline constexpr int kNetPositionFormatButton = 1189;
inline constexpr int kFormatDialogId = 603;
inline constexpr int kFormatGridId = 1277;
inline constexpr const char* kNetPositionImportCaption = "Netpostion Import";

// What the Import button does with the file box's text. Thread: the UI thread.
class NetPositionImportRules {
public:
    enum class Outcome { Stay, Close };
    NetPositionImportRules(TradeImportSettings& settings, NetPositionImportServices services, VRK::UI::IMessageBox* box)
        : m_settings(settings), m_services(std::move(services)), m_box(box)
    {
    }
    Outcome OnImport(const std::string& path);

private:
    void Tell(const std::string& text);

    TradeImportSettings& m_settings;
    NetPositionImportServices m_services;
    VRK::UI::IMessageBox* m_box;
};

// The 23 fields of the import file: number, name, format. Thread: the UI thread.
class CFromateGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    explicit CFromateGrid(QWidget* parent = nullptr);
};

// Thread: the UI thread.
class CDlgFormate final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    explicit CDlgFormate(QWidget* parent = nullptr);
    CFromateGrid& Grid() { return *m_grid; }

private:
    CFromateGrid* m_grid = nullptr;
};

// Thread: the UI thread.
class CDlgNetpostionImport final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CDlgNetpostionImport(NetPositionImportRules& rules, QWidget* parent = nullptr);
    QLineEdit& FileEdit() { return *m_file; }
    void OnImport();
    void OnBrowse();
    void OnFormate();

private:
    NetPositionImportRules& m_rules;
    QLineEdit* m_file = nullptr;
};

}  // namespace VRK::KORV
