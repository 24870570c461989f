// The Save As box of a watch and the keys typed before it shows: the rule in a table, and the
// real box offscreen over a window whose grid has the focus, with the name typed while the box
// was being built.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <string>

#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_save_box.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

TEST(WatchSaveBox, EarlyInputIsHeldForTheNameBoxUntilTheBoxShows)
{
    using K = EarlyInputKind;
    using F = EarlyInputFate;
    struct Case {
        K kind;
        bool inside, shown;
        F fate;
    };
    const Case cases[] = {
        {K::KeyPress, false, false, F::HoldForNameBox},
        {K::KeyRelease, false, false, F::HoldForNameBox},
        {K::ShortcutOverride, false, false, F::Swallow},  // no shortcut behind the box
        {K::MouseButton, false, false, F::Swallow},
        {K::Other, false, false, F::Pass},
        {K::KeyPress, true, false, F::Pass},  // already the box's
        {K::MouseButton, true, false, F::Pass},
        {K::KeyPress, false, true, F::Pass},  // the box's modality decides from here
        {K::ShortcutOverride, false, true, F::Pass},
        {K::MouseButton, false, true, F::Pass},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideEarlyInput(c.kind, c.inside, c.shown), c.fate)
            << static_cast<int>(c.kind) << " inside " << c.inside << " shown " << c.shown;
}

// A letter as the window system delivers it to the widget with the focus, queued.
void PostKey(QWidget* widget, QChar c)
{
    const int key = Qt::Key_A + (c.toUpper().unicode() - 'A');
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
}

// "Banks" typed right after the command, while the box was still being built: it lands in
// the box's name box, the grid behind gets none of it, and the save goes to Banks.qrf.
TEST(WatchSaveBox, KeysTypedBeforeTheBoxShowsNameTheWatch)
{
    UI::Test::App();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QMainWindow window;
    auto* grid = new QLineEdit(&window);
    window.setCentralWidget(grid);
    window.show();
    QApplication::setActiveWindow(&window);
    grid->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), grid);

    for (const QChar c : QStringLiteral("Banks"))
        PostKey(grid, c);
    // Once the box is up: what its name box holds, then Save (or Cancel on an empty name, so
    // a failure ends the box instead of leaving it open).
    QString named;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        poll.stop();
        if (auto* name = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            named = name->text();
        if (named.isEmpty())
            box->reject();
        else
            QMetaObject::invokeMethod(box, "accept");  // Save, with the box's own checks
    });
    poll.start(0);

    CWatchSaveDialog chooser;
    std::string path;
    const bool chosen = chooser.ChooseSavePath(&window, folder.path().toStdString(), {}, path);
    EXPECT_EQ(named, "Banks");
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, QDir(folder.path()).filePath(QStringLiteral("Banks.qrf")).toStdString());
    EXPECT_EQ(grid->text(), "") << "no key reached the grid behind the box";
}

}  // namespace
}  // namespace VRK::Quotix
