// `wendra-tts`: the desktop application. --help and --version answer before anything needs a
// display, and Qt's standard options (-platform, -style, …) are left to Qt. The first start on a
// data folder becomes the running instance; a later one hands its request (show the window,
// speak the selection, open a file, …) to it over the session bus and exits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>

#include "core/model_store.h"
#include "speech/interrupt_watcher.h"
#include "ui/cursor_blink_timeout.h"
#include "ui/desktop_appearance.h"
#include "ui/global_shortcuts.h"
#include "ui/instance_channel.h"
#include "ui/instance_request.h"
#include "ui/instance_service.h"
#include "ui/look.h"
#include "ui/mpris_service.h"
#include "ui/single_instance.h"
#include "ui/ui_texts.h"
#include "ui/wendra_tts_app.h"

namespace {

using namespace wendra::ui;

constexpr const char* kUsage =
    "Usage: wendra-tts [OPTION]... [FILE]\n"
    "Wendra TTS: text to speech that runs entirely on your computer.\n"
    "\n"
    "With FILE (.txt, .md, .html, .pdf, .epub), its text is opened in the editor. Each option\n"
    "below reaches the running Wendra TTS, or starts it (in the tray, where there is one) when\n"
    "none runs; they are what a keyboard shortcut in the desktop's settings would run.\n"
    "\n"
    "      --speak-selection  speak the text selected in any application\n"
    "      --speak-clipboard  speak the clipboard's text\n"
    "      --speak TEXT       speak TEXT\n"
    "      --stop             stop speaking\n"
    "      --pause-resume     pause the speech, or resume it where it was paused\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Qt's standard options (such as -style NAME or -platform NAME) are accepted too.\n"
    "Starting wendra-tts while it runs brings its window to the front. Scripts can also call\n"
    "org.wendra_tts.WendraTTS on the session bus (see wendra-tts(1)).\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME          where the models, partial downloads and history are kept\n"
    "                         (in \"Wendra TTS\" there; default ~/.local/share)\n"
    "  WENDRA_MODEL_BASE_URL  where the model files are downloaded from\n"
    "  WENDRA_MODELS=DIR      use the model set in DIR as it is, without the download and its\n"
    "                         size checks (benchmark and custom sets)\n"
    "  WENDRA_THREADS=N       threads per model run, 1 to 256 (default: the physical cores, at most 4)\n"
    "  XDG_CACHE_HOME         where optimized copies of the models are kept for fast loading\n"
    "                         (in wendra/ort there; default ~/.cache)\n"
    "\n"
    "Exit status: 0 success; 1 the running instance could not be reached or refused; 2 wrong usage;\n"
    "128 + N after quitting on signal N (SIGTERM, SIGHUP, SIGINT, SIGQUIT).\n"
    "For scripts and the terminal, see wendra --help.\n";

int usageError(const char* message) {
  std::fprintf(stderr, "wendra-tts: %s\nTry 'wendra-tts --help' for more information.\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("wendra-tts %s\n", WENDRA_VERSION);
      return 0;
    }
  }

  QApplication application(argc, argv);  // takes Qt's own options out of the arguments
  StartOptions options;
  try {
    options = parseStartArguments(QApplication::arguments().mid(1), QDir::currentPath());
  } catch (const StartUsageError& error) {
    return usageError(error.what());
  }
  options.request.platformData = platformDataFromEnvironment();
  QApplication::setApplicationName(QString::fromUtf8(kAppName));
  QApplication::setApplicationVersion(QStringLiteral(WENDRA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("org.wendra_tts.WendraTTS"));
  QApplication::setWindowIcon(applicationIcon());
  const wendra::ui::CursorBlinkTimeout blinkTimeout;  // an idle window then wakes for nothing

  SingleInstance instance(QString::fromStdString(wendra::ModelStore::applicationDir()));
  const SingleInstance::Claim claim = instance.claim();
  const QString busName = instanceBusName(instance.key());
  switch (claim) {
    case SingleInstance::Claim::secondary: {
      QString error;
      if (sendToRunningInstance(options.request, busName, &error)) return 0;
      std::fprintf(stderr, "wendra-tts: Wendra TTS is already running on this data folder, but %s.\n",
                   error.toLocal8Bit().constData());
      return 1;
    }
    case SingleInstance::Claim::unguarded:
      std::fprintf(stderr, "wendra-tts: starting without the check for another running Wendra TTS: %s\n",
                   instance.problem().toLocal8Bit().constData());
      break;
    case SingleInstance::Claim::primary: break;
  }

  // The desktop's dark style, which Qt 6.4 does not apply by itself.
  wendra::ui::DesktopAppearance appearance(QDBusConnection::sessionBus());
  wendra::AppModelSetup setup;
  if (const char* models = std::getenv("WENDRA_MODELS"); models && *models) {
    setup.downloadPlan.modelsDir = models;
    setup.downloadPlan.files.clear();  // whatever the folder holds counts as installed
  }
  WendraTTSApp app(std::move(setup));
  InstanceService service(app);
  QString busError;
  // Without the guard, another instance may hold the names: this one then runs on its own.
  if (claim == SingleInstance::Claim::primary && !service.publish(QDBusConnection::sessionBus(), busName, &busError)) {
    std::fprintf(stderr, "wendra-tts: a second start cannot bring this window forward (%s).\n",
                 busError.toLocal8Bit().constData());
  }
  // The desktop-wide shortcuts belong to the session's application, not to every data folder's.
  GlobalShortcuts shortcuts(QDBusConnection::sessionBus());
  QObject::connect(&shortcuts, &GlobalShortcuts::activated, &app, [&app](const QString& id) {
    if (const auto request = requestForAction(id, {})) app.carryOut(*request);
  });
  if (service.ownsApplicationName()) shortcuts.start();
  // Media keys and the desktop's media controls, on the same connection as the names above.
  MprisService mpris(app.model(), QDBusConnection::sessionBus(), [&app] { app.showWindow(); });
  // Started by the bus, the call that caused the start says what to do; a speech request keeps
  // the window in the tray where there is one.
  if (!options.busActivated) app.carryOut(options.request);
  // SIGTERM (a logout, `kill`), SIGHUP, SIGQUIT and Ctrl+C in the terminal quit as the Quit command
  // does, so the history's last write is waited for when `app` goes; a second signal during that
  // wait ends the process at once.
  int stopSignal = 0;
  std::optional<wendra::InterruptWatcher> stopSignals(std::in_place, [&](int signal) {
    stopSignal = signal;
    app.quit();
  });
  const int status = QApplication::exec();
  stopSignals.reset();
  return stopSignal != 0 ? wendra::exitStatusAfter(stopSignal) : status;
}
