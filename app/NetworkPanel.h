#pragma once
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/SettingsFile.h"
#include "tasks/PasswordStore.h"
#include "tasks/ReceiverState.h"

class QCheckBox;
class QComboBox;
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

  // The named receivers of Receivers.ini: choosing one fills the six
  // fields. The button beside it opens the dialog that adds, renames and
  // removes them.
  QLabel* ReceiverLabel;
  QComboBox* ReceiverBox;
  QPushButton* ReceiversButton;
  // Reaches the receiver by SSH on the port beside it instead of FTP and
  // Telnet; kept with the receiver.
  QCheckBox* UseSshBox;
  QLabel* SshPortLabel;
  QLineEdit* SshPortEdit;
  // Asks whether to trust a host key seen for the first time, or one that
  // differs from the key kept; true connects with it.
  std::function<bool(const THostKeyQuestion&)> AskHostKey;
  // Where passwords go when a secret store runs; else into Receivers.ini.
  std::unique_ptr<TPasswordStore> Passwords;
  // Asks for a receiver's name (title, current name); empty for none.
  std::function<QString(const QString&, const QString&)> AskName;

  // Reads Receivers.ini, or makes it on the first start with the fields as
  // its first entry. fieldsLoaded: the fields came from Norvik.ini, which
  // an older version may have changed, so they update the entry in use.
  void LoadReceivers(bool fieldsLoaded);
  // Keeps the fields as the entry in use and writes Receivers.ini.
  void SaveReceivers();
  void ChooseReceiver(int index);
  // Each refuses, with a message, a name that is empty or already taken,
  // and Remove the last receiver; true when done.
  bool AddReceiver(const QString& name);
  bool RenameReceiver(int index, const QString& name);
  bool RemoveReceiver(int index);
  const TReceiverList& Receivers() const { return receivers_; }
  // Asks the secret store, once the user works with receivers, and reads
  // the passwords kept there; true when it runs.
  bool ConsultStore();
  QString ReceiversPath() const;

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
  bool ConnectAllBySsh();
  TSshEndpoint SshEndpoint(quint16 port) const;
  void ShowProgress(int session);
  // Closes every session and says that, and why, Connect failed.
  void RefuseConnection(const std::exception& error);

  bool NameRefused(const QString& name, int except);
  void FieldsIntoEntry(TReceiverEntry& entry) const;
  void FillFields(const TReceiverEntry& entry);
  void ShowSshChoice(const TReceiverEntry& entry);
  // Shows the list in the drop-down, makes the entry in use current and
  // writes the file.
  void ReceiversChanged(bool write = true);
  // Writes Receivers.ini, the passwords going to the secret store when one runs.
  void WriteReceivers();
  void ForgetPassword(const QString& receiver);
  void ManageReceivers();

  TReceiverState& state_;
  TReceiverList receivers_;
  bool storeConsulted_ = false;
};

// The small dialog of the receivers: their names, Add, Rename and Remove,
// and where their passwords are kept.
class TReceiversDialog : public QDialog {
 public:
  explicit TReceiversDialog(TNetworkPanel& panel);

  QListWidget* Names;
  QPushButton *AddButton, *RenameButton, *RemoveButton, *CloseButton;
  QLabel* PasswordsLabel;

 private:
  void ShowNames();
  TNetworkPanel& panel_;
};
