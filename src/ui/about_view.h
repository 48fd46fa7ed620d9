#pragma once
// Help › About Wendra TTS: the application's icon, name and version, what it is, its licence,
// where its speech model comes from and where it is kept. A window-modal dialog of fixed size with
// "Done", deleted when it closes. UI thread only.

#include <QDialog>
#include <QString>

namespace wendra::ui {

class AboutView : public QDialog {
  Q_OBJECT

 public:
  // `modelBaseUrl`: where the model files are downloaded from; `modelsDir`: where they are kept.
  AboutView(const QString& modelBaseUrl, const QString& modelsDir, QWidget* parent = nullptr);
};

// "Version " and the build's version.
QString versionLine();

}  // namespace wendra::ui
