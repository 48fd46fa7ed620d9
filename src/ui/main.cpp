// `wendra-tts`: the desktop application. Reads no settings of its own from the command line;
// --help and --version answer before anything needs a display, and Qt's standard options
// (-platform, -style, …) are left to Qt.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>

#include "download/model_store.h"
#include "ui/look.h"
#include "ui/single_instance.h"
#include "ui/ui_texts.h"
#include "ui/wendra_tts_app.h"

namespace {

constexpr const char* kUsage =
    "Usage: wendra-tts [OPTION]...\n"
    "Wendra TTS: text to speech that runs entirely on your computer.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Qt's standard options (such as -style NAME or -platform NAME) are accepted too.\n"
    "Starting wendra-tts while it runs brings its window to the front.\n"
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
    "For scripts and the terminal, see wendra --help.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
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
  const QStringList leftover = QApplication::arguments().mid(1);
  if (!leftover.isEmpty()) {
    std::fprintf(stderr, "wendra-tts: unrecognized argument '%s'\nTry 'wendra-tts --help' for more information.\n",
                 leftover.first().toLocal8Bit().constData());
    return 2;
  }
  QApplication::setApplicationName(QString::fromUtf8(wendra::ui::kAppName));
  QApplication::setApplicationVersion(QStringLiteral(WENDRA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("org.wendra_tts.WendraTTS"));
  QApplication::setWindowIcon(wendra::ui::applicationIcon());

  wendra::ui::SingleInstance instance(QString::fromStdString(wendra::ModelStore::applicationDir()));
  switch (instance.claim()) {
    case wendra::ui::SingleInstance::Claim::secondary:
      if (instance.raiseRunningInstance()) return 0;
      std::fputs(
          "wendra-tts: Wendra TTS is already running on this data folder but could not be asked to show "
          "its window.\n",
          stderr);
      return 1;
    case wendra::ui::SingleInstance::Claim::unguarded:
      std::fprintf(stderr, "wendra-tts: starting without the check for another running Wendra TTS: %s\n",
                   instance.problem().toLocal8Bit().constData());
      break;
    case wendra::ui::SingleInstance::Claim::primary:
      if (!instance.problem().isEmpty()) {
        std::fprintf(stderr, "wendra-tts: %s\n", instance.problem().toLocal8Bit().constData());
      }
      break;
  }

  wendra::AppModelSetup setup;
  if (const char* models = std::getenv("WENDRA_MODELS"); models && *models) {
    setup.downloadPlan.modelsDir = models;
    setup.downloadPlan.files.clear();  // whatever the folder holds counts as installed
  }
  wendra::ui::WendraTTSApp app(std::move(setup));
  QObject::connect(&instance, &wendra::ui::SingleInstance::raiseRequested, &app, &wendra::ui::WendraTTSApp::showWindow);
  app.showWindow();
  return QApplication::exec();
}
