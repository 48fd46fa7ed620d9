// Speak Selection on a real X server (a private Xvfb): another application (xclip) owns the
// primary selection, and a second `wendra-tts --speak-selection` makes the running instance speak
// that text, not the clipboard's.

#include <QClipboard>
#include <QDBusConnection>
#include <QProcess>

#include "support/private_session_bus.h"
#include "support/scoped_environment.h"
#include "ui/instance_channel.h"
#include "ui/instance_service.h"
#include "ui/single_instance.h"
#include "ui/wendra_tts_app.h"
#include "x11_window_fixture.h"

namespace wendra::ui {
namespace {

using PrimarySelectionTest = test::X11WindowTest;

TEST_F(PrimarySelectionTest, ASecondStartSpeaksTheTextSelectedInAnotherApplication) {
  ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection());
  test::PrivateSessionBus bus;
  test::ScopedEnvironment dataHome("XDG_DATA_HOME", dir_.path().string());

  // Another application selects some words; the clipboard holds something else.
  const QString selected = QStringLiteral("Words selected in another application.");
  QProcess selector;
  selector.start("xclip", {"-quiet", "-selection", "primary"});
  ASSERT_TRUE(selector.waitForStarted()) << "xclip is not installed (scripts/install-deps.sh installs it)";
  selector.write(selected.toUtf8());
  selector.closeWriteChannel();
  QGuiApplication::clipboard()->setText(QStringLiteral("Copied a while ago."));
  ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == selected; },
                              std::chrono::seconds(10)));

  WendraTTSApp app(makeSetup(/*installed=*/true));
  SingleInstance lock(QString::fromStdString(dir_.file("Wendra TTS")));
  ASSERT_EQ(lock.claim(), SingleInstance::Claim::primary);
  InstanceService service(app);
  QString error;
  ASSERT_TRUE(service.publish(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "instance"),
                              instanceBusName(lock.key()), &error))
      << error.toStdString();

  QProcess second;
  second.start(QStringLiteral(WENDRA_TTS), {"--speak-selection"});
  ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return app.model().text() == selected; }));
  app.model().stop();

  selector.kill();
  selector.waitForFinished();
}

}  // namespace
}  // namespace wendra::ui
