#pragma once
#include <QObject>
#include <QString>

class QLineEdit;

// Discards typed characters a field does not accept before they reach it.
// Keys that type no character (cursor keys, Delete, Tab) pass; control
// characters such as the clipboard shortcuts Ctrl+C/V/X are discarded.
class TKeyFilter : public QObject {
 public:
  TKeyFilter(QLineEdit* field, QString accepted);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString accepted_;
};
