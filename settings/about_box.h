#pragma once
// The "About Us" box: our picture and three small icons centred in their frames, the
// maker's name, address and telephone, the e-mail and web links, and the version line
// from the build's version constants. The texts and pictures are kept in one place here.

#include <functional>
#include <string>

#include <QRect>
#include <QSize>
#include <QUrl>

#include "ui/korvu_dialog.h"

class QLabel;
class QPushButton;

namespace VRK::Settings {

// The maker's texts: our own, no real company.
struct AboutContent {
    std::string companyName;
    std::string address;  // several lines
    std::string telephone;
    std::string email;    // opened as "mailto:" + email
    std::string webSite;  // shown and opened as it stands
};
const AboutContent& TheAboutContent();

inline constexpr const char* kAboutTitle = "About Us";
inline constexpr const char* kWebSiteTip = "Visit web site.";

// "Version No. 3.315.116     Revision. 653": major, minor and build joined by dots, three
// blanks, then "  Revision. " and the revision.
std::string AboutVersionLine(int major, int minor, int build, int revision);
// The line of this build's version constants.
std::string AboutVersionLine();

// Where a picture sits in its frame: centred, at the side given (150 for the large
// picture, 20 for the icons) unless the image says its own size.
QRect LayoutImageRect(const QRect& frame, int side, const QSize& imageDefault = {});

// Our pictures: 0 the large one (150 x 150), 1 telephone, 2 letter, 3 globe (20 x 20).
QPixmap AboutPicture(int index);

// Thread: the UI thread; run modally by the About command.
class DlgAbout final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    // `openUrl` opens an address outside the program; unset: the desktop's handler.
    explicit DlgAbout(QWidget* parent = nullptr, std::function<bool(const QUrl&)> openUrl = {});

    QLabel* Picture(int index) const { return m_pictures[index]; }
    QWidget* PictureFrame(int index) const { return m_frames[index]; }
    QLabel* CompanyName() const { return m_company; }
    QLabel* Address() const { return m_address; }
    QLabel* Telephone() const { return m_telephone; }
    QPushButton* EmailLink() const { return m_email; }
    QPushButton* WebLink() const { return m_web; }
    QLabel* VersionLine() const { return m_version; }
    QPushButton* OkButton() const { return m_ok; }

    // Centres picture `index` in its frame and redraws it.
    void LayoutImage(int index);

private:
    QPushButton* MakeLink(const QString& text, const QUrl& target, const char* name);

    std::function<bool(const QUrl&)> m_openUrl;
    QWidget* m_frames[4] = {};
    QLabel* m_pictures[4] = {};
    QLabel* m_company = nullptr;
    QLabel* m_address = nullptr;
    QLabel* m_telephone = nullptr;
    QPushButton* m_email = nullptr;
    QPushButton* m_web = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace VRK::Settings
