// KORVU64R: the trading terminal's program.
#include <QApplication>
#include <QMainWindow>

#include "base/version.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("KORVU");
    QApplication::setApplicationVersion(VRK::Base::VersionText());

    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("KORVU %1").arg(VRK::Base::VersionText()));
    frame.resize(1280, 800);
    frame.show();
    return QApplication::exec();
}
