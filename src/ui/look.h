#pragma once
// The window's look in one place: the type scale (relative to the application font, so the
// user's own font size carries through), the colours taken from the palette (accent, secondary
// and tertiary text) or fixed (orange and red, chosen to read on light and dark palettes), and
// the icons (the freedesktop theme's where it has a fitting one, otherwise our own SVGs drawn in
// a given colour). Stateless; UI thread only (fonts, palettes and pixmaps belong to it).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

class QWidget;
class QPushButton;

namespace wendra::ui {

enum class TextStyle { largeTitle, title2, title3, body, caption, caption2 };

// The application font scaled to `style`, bold where the style is.
QFont styledFont(TextStyle style);
// The system's fixed-pitch font at caption size: technical details that people copy.
QFont monospacedCaption();
// The editor's font: the application font one step larger than body, for reading long texts.
QFont editorFont();

QColor accentColor(const QPalette& palette);
// Text that matters less: between the text and the background colour.
QColor secondaryTextColor(const QPalette& palette);
// Fainter still: placeholders and source lines.
QColor tertiaryTextColor(const QPalette& palette);
QColor warningOrange();
QColor stopRed();
// Red for text on a button or window background (lighter than stopRed on a dark palette, so it
// keeps its contrast there).
QColor destructiveTextRed();

// Makes `widget` draw its text in `color` (sets the WindowText, Text and ButtonText roles).
void setTextColor(QWidget& widget, const QColor& color);
// Gives a button the destructive role: its label in red, and "destructive" in its description
// for assistive technology.
void markDestructive(QWidget& button);

// One of our own icons ("waveform-circle", "warning", "play", …), drawn in `color`.
QIcon tintedIcon(const QString& name, const QColor& color);
// The theme's icon `themeName` when the theme has it, else our `fallback` drawn in `color`.
QIcon themedIcon(const QString& themeName, const QString& fallback, const QColor& color);
// The application icon (window, tray, desktop entry).
QIcon applicationIcon();

}  // namespace wendra::ui
