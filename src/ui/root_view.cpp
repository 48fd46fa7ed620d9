#include "ui/root_view.h"

#include <QTimer>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/download_view.h"
#include "ui/main_view.h"

namespace wendra::ui {

RootView::RootView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("rootView"));
  setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  showScreenForState();

  // Only changes count: starting in ready tells the model nothing.
  connect(&model_.downloader(), &ModelDownloader::stateChanged, this, [this](ModelDownloader::State state) {
    showScreenForState();
    if (state == ModelDownloader::State::ready) {
      QTimer::singleShot(0, &model_, [model = &model_] { model->modelChanged(); });
    }
  });
}

MainView* RootView::mainView() const { return qobject_cast<MainView*>(screen_.data()); }

void RootView::showScreenForState() {
  const bool ready = model_.downloader().state() == ModelDownloader::State::ready;
  const bool showingMain = mainView() != nullptr;
  if (screen_ && ready == showingMain) return;

  QWidget* next = ready ? static_cast<QWidget*>(new MainView(model_, this))
                        : static_cast<QWidget*>(new DownloadView(model_.downloader(), this));
  if (screen_) {
    // The main view's sheets go with it, at once: none is left over the download screen.
    if (MainView* main = mainView()) main->dismissSheets();
    delete layout()->replaceWidget(screen_, next);  // the layout hands back the old item
    // Deleted later: the old screen may be inside one of its own button handlers right now.
    screen_->hide();
    screen_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  screen_ = next;
  if (MainView* main = mainView(); main && isVisible()) main->findChild<QWidget*>(QStringLiteral("editor"))->setFocus();
  emit screenChanged(next);
}

}  // namespace wendra::ui
