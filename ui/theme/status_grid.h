#pragma once
// The two read-only status grids and the pop-up contents that hold them: the connection
// pop-up (one row per exchange, an indicator for its access-server gateway and one for its
// broadcast gateway) and the plug-in timing list with its detail box.

#include <QWidget>

#include <map>
#include <optional>
#include <string>

#include "ui/grid/korvu_grid_ctrl.h"

namespace VRK::UI {

class IMessageBox;

// One exchange's two lights in the connection pop-up.
struct ConnectionLights {
    bool AccessOpen = false;     // its access-server gateway is open
    bool BroadcastOpen = false;  // its broadcast gateway is open
};

// What the connection pop-up shows of the sessions; the shell answers from the session's
// tables. Thread: UI (read at creation).
class IConnectionLightsSource {
public:
    virtual ~IConnectionLightsSource() = default;
    // Per exchange of the logged-in user, in name order.
    virtual std::map<std::string, ConnectionLights> Lights() const = 0;
};

// What the plug-in host tells about its timed functions. Thread: UI (read at creation).
class IPluginTimingTable {
public:
    virtual ~IPluginTimingTable() = default;
    // Per plug-in (by its host key), the time of each timed function, in name order.
    virtual std::map<std::string, std::map<std::string, double>> TimingTable() const = 0;
    // The plug-in's name from the host's module table; none without a module record.
    virtual std::optional<std::string> ModuleName(const std::string& plugin) const = 0;
};

inline constexpr int kStatusGridControlId = 1277;
inline constexpr int kImageClosed = 0;
inline constexpr int kImageOpen = 1;

// The 16 by 16 indicator images: 0 not open, 1 open.
QIcon StatusImage(int image);

// Thread: UI; the row map points into the grid's own rows.
class CStatusGrid : public CKORVUGridCtrl {
    Q_OBJECT
public:
    explicit CStatusGrid(const IConnectionLightsSource& lights, QWidget* parent = nullptr);
    // The window's creation steps: columns, rows, colours, widths, the pop-up's size.
    int OnCreate();
    void ClearRows();
    void SetRow(const std::string& exchange, int accessImage, int broadcastImage);
    void FillRows();
    // The pop-up's size from the columns and the list: (widths + 10, list height + 7).
    QSize GetPopupSize() const { return m_popupSize; }
    CVRKPGridRow* FindRow(const std::string& exchange) const;

private:
    const IConnectionLightsSource& m_lights;
    std::map<std::string, CVRKPGridRow*> m_rows;
    QSize m_popupSize;
};

// Thread: UI; the row map points into the grid's own rows.
class CDllStatusGrid : public CKORVUGridCtrl {
    Q_OBJECT
public:
    CDllStatusGrid(const IPluginTimingTable& timing, IMessageBox& messageBox, QWidget* parent = nullptr);
    int OnCreate();
    void ClearRows();
    void SetRow(const std::string& plugin, const std::string& functions, double total);
    void FillRows();
    // The detail of the selected row ("function:time" lines); shows it in the "INFO" box.
    void OnLButtonDblClk();
    // The detail text of a plug-in, empty when it has no times.
    std::string DetailText(const std::string& plugin) const;
    QSize GetPopupSize() const { return m_popupSize; }
    CVRKPGridRow* FindRow(const std::string& plugin) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const IPluginTimingTable& m_timing;
    IMessageBox& m_messageBox;
    std::map<std::string, CVRKPGridRow*> m_rows;
    std::map<std::string, std::map<std::string, double>> m_times;
    QSize m_popupSize;
};

// The connection pop-up's content. Thread: UI.
class CStatusDescription : public QWidget {
    Q_OBJECT
public:
    explicit CStatusDescription(const IConnectionLightsSource& lights, QWidget* parent = nullptr);
    ~CStatusDescription() override;
    CStatusGrid* GetGrid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CStatusGrid* m_grid = nullptr;
};

// The plug-in status content; nothing in the program opens it. Thread: UI.
class CDllStatusDescription : public QWidget {
    Q_OBJECT
public:
    CDllStatusDescription(const IPluginTimingTable& timing, IMessageBox& messageBox, QWidget* parent = nullptr);
    ~CDllStatusDescription() override;
    CDllStatusGrid* GetGrid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CDllStatusGrid* m_grid = nullptr;
};

}  // namespace VRK::UI
