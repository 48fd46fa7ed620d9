#include "ui/look.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

namespace wendra::ui {

namespace {

QColor blend(const QColor& from, const QColor& to, double amountOfTo) {
  const double keep = 1.0 - amountOfTo;
  return QColor::fromRgbF(static_cast<float>(from.redF() * keep + to.redF() * amountOfTo),
                          static_cast<float>(from.greenF() * keep + to.greenF() * amountOfTo),
                          static_cast<float>(from.blueF() * keep + to.blueF() * amountOfTo));
}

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
  if (result.pointSizeF() > 0) {
    result.setPointSizeF(result.pointSizeF() * scale);
  } else {
    result.setPixelSize(qMax(1, qRound(result.pixelSize() * scale)));
  }
  result.setBold(bold);
  return result;
}

QFont monospacedCaption() {
  QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont caption = styledFont(TextStyle::caption);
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
  constexpr double kEditorScale = 15.0 / 13.0;
  if (result.pointSizeF() > 0) {
    result.setPointSizeF(result.pointSizeF() * kEditorScale);
  } else {
    result.setPixelSize(qRound(result.pixelSize() * kEditorScale));
  }
  return result;
}

QColor accentColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor secondaryTextColor(const QPalette& palette) {
  return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.38);
}

QColor tertiaryTextColor(const QPalette& palette) {
  return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.58);
}

QColor warningOrange() {
  // One hue for both palettes: dark enough for white backgrounds, bright enough for dark ones.
  const bool dark = isDark(QApplication::palette());
  return dark ? QColor(0xff, 0x9f, 0x2e) : QColor(0xd9, 0x6c, 0x00);
}

QColor stopRed() { return isDark(QApplication::palette()) ? QColor(0xe5, 0x48, 0x4d) : QColor(0xd2, 0x2f, 0x2f); }

QColor destructiveTextRed() {
  return isDark(QApplication::palette()) ? QColor(0xff, 0x80, 0x80) : QColor(0xc6, 0x28, 0x28);
}

void setTextColor(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget.setPalette(palette);
}

void markDestructive(QWidget& button) {
  setTextColor(button, destructiveTextRed());
  button.setProperty("destructive", true);
  button.setAccessibleDescription(QStringLiteral("Destructive: takes effect at once, without asking"));
}

namespace {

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
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QIcon tintedIcon(const QString& name, const QColor& color) {
  // Our icons are drawn in black; the colour is put in before rendering.
  QByteArray svg = resource(QStringLiteral(":/icons/%1.svg").arg(name));
  if (svg.isEmpty()) return {};
  svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
  return iconFromSvg(svg, color.alphaF());
}

QIcon themedIcon(const QString& themeName, const QString& fallback, const QColor& color) {
  if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  return tintedIcon(fallback, color);
}

QIcon applicationIcon() {
  // Rendered here rather than through an icon-engine plugin, which not every Qt install has.
  return iconFromSvg(resource(QStringLiteral(":/icons/wendra-tts.svg")), 1.0);
}

}  // namespace wendra::ui
