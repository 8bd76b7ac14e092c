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
  // Which of the four sessions Connect is opening, while it runs.
  QLabel* ConnectProgress;
  // Stops a Connect that waits for a slow receiver.
  QPushButton* CancelButton;

  // Called after a successful Connect with the buttons to enable.
  std::function<void()> OnConnected;

  // Runs the connection-field checks; a failure adds its message.
  bool ConnectionFieldsPass();
  void Button12Click();
  // The six fields and "Connect": locked after a successful Connect,
  // unlocked again when the receiver is lost.
  void SetConnectionFieldsEnabled(bool enabled);
  // Closes all four sessions; errors on the way are of no interest.
  void DisconnectAll();

 private:
  QLineEdit* AddField(const QString& label, int left, int top, int width, int maxLength,
                      const QString& text);
  void ConfigureSession(TFtpSession& session, quint16 port);
  void ConnectSession(TFtpSession& session, quint16 port);
  // Connect's steps; false when it did not connect (the user was told).
  bool ConnectAll();
  void ShowProgress(int session);
  // Closes every session and says that, and why, Connect failed.
  void RefuseConnection(const std::exception& error);

  TReceiverState& state_;
};
