#pragma once
// The window's look in one place: the type scale (relative to the application font, so the
// user's own font size carries through), the colours taken from the palette (accent, secondary
// and tertiary text) or fixed (orange and red, chosen to read on light and dark palettes), and
// the icons (the freedesktop theme's where it has a fitting one, otherwise our own SVGs drawn in
// a given colour). Stateless; UI thread only (fonts, palettes and pixmaps belong to it).

#include <initializer_list>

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

// Every text colour below reads at least 4.5 : 1 against the background it is drawn on (WCAG AA),
// the faint tertiary one 3 : 1; a colour that would not is moved toward black or white until it does.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kFaintTextContrast = 3.0;

// WCAG 2 contrast ratio of two opaque colours: 1 (same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `color`, darkened or lightened (whichever way its backgrounds leave room) just enough to reach
// `ratio` against every colour of `backgrounds`.
QColor withContrast(const QColor& color, std::initializer_list<QColor> backgrounds, double ratio);
// `back` with `front` laid over it at `opacity`.
QColor blendOver(const QColor& back, const QColor& front, double opacity);

// The dark palette: the desktop asked for a dark style (or a screenshot does).
QPalette darkPalette();
// The style's own light palette.
QPalette lightPalette();

QColor accentColor(const QPalette& palette);
// The accent for text and links on the window background.
QColor accentTextColor(const QPalette& palette);
// A fill for white labels (prominent buttons, the selected segment): `tint`, darkened until white
// text on it reads.
QColor labelledFill(const QColor& tint);
// Text that matters less: between the text and the background colour.
QColor secondaryTextColor(const QPalette& palette);
// Fainter still: placeholders and source lines.
QColor tertiaryTextColor(const QPalette& palette);
// Orange for warning text on the window and on the error box's orange wash.
QColor warningOrange();
// The error box's background: the warning hue washed over the window.
QColor errorBoxWash(const QPalette& palette);
QColor stopRed();
// Red for text on a button or window background (lighter than stopRed on a dark palette, so it
// keeps its contrast there).
QColor destructiveTextRed();

// Makes `widget` draw its text in `color` (sets the WindowText, Text and ButtonText roles) in the
// active and inactive states; a disabled widget keeps the palette's disabled text colour.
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
