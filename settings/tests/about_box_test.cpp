// The about box: the version line from the build's constants, the pictures centred in their
// frames, the maker's texts and the two links.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "korvu_version.h"
#include "settings/about_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Settings {
namespace {

TEST(AboutBox, TheVersionLineComesFromTheBuildsVersionConstants)
{
    EXPECT_EQ(AboutVersionLine(), "Version No. 3.315.116     Revision. 653");
    EXPECT_EQ(AboutVersionLine(KORVU_VERSION_MAJOR, KORVU_VERSION_MINOR, KORVU_VERSION_PATCH, KORVU_VERSION_TWEAK),
              AboutVersionLine());
    EXPECT_STREQ(KORVU_VERSION_TEXT, "3.315.116.653");
    EXPECT_EQ(AboutVersionLine(1, 2, 3, 4), "Version No. 1.2.3     Revision. 4");
}

TEST(AboutBox, LayoutImageCentresThePictureInItsFrame)
{
    struct Case {
        const char* name;
        QRect frame;
        int side;
        QSize own;
        QRect expected;
    };
    const Case cases[] = {
        {"large picture in a larger frame", QRect(10, 20, 190, 230), 150, {}, QRect(30, 60, 150, 150)},
        {"small icon", QRect(0, 0, 24, 30), 20, {}, QRect(2, 5, 20, 20)},
        {"the image's own size wins", QRect(0, 0, 40, 40), 20, QSize(16, 10), QRect(12, 15, 16, 10)},
        {"a frame smaller than the picture", QRect(0, 0, 100, 100), 150, {}, QRect(-25, -25, 150, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LayoutImageRect(c.frame, c.side, c.own), c.expected);
    }
}

TEST(AboutBox, ShowsTheMakersTextsAndOpensItsLinksOutside)
{
    VRK::UI::Test::App();
    std::vector<QUrl> opened;
    DlgAbout box(nullptr, [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const AboutContent& content = TheAboutContent();
    EXPECT_EQ(box.windowTitle(), "About Us");
    EXPECT_EQ(box.VersionLine()->text(), "Version No. 3.315.116     Revision. 653");
    EXPECT_EQ(box.CompanyName()->text().toStdString(), content.companyName);
    EXPECT_EQ(box.Address()->text().toStdString(), content.address);
    EXPECT_EQ(box.Telephone()->text().toStdString(), content.telephone);
    EXPECT_EQ(box.EmailLink()->text().toStdString(), content.email);
    EXPECT_EQ(box.WebLink()->text().toStdString(), content.webSite);
    EXPECT_EQ(box.WebLink()->toolTip(), "Visit web site.");
    EXPECT_TRUE(box.WebLink()->isFlat());

    box.EmailLink()->click();
    box.WebLink()->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QString::fromStdString("mailto:" + content.email)));
    EXPECT_EQ(opened[1], QUrl(QString::fromStdString(content.webSite)));

    // Each picture at its size, in the middle of its frame.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int side = i == 0 ? 150 : 20;
        EXPECT_EQ(box.Picture(i)->size(), QSize(side, side));
        EXPECT_LE(std::abs(box.Picture(i)->geometry().center().x() - box.PictureFrame(i)->rect().center().x()), 1);
        EXPECT_LE(std::abs(box.Picture(i)->geometry().center().y() - box.PictureFrame(i)->rect().center().y()), 1);
    }
    // Every text fits inside the box.
    for (QWidget* w :
         std::initializer_list<QWidget*>{box.CompanyName(), box.Address(), box.Telephone(), box.EmailLink(),
                                         box.WebLink(), box.VersionLine(), box.OkButton()})
        EXPECT_TRUE(box.rect().contains(w->geometry())) << w->objectName().toStdString();

    box.OkButton()->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace VRK::Settings
