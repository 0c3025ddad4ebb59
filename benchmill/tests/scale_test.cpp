// The window at a scale factor of 2 on a 1600 x 1000 screen: it opens within the screen and
// can be made as small as the screen. The scale and the screen are set before the application
// starts, so this test has a program of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>

#include "benchmill/form1.h"
#include "benchmill/tests/fixtures.h"
#include "platform/ui/qt_prompter.h"

namespace benchmill {
namespace {

// A title bar and a window frame take about this much beyond the window's own size.
constexpr int kFrameAllowance = 40;

TEST(ScaleTest, TheWindowFitsAHalfSizedScreenAndShrinksToIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devicePixelRatio(), 2);
    const QRect available = screen->availableGeometry();
    ASSERT_EQ(available.size(), QSize(800, 500));  // 1600 x 1000 pixels at twice the size

    ui::ScriptedPrompter prompter;
    Form1 window{testing::sourceData(), &prompter, std::make_unique<testing::FakeScript>(nullptr)};
    window.show();
    QApplication::processEvents();
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(least.width(), available.width()) << least.width();
    EXPECT_LE(least.height() + kFrameAllowance, available.height()) << least.height();
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height() + kFrameAllowance, available.height()) << window.height();

    const QSize small(available.width(), available.height() - kFrameAllowance);
    window.resize(small);
    QApplication::processEvents();
    EXPECT_EQ(window.size(), small);
}

}  // namespace
}  // namespace benchmill

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 1000,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ui::installQtEventLoop();
    return RUN_ALL_TESTS();
}
