#pragma once
// Opening a document for the window: File › Open, a drop, `wendra-tts FILE` and the desktop's
// Open request all come here. The document is read on a worker thread (documents/
// document_loader.h), so the window keeps answering however long a document takes, up to its
// budget; `cancel` (the busy bar's Cancel, Escape) ends the read at once. One read at a time: a
// newer request cancels the one before it and only the newest is heard from.
//
// Ownership: owned by the AppModel. The worker's read holds its own budget (shared with this
// object) and never touches this object: it hands its result back to the UI thread, where it is
// dropped when it is no longer the current read. Threads: UI thread only, except the read itself.

#include <memory>

#include <QObject>
#include <QString>

namespace wendra {

class DocumentBudget;

class DocumentOpener : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(QString loadingName READ loadingName NOTIFY isLoadingChanged)

 public:
  explicit DocumentOpener(QObject* parent = nullptr);
  ~DocumentOpener() override;

  bool isLoading() const { return budget_ != nullptr; }
  // The file name of the document being read ("guide.pdf"), empty when none is.
  const QString& loadingName() const { return loadingName_; }

  // Starts reading the document at `path` and returns at once; `loaded` or `failed` follows.
  void open(const QString& path);
  // Ends the current read; nothing is reported for it.
  void cancel();

 signals:
  void isLoadingChanged(bool isLoading);
  // The document's text, and its file name for the window's title.
  void loaded(const QString& text, const QString& name, const QString& path);
  // The document cannot be read; `details` says why, in the user's terms.
  void failed(const QString& path, const QString& details);

 private:
  void finish();

  std::shared_ptr<DocumentBudget> budget_;  // the current read's; null when none runs
  QString loadingName_;
};

}  // namespace wendra
