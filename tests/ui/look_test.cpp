// The look's own colours: every text colour reads against the background it is drawn on, in the
// light and the dark palette (WCAG AA: 4.5 : 1 for text, 3 : 1 for the faint tertiary lines).

#include "ui/look.h"

#include <QApplication>
#include <QWidget>

#include "window_fixture.h"

namespace wendra::ui {
namespace {

// Checks contrastRatio against reference pairs: black on white is the maximum of 21 : 1, a mid
// grey lands just under the 4.5 text threshold, and the orange-on-wash pair near 2.6 is a failing
// case that the helper must report as such.
TEST(LookTest, ContrastRatioFollowsWcag) {
  test::widgetApplication();
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  // The error title as it was: orange on its own wash.
  EXPECT_NEAR(contrastRatio(QColor(0xd9, 0x6c, 0x00), QColor(0xec, 0xdf, 0xd2)), 2.6, 0.05);
}

TEST(LookTest, EveryTextColourReadsOnItsBackground) {
  test::widgetApplication();
  // Saves the application palette so that the setPalette calls in the loop do not leak into later
  // tests; it is put back at the end.
  const QPalette original = QApplication::palette();
  for (const bool dark : {false, true}) {
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    // Reads the palette back from the application rather than using the returned one, so the
    // checks see the palette the application actually holds.
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor button = palette.color(QPalette::Button);
    // Each row pairs a foreground with the background it is drawn on and the least ratio it must
    // reach; only the tertiary rows use the fainter threshold.
    const struct {
      const char* what;
      QColor text;
      QColor background;
      double least;
    } pairs[] = {
        {"secondary text on the window", secondaryTextColor(palette), window, kTextContrast},
        {"secondary text on the editor", secondaryTextColor(palette), base, kTextContrast},
        {"placeholder on the editor", tertiaryTextColor(palette), base, kFaintTextContrast},
        {"source line on the window", tertiaryTextColor(palette), window, kFaintTextContrast},
        {"error title on the window", warningOrange(), window, kTextContrast},
        {"error title on the error box", warningOrange(), errorBoxWash(palette), kTextContrast},
        {"destructive label on a button", destructiveTextRed(), button, kTextContrast},
        {"Stop label on its red", Qt::white, stopRed(), kTextContrast},
        {"Speak label on the accent", Qt::white, labelledFill(accentColor(palette)), kTextContrast},
        {"link on the window", accentTextColor(palette), window, kTextContrast},
        {"body text on the window", palette.color(QPalette::WindowText), window, kTextContrast},
    };
    for (const auto& pair : pairs) {
      // The same rows run once per palette, so the trace prefixes each failure with the palette
      // and the row.
      SCOPED_TRACE(std::string(dark ? "dark: " : "light: ") + pair.what);
      // The streamed hex names show both failing colours without a debugger.
      EXPECT_GE(contrastRatio(pair.text, pair.background), pair.least)
          << pair.text.name().toStdString() << " on " << pair.background.name().toStdString();
    }
  }
  QApplication::setPalette(original);
}

}  // namespace
}  // namespace wendra::ui
