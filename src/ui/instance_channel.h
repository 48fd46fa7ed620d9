#pragma once
// How a start of `wendra-tts` reaches the instance already running on its data folder: over the
// session bus, to the instance's own name (made from the data folder's key, so it names exactly
// that instance even when several data folders are in use), as one call of
// org.freedesktop.Application, the interface launchers use too. UI thread only.

#include <QString>

#include "ui/instance_request.h"

namespace wendra::ui {

// The bus name of the instance on the data folder whose SingleInstance::key() is `key`.
QString instanceBusName(const QString& key);

// Sends `request` to the instance named `busName`, waiting up to `startLimitMs` for it to appear
// on the bus (it may have taken the lock a moment ago and still be starting). True once the
// instance has accepted the request; otherwise false with the reason in `error`.
bool sendToRunningInstance(const InstanceRequest& request, const QString& busName, QString* error,
                           int startLimitMs = 10'000);

}  // namespace wendra::ui
