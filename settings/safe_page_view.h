#pragma once
// The view of a page from outside: a QTextBrowser that follows no link by itself (the
// owner decides on every click) and loads no resource but the pictures carried inside
// the page as "data:" addresses, so a page can make it read neither a file nor the net.

#include <QTextBrowser>

namespace VRK::Settings {

// Thread: the UI thread.
class CSafePageView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit CSafePageView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace VRK::Settings
