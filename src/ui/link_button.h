#pragma once
// A link: underlined text in the accent colour that opens its address in the default web browser.
// A button underneath, so Tab reaches it and Return or Space follows it, read by screen readers as
// a link with its label as its name; the address is its tooltip. UI thread only.

#include <QAbstractButton>
#include <QString>

namespace wendra::ui {

class LinkButton : public QAbstractButton {
  Q_OBJECT

 public:
  LinkButton(const QString& label, const QString& address, QWidget* parent = nullptr);

  QString address() const { return address_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QString address_;
};

}  // namespace wendra::ui
