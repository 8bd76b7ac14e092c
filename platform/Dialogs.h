#pragma once
#include <QString>

class QWidget;

// Every message box of the program goes through this seam, so tests answer
// confirmations and read the messages without a modal dialog.
class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A plain message box with OK.
  virtual void ShowMessage(const QString& text) = 0;
  // An information box with OK.
  virtual void Information(const QString& text) = 0;
  // A warning box with Yes and No; true for Yes.
  virtual bool Confirm(const QString& text) = 0;
  // The box of the default error handler: an error icon and the error's text.
  virtual void Error(const QString& text) = 0;
};

// The real boxes, owned by a parent window.
class TQtDialogs : public TDialogs {
 public:
  explicit TQtDialogs(QWidget* parent) : parent_(parent) {}
  void ShowMessage(const QString& text) override;
  void Information(const QString& text) override;
  bool Confirm(const QString& text) override;
  void Error(const QString& text) override;

 private:
  QWidget* parent_;
};
