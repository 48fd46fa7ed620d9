// The text cursor stops blinking after a spell without input and blinks again at the next key.

#include "ui/cursor_blink_timeout.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "window_fixture.h"

namespace wendra::ui {
namespace {

using namespace std::chrono_literals;

TEST(CursorBlinkTimeoutTest, StopsAfterIdleAndResumesOnInput) {
  test::widgetApplication();
  QApplication::setCursorFlashTime(1000);
  QPlainTextEdit editor;
  editor.show();
  {
    CursorBlinkTimeout timeout(50ms);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::cursorFlashTime(), 0, 5000);
    QTest::keyClick(&editor, Qt::Key_A);
    EXPECT_EQ(QApplication::cursorFlashTime(), 1000);
    EXPECT_EQ(editor.toPlainText(), "a");  // the key still reaches the editor
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::cursorFlashTime(), 0, 5000);
  }
  EXPECT_EQ(QApplication::cursorFlashTime(), 1000);  // the desktop's setting is given back
}

TEST(CursorBlinkTimeoutTest, LeavesADesktopWithoutBlinkingAlone) {
  test::widgetApplication();
  QApplication::setCursorFlashTime(0);
  QPlainTextEdit editor;
  editor.show();
  CursorBlinkTimeout timeout(10ms);
  QTest::qWait(50);
  QTest::keyClick(&editor, Qt::Key_A);
  EXPECT_EQ(QApplication::cursorFlashTime(), 0);
}

}  // namespace
}  // namespace wendra::ui
