#pragma once
#include <QWidget>
#include <functional>

#include "tasks/ReceiverState.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The Network panel: the six connection fields, "Connect" and the
// Information list.
class TNetworkPanel : public QWidget {
 public:
  TNetworkPanel(QWidget* parent, TReceiverState& state);

  QGroupBox *GroupBox2, *GroupBox3;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
  QPushButton* Button12;
  QListWidget* ListBox1;

  // Called after a successful Connect with the buttons to enable.
  std::function<void()> OnConnected;

  // Runs the connection-field checks; a failure adds its message.
  bool ConnectionFieldsPass();
  void Button12Click();

 private:
  QLineEdit* AddField(const QString& label, int left, int top, int width, int maxLength,
                      const QString& text);
  void ConfigureSession(TFtpSession& session, quint16 port);
  void ConnectSession(TFtpSession& session, quint16 port);
  void DisconnectAll();
  void RefuseConnection();

  TReceiverState& state_;
};
