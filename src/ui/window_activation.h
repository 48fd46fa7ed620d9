#pragma once
// Hands the activation token of the start that asked for the window to the platform, so that
// the compositor or window manager lets the raised window take the focus: GNOME and KDE refuse
// focus to a window that asks without one. UI thread only.

#include <QVariantMap>

namespace wendra::ui {

// Uses the "activation-token" (Wayland's xdg-activation) and "desktop-startup-id" (X11 startup
// notification) of org.freedesktop.Application's platform data for the next window activation.
void useActivationToken(const QVariantMap& platformData);

}  // namespace wendra::ui
