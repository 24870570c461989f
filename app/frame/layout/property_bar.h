#pragma once
// The "Property" pane: a disabled box naming the current source over the property tree;
// each edit goes to the source named in the box ("KORVU Property", "Access Property", or
// the plug-in whose sheet filled the list).

#include <QComboBox>
#include <cstdint>
#include <functional>

#include "ui/docking_control_bar.h"
#include "ui/settings/property_tree.h"

namespace VRK::KORV {

inline constexpr const char* kKorvuPropertySource = "KORVU Property";
inline constexpr const char* kAccessPropertySource = "Access Property";
inline constexpr int kGlobalPropertyCommand = 35037;

using CPropertyList = UI::PropertyTree;

// Thread: UI; no shared state.
class CPropertyBar : public UI::CKORVUDockingControlBar {
    Q_OBJECT
public:
    using PluginChangeFn = void (*)(UI::CVRKPProp* property, std::uint64_t context);

    explicit CPropertyBar(QWidget* parent = nullptr);
    ~CPropertyBar() override;

    CPropertyList& GetList() { return *m_list; }
    QComboBox& GetSourceBox() { return *m_source; }
    QString GetSourceTitle() const { return m_source->currentText(); }

    // Puts the title in the source box and selects it.
    void SetSourceTitle(const QString& title, bool reset);
    void SetPluginCallback(PluginChangeFn callback, std::uint64_t context);

    // Where an edit goes, by the source box's text.
    std::function<void(UI::CVRKPProp*)> OnSettingsPropertyChanged;
    std::function<void(UI::CVRKPProp*)> SendAccessPropertyChange;

    void OnPropertyChanged(UI::CVRKPProp* property);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QComboBox* m_source = nullptr;
    CPropertyList* m_list = nullptr;
    PluginChangeFn m_pluginCallback = nullptr;
    std::uint64_t m_pluginContext = 0;
};

// A server update of one access property shown in the pane: only while the source is
// "Access Property" and the list holds the id. Value types: 0 int, 1 flag ("true" only),
// 2 long, 3 double, others text. False when dropped.
bool OnAccessPropertyChanged(CPropertyBar& bar, std::uint32_t id, std::int32_t valueType, const std::string& text,
                             bool visible);

}  // namespace VRK::KORV
