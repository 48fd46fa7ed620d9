/*
 * Derives the application's fonts, colours and icons from the current palette and application
 * font. Colours go through blend and the contrast helpers. withContrast and labelledFill step a
 * colour toward black or white until it reaches a required contrast ratio against given
 * backgrounds, and the named colours build on them. Icons come either from the desktop theme or
 * from bundled SVG resources, recoloured and rendered at several sizes.
 */
#include "ui/look.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QSvgRenderer>
#include <QWidget>

namespace wendra::ui {

namespace {

// A linear mix per channel: 0 gives from, 1 gives to, and 0.5 the midpoint. The result is opaque,
// whatever the inputs' alpha.
QColor blend(const QColor& from, const QColor& to, double amountOfTo) {
  const double keep = 1.0 - amountOfTo;
  return QColor::fromRgbF(static_cast<float>(from.redF() * keep + to.redF() * amountOfTo),
                          static_cast<float>(from.greenF() * keep + to.greenF() * amountOfTo),
                          static_cast<float>(from.blueF() * keep + to.blueF() * amountOfTo));
}

// Judged by the window colour's lightness alone.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

}  // namespace

QFont styledFont(TextStyle style) {
  QFont result = QApplication::font();
  double scale = 1.0;
  bool bold = false;
  switch (style) {
    case TextStyle::largeTitle: scale = 2.0, bold = true; break;
    case TextStyle::title2: scale = 1.35, bold = true; break;
    case TextStyle::title3: scale = 1.2; break;
    case TextStyle::body: break;
    case TextStyle::caption: scale = 0.85; break;
    case TextStyle::caption2: scale = 0.78; break;
  }
  // A font set in pixels reports a point size of -1, so it is scaled by pixel size instead, with a
  // floor of 1 px. As a caption, a 10 pt font becomes 8.5 pt.
  if (result.pointSizeF() > 0) {
    result.setPointSizeF(result.pointSizeF() * scale);
  } else {
    result.setPixelSize(qMax(1, qRound(result.pixelSize() * scale)));
  }
  // Clears bold for the styles not marked bold, even when the application font is bold.
  result.setBold(bold);
  return result;
}

QFont monospacedCaption() {
  QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont caption = styledFont(TextStyle::caption);
  // Takes the caption's size in whichever unit the caption font uses; from the system font it
  // keeps the family and fixed pitch.
  if (caption.pointSizeF() > 0) {
    result.setPointSizeF(caption.pointSizeF());
  } else {
    result.setPixelSize(caption.pixelSize());
  }
  return result;
}

QFont editorFont() {
  // Body text at 13 reads 15 in the editor: the same step up, relative to the user's font.
  QFont result = QApplication::font();
  // A 13 pt font becomes 15 pt; a 14 px font becomes round(16.15) = 16 px.
  constexpr double kEditorScale = 15.0 / 13.0;
  if (result.pointSizeF() > 0) {
    result.setPointSizeF(result.pointSizeF() * kEditorScale);
  } else {
    result.setPixelSize(qRound(result.pixelSize() * kEditorScale));
  }
  return result;
}

double contrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& color) {
    const auto channel = [](double value) {
      // Linearises each sRGB channel; the weighted sum then gives relative luminance, from 0 for
      // black to 1 for white.
      return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
  };
  const double first = luminance(a), second = luminance(b);
  // The ratio runs from 1 for equal luminance to 21 for black against white: (1 + 0.05) / (0 +
  // 0.05).
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor withContrast(const QColor& color, std::initializer_list<QColor> backgrounds, double ratio) {
  const auto weakest = [&](const QColor& candidate) {
    // 21 is the largest possible ratio. With no backgrounds, the colour therefore meets any ratio
    // and is returned unchanged before the average below could divide by zero.
    double least = 21.0;
    for (const QColor& background : backgrounds) least = std::min(least, contrastRatio(candidate, background));
    return least;
  };
  if (weakest(color) >= ratio) return color;
  // Toward black on light backgrounds, toward white on dark ones; the first step that reaches the
  // ratio keeps as much of the hue as it can.
  double lightness = 0;
  for (const QColor& background : backgrounds) lightness += background.lightnessF();
  // The direction follows the average lightness of all backgrounds, not each one separately.
  const bool lightBackgrounds = lightness / static_cast<double>(backgrounds.size()) >= 0.5;
  const QColor target = lightBackgrounds ? QColor(Qt::black) : QColor(Qt::white);
  QColor moved = color;
  // Steps of 2% from the original colour toward the target. At step 50 the result is the target
  // itself, which is returned even if it still falls short. Moved colours lose their alpha.
  for (int step = 1; step <= 50 && weakest(moved) < ratio; ++step) moved = blend(color, target, step / 50.0);
  return moved;
}

QColor blendOver(const QColor& back, const QColor& front, double opacity) { return blend(back, front, opacity); }

QPalette darkPalette() {
  QPalette palette;
  const QColor window(0x2b, 0x2d, 0x31), base(0x1f, 0x20, 0x23), text(0xe8, 0xe8, 0xea);
  const QColor disabledText(0x7a, 0x7c, 0x80);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x41));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Light, QColor(0x4a, 0x4c, 0x52));
  palette.setColor(QPalette::Midlight, QColor(0x42, 0x44, 0x49));
  palette.setColor(QPalette::Mid, QColor(0x25, 0x26, 0x2a));
  palette.setColor(QPalette::Dark, QColor(0x1a, 0x1b, 0x1e));
  palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x12));
  palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(0x8a, 0xb8, 0xff));
  palette.setColor(QPalette::LinkVisited, QColor(0xc0, 0xa0, 0xff));
  palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8c, 0x91));
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  // The colours set above apply to every colour group; only these roles get a separate disabled
  // value.
  for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  palette.setColor(QPalette::Disabled, QPalette::Button, window);
  return palette;
}

// The style's own standard palette, not the system's current one.
QPalette lightPalette() { return QApplication::style()->standardPalette(); }

QColor accentColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor accentTextColor(const QPalette& palette) {
  // The highlight colour, darkened or lightened until it reads as text on the window background.
  return withContrast(accentColor(palette), {palette.color(QPalette::Window)}, kTextContrast);
}

QColor labelledFill(const QColor& tint) {
  // Moving the fill toward black raises the contrast of white labels on it.
  QColor fill = tint;
  // The same 2% steps as withContrast, but always toward black and measured against white labels.
  for (int step = 1; step <= 50 && contrastRatio(Qt::white, fill) < kTextContrast; ++step) {
    fill = blend(tint, Qt::black, step / 50.0);
  }
  return fill;
}

QColor secondaryTextColor(const QPalette& palette) {
  // The text colour, faded 38% toward the window, then pulled back just far enough to keep text
  // contrast on both window and base.
  return withContrast(blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.38),
                      {palette.color(QPalette::Window), palette.color(QPalette::Base)}, kTextContrast);
}

QColor tertiaryTextColor(const QPalette& palette) {
  // Faded further, to 58%, and held only to the lower faint-text contrast.
  return withContrast(blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.58),
                      {palette.color(QPalette::Window), palette.color(QPalette::Base)}, kFaintTextContrast);
}

namespace {

constexpr double kWashOpacity = 0.12;

// Chosen by the application palette, not by any palette a caller passes in.
QColor warningHue() { return isDark(QApplication::palette()) ? QColor(0xff, 0x9f, 0x2e) : QColor(0xd9, 0x6c, 0x00); }

}  // namespace

QColor errorBoxWash(const QPalette& palette) {
  return blendOver(palette.color(QPalette::Window), warningHue(), kWashOpacity);
}

QColor warningOrange() {
  const QPalette& palette = QApplication::palette();
  // Checked against both the plain window and the washed error box, so the same colour reads
  // inside and outside it.
  return withContrast(warningHue(), {palette.color(QPalette::Window), errorBoxWash(palette)}, kTextContrast);
}

QColor stopRed() {
  return labelledFill(isDark(QApplication::palette()) ? QColor(0xe5, 0x48, 0x4d) : QColor(0xd2, 0x2f, 0x2f));
}

QColor destructiveTextRed() {
  const QPalette& palette = QApplication::palette();
  const QColor red = isDark(palette) ? QColor(0xff, 0x80, 0x80) : QColor(0xc6, 0x28, 0x28);
  return withContrast(red, {palette.color(QPalette::Button), palette.color(QPalette::Window)}, kTextContrast);
}

void setTextColor(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  // Only Active and Inactive change. The Disabled group keeps its dimmed text, so a disabled
  // button still looks disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::Text, color);
    palette.setColor(group, QPalette::ButtonText, color);
  }
  widget.setPalette(palette);
}

void markDestructive(QWidget& button) {
  setTextColor(button, destructiveTextRed());
  button.setProperty("destructive", true);
  button.setAccessibleDescription(QStringLiteral("Destructive: takes effect at once, without asking"));
}

namespace {

// Renders the SVG at nine square sizes so QIcon can pick the closest one for each use. Each pixmap
// starts transparent and is painted at the given opacity.
QIcon iconFromSvg(const QByteArray& svg, double opacity) {
  QSvgRenderer renderer(svg);
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48, 64, 96, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(opacity);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QByteArray resource(const QString& path) {
  QFile file(path);
  // An empty array marks a missing or unreadable resource.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QIcon tintedIcon(const QString& name, const QColor& color) {
  // Our icons are drawn in black; the colour is put in before rendering.
  QByteArray svg = resource(QStringLiteral(":/icons/%1.svg").arg(name));
  if (svg.isEmpty()) return {};
  // Replaces every exact "#000000" with the colour's hex value. HexRgb drops alpha, which instead
  // becomes the rendering opacity: a half-transparent colour draws the icon at half opacity.
  svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
  return iconFromSvg(svg, color.alphaF());
}

QIcon themedIcon(const QString& themeName, const QString& fallback, const QColor& color) {
  // A theme icon is used as the theme draws it; color applies only to the bundled fallback.
  if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  return tintedIcon(fallback, color);
}

QIcon applicationIcon() {
  // Rendered here rather than through an icon-engine plugin, which not every Qt install has.
  return iconFromSvg(resource(QStringLiteral(":/icons/wendra-tts.svg")), 1.0);
}

}  // namespace wendra::ui
