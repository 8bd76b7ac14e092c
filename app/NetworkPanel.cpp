/*
 * Builds the Network panel: the connection fields, a receiver chooser backed by Receivers.ini and
 * an optional desktop password store, the Connect button and the Information list, and hands the
 * shared receiver state pointers to that list and to the first three fields. Connect validates the
 * fields, locks them and opens four file sessions, by FTP or by SSH, inside a task run; a refused
 * attempt closes all the sessions and unlocks the fields. Receiver entries mirror the fields: the
 * current entry takes the fields' values before a switch, add, removal or save, and each change
 * redisplays the list and may rewrite the file. The password store is read only after ConsultStore
 * has run.
 */
#include "app/NetworkPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QFile>

#include "app/ConnectionChecks.h"
#include "app/KeyFilter.h"
#include "platform/Dialogs.h"
#include "tasks/PanelParts.h"

namespace {

// Character sets for TKeyFilter: the port fields take digits only, the address field digits and
// dots.
const QString kDigits = QStringLiteral("0123456789\b");
const QString kAddressCharacters = QStringLiteral("0123456789.\b");

// Limits that keep an unreachable or silent receiver from freezing the window.
constexpr int kConnectTimeoutMs = 10000;
// Read and transfer limits are a minute each; SSH endpoints take only the connect and read limits.
constexpr int kReadTimeoutMs = 60000;
constexpr int kTransferTimeoutMs = 60000;

// Why a connection failed, in one line: the server's reply when it refused
// the login or the session, else the system's words.
QString FailureReason(const std::exception& error) {
  // A refused reply becomes its code and text on one line; for example, a 530 reply gives "530 "
  // followed by the reply's message with its whitespace collapsed.
  if (auto* refused = dynamic_cast<const ENetReplyRFCError*>(&error))
    return QString::number(refused->ErrorCode()) + u' ' + refused->Message().simplified();
  if (auto* socket = dynamic_cast<const ENetSocketError*>(&error)) {
    // An empty socket error text falls through to the generic error text.
    const QString text = NetErrors::SocketErrorText(socket->LastError());
    if (!text.isEmpty()) return text;
  }
  return ErrorText(error).simplified();
}

// The question of a host key, in the words of its case: a first meeting
// asks; a changed key warns, and only a deliberate choice accepts it.
bool AskHostKeyInBox(QWidget* parent, const THostKeyQuestion& question) {
  const QString receiver = question.Host + QStringLiteral(" (port %1)").arg(question.Port);
  const QString key = question.KeyType + u' ' + question.Fingerprint;
  // A key never seen before gets a plain Yes/No question, and only Yes trusts it.
  if (question.Case == THostKeyQuestion::Unknown) {
    return QMessageBox::question(parent, QStringLiteral("SSH host key"),
                                 QStringLiteral("The receiver ") + receiver +
                                     QStringLiteral(" shows an SSH host key not seen before:\n\n") + key +
                                     QStringLiteral("\n\nTrust this key and connect?")) == QMessageBox::Yes;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("SSH host key changed"),
                  QStringLiteral("WARNING: the SSH host key of the receiver ") + receiver +
                      QStringLiteral(" is not the one kept for it. Someone may be listening in between, or the "
                                     "receiver was reinstalled.\n\nIts key now:\n") +
                      key + QStringLiteral("\n\nNot connected. Accept the new key only if you know it changed."),
                  QMessageBox::NoButton, parent);
  // Cancel is the default button, so Enter or Escape leaves clickedButton different from accept
  // and the answer false.
  QPushButton* accept = box.addButton(QStringLiteral("Accept New Key"), QMessageBox::DestructiveRole);
  box.setDefaultButton(box.addButton(QMessageBox::Cancel));
  box.exec();
  return box.clickedButton() == accept;
}

}  // namespace

TNetworkPanel::TNetworkPanel(QWidget* parent, TReceiverState& state)
    : QWidget(parent), state_(state) {
  GroupBox2 = new QGroupBox(QStringLiteral("Network"), this);
  GroupBox2->setGeometry(0, 0, 209, 345);
  Edit1 = AddField(QStringLiteral("IP Address:"), 72, 27, 121, 15, {});
  Edit2 = AddField(QStringLiteral("Username:"), 72, 65, 121, 4, QStringLiteral("root"));
  Edit3 = AddField(QStringLiteral("Password:"), 72, 109, 121, 32767, {});
  Edit4 = AddField(QStringLiteral("WebControl Port:"), 163, 150, 30, 4, QStringLiteral("80"));
  Edit5 = AddField(QStringLiteral("FTP Port:"), 163, 176, 30, 4, QStringLiteral("21"));
  Edit6 = AddField(QStringLiteral("Telnet Port:"), 163, 203, 30, 4, QStringLiteral("23"));
  // Each filter is parented to its field, so these bare new calls are owned by the fields.
  new TKeyFilter(Edit1, kAddressCharacters);
  for (QLineEdit* port : {Edit4, Edit5, Edit6}) new TKeyFilter(port, kDigits);
  Button12 = new QPushButton(QStringLiteral("Connect"), GroupBox2);
  Button12->setGeometry(3, 243, 203, 92);
  CancelButton = AddCancelButton(GroupBox2, {10, 226, 66, 17}, state_);
  ConnectProgress = AddStatusLabel(GroupBox2, 82, 226, 120);
  connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
  ReceiverLabel = new QLabel(QStringLiteral("Receiver:"), GroupBox2);
  ReceiverLabel->move(10, 90);
  ReceiverBox = new QComboBox(GroupBox2);
  ReceiverBox->setGeometry(72, 87, 97, 21);
  ReceiversButton = new QPushButton(QStringLiteral("..."), GroupBox2);
  ReceiversButton->setGeometry(172, 87, 21, 21);
  ReceiversButton->setToolTip(QStringLiteral("Add, rename or remove receivers"));
  // AskName returns the entered name trimmed; a cancelled dialog gives an empty text, which the
  // Receivers dialog treats as no action.
  Passwords = DesktopPasswordStore();
  AskName = [this](const QString& title, const QString& name) {
    return QInputDialog::getText(this, title, QStringLiteral("Name:"), QLineEdit::Normal, name).trimmed();
  };
  UseSshBox = new QCheckBox(QStringLiteral("Use SSH"), GroupBox2);
  UseSshBox->setGeometry(10, 132, 80, 17);
  SshPortLabel = new QLabel(QStringLiteral("SSH Port:"), GroupBox2);
  SshPortLabel->move(110, 133);
  SshPortEdit = new QLineEdit(QStringLiteral("22"), GroupBox2);
  SshPortEdit->setGeometry(163, 131, 30, 18);
  SshPortEdit->setMaxLength(5);
  new TKeyFilter(SshPortEdit, kDigits);
  AskHostKey = [this](const THostKeyQuestion& question) { return AskHostKeyInBox(this, question); };
  connect(ReceiverBox, &QComboBox::activated, this, [this](int index) { ChooseReceiver(index); });
  connect(ReceiversButton, &QPushButton::clicked, this, [this] { ManageReceivers(); });

  GroupBox3 = new QGroupBox(QStringLiteral("Information"), this);
  GroupBox3->setGeometry(220, 0, 437, 345);
  ListBox1 = new QListWidget(GroupBox3);
  ListBox1->setGeometry(7, 16, 424, 321);
  // Other code reaches the Information list and the address, user and password fields through the
  // shared state.
  state_.ListBox1 = ListBox1;
  state_.Edit1 = Edit1;
  state_.Edit2 = Edit2;
  state_.Edit3 = Edit3;
}

QLineEdit* TNetworkPanel::AddField(const QString& label, int left, int top, int width,
                                   int maxLength, const QString& text) {
  auto* caption = new QLabel(label, GroupBox2);
  caption->move(10, top + 3);
  auto* field = new QLineEdit(text, GroupBox2);
  field->setGeometry(left, top, width, 21);
  field->setMaxLength(maxLength);
  return field;
}

bool TNetworkPanel::ConnectionFieldsPass() {
  const QString failure = CheckConnectionFields(Edit1->text(), Edit2->text());
  // A failing check is reported in the Information list rather than in a box.
  if (!failure.isEmpty()) state_.AddMessage(failure);
  return failure.isEmpty();
}

void TNetworkPanel::ConfigureSession(TFtpSession& session, quint16 port) {
  session.Host = Edit1->text();
  session.Username = Edit2->text();
  session.Password = Edit3->text();
  // Every session runs in passive mode, and the three timeouts bound the connect, read and
  // transfer stages of a stalled connection.
  session.Passive = true;
  // A receiver names its own address; a PASV reply naming another host is
  // not followed.
  session.PassiveUseControlHost = true;
  session.Port = port;
  session.ConnectTimeout = kConnectTimeoutMs;
  session.ReadTimeout = kReadTimeoutMs;
  session.TransferTimeout = kTransferTimeoutMs;
}

void TNetworkPanel::ConnectSession(TFtpSession& session, quint16 port) {
  ConfigureSession(session, port);
  session.Connect();
  // After login each session starts at the root directory.
  session.ChangeDir(QStringLiteral("/"));
}

void TNetworkPanel::SetConnectionFieldsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{Button12, Edit1, Edit2, Edit3, Edit4, Edit5, Edit6,
                                                          ReceiverBox, ReceiversButton, UseSshBox, SshPortEdit})
    control->setEnabled(enabled);
}

void TNetworkPanel::DisconnectAll() {
  // FTP disconnect errors are swallowed per session, so one failure does not keep the later
  // sessions from being disconnected.
  for (TFtpSession* session : state_.Sessions()) {
    try {
      session->Disconnect();
    } catch (const std::exception&) {
      // The session is closed either way; the user is told once below.
    }
  }
  for (TSftpSession* session : state_.SftpSessions()) session->Disconnect();
}

void TNetworkPanel::RefuseConnection(const std::exception& error) {
  // The list is cleared after the disconnect and then holds the two-line failure report.
  DisconnectAll();
  SetConnectionFieldsEnabled(true);
  ListBox1->clear();
  state_.AddMessage(QStringLiteral("Unable to connect to IP"));
  state_.AddMessage(FailureReason(error));
}

void TNetworkPanel::ShowProgress(int session) {
  // Zero clears the label; 3 shows "Connecting 3 of 4...".
  SetStatusText(ConnectProgress, session > 0 ? QStringLiteral("Connecting %1 of 4...").arg(session) : QString());
}

void TNetworkPanel::Button12Click() {
  if (!ConnectionFieldsPass()) return;
  // A session left open when the receiver was lost must not make this
  // attempt fail with "Already connected.".
  DisconnectAll();
  ListBox1->clear();
  // The port texts are copied into the shared state now, so other code uses the ports of this
  // connection.
  state_.FtpPortText = Edit5->text();
  state_.TelnetPortText = Edit6->text();
  state_.WebControlPortText = Edit4->text();
  // The fields stay locked after a success; each failure path below unlocks them again.
  SetConnectionFieldsEnabled(false);
  bool connected = false;
  {
    // A slow receiver keeps the window live and Connect cancellable.
    TTaskRun run(state_);
    state_.UseSsh = UseSshBox->isChecked();
    connected = state_.UseSsh ? ConnectAllBySsh() : ConnectAll();
    // The progress label is cleared inside the run, after success and failure alike.
    ShowProgress(0);
  }
  if (!connected) return;
  // OnConnected runs before keep-alive is set to cover all sessions.
  state_.ReceiverConnected = true;
  if (OnConnected) OnConnected();
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

bool TNetworkPanel::ConnectAll() {
  bool portIsNumber = false;
  // Edit5 holds at most four digits; an empty text fails the parse and the attempt is refused.
  const uint port = state_.FtpPortText.toUInt(&portIsNumber, 10);
  QString replyText;
  try {
    if (!portIsNumber || port > 65535) throw std::invalid_argument("FTP port is not a number");
    ShowProgress(1);
    ConnectSession(state_.FTP, static_cast<quint16>(port));
    // The login reply lines are joined with CRLF into one message, and only its first character is
    // then checked: "230 ..." passes, while "331 ..." or an empty reply does not.
    for (const QString& line : state_.FTP.LoginReply().RenderedReply()) replyText += line + "\r\n";
  } catch (const std::exception& error) {
    RefuseConnection(error);
    return false;
  }
  // A login that ended on anything but a 2xx reply is no connection; closing
  // the session lets the next Connect start afresh.
  if (replyText.isEmpty() || replyText[0] != u'2') {
    DisconnectAll();
    SetConnectionFieldsEnabled(true);
    return false;
  }
  ListBox1->clear();
  state_.AddMessage(replyText);
  try {
    int session = 1;
    // The remaining three sessions reuse the same port and fields, with progress reading 2, 3 and
    // 4 of 4; a failure on any of them closes all four.
    for (TFtpSession* each : {&state_.FTP2, &state_.FTP3, &state_.FTP4}) {
      ShowProgress(++session);
      ConnectSession(*each, static_cast<quint16>(port));
    }
  } catch (const std::exception& error) {
    RefuseConnection(error);
    return false;
  }
  return true;
}

TSshEndpoint TNetworkPanel::SshEndpoint(quint16 port) const {
  TSshEndpoint endpoint;
  endpoint.Host = Edit1->text();
  endpoint.Port = port;
  endpoint.Username = Edit2->text();
  endpoint.Password = Edit3->text();
  // Host keys are kept in known_hosts beside the program.
  endpoint.KnownHostsFile = state_.ExeFolder + QStringLiteral("known_hosts");
  endpoint.ConnectTimeout = kConnectTimeoutMs;
  endpoint.ReadTimeout = kReadTimeoutMs;
  return endpoint;
}

// The four file sessions each log in over an SSH connection of their own,
// as the FTP ones do; only the first can meet a host key to ask about.
bool TNetworkPanel::ConnectAllBySsh() {
  bool portIsNumber = false;
  const uint port = SshPortEdit->text().toUInt(&portIsNumber, 10);
  try {
    // Unlike the FTP port, zero is refused here.
    if (!portIsNumber || port == 0 || port > 65535) throw std::invalid_argument("SSH port is not a number");
    state_.SshEndpoint = SshEndpoint(quint16(port));
    // Each SFTP session is given the endpoint and the host-key callback, and then the file session
    // at the same index is opened.
    const std::array<TSftpSession*, 4> sessions = state_.SftpSessions();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      ShowProgress(int(i) + 1);
      sessions[i]->Endpoint = state_.SshEndpoint;
      sessions[i]->OnHostKeyQuestion = AskHostKey;
      state_.FileSessions()[i]->Open();
    }
  } catch (const std::exception& error) {
    RefuseConnection(error);
    return false;
  }
  ListBox1->clear();
  state_.AddMessage(QStringLiteral("Connected to ") + Edit1->text() + QStringLiteral(" over SSH as ") + Edit2->text());
  return true;
}

QString TNetworkPanel::ReceiversPath() const { return state_.ExeFolder + QStringLiteral("Receivers.ini"); }

// Only a password that differs from the kept one clears PasswordInStore, so an unchanged entry
// that points at the store keeps doing so, and an edited one is written out again by
// WriteReceivers.
void TNetworkPanel::FieldsIntoEntry(TReceiverEntry& entry) const {
  entry.Address = Edit1->text();
  entry.User = Edit2->text();
  if (entry.Password != Edit3->text()) {
    entry.Password = Edit3->text();
    entry.PasswordInStore = false;
  }
  entry.WebControlPort = Edit4->text();
  entry.FtpPort = Edit5->text();
  entry.TelnetPort = Edit6->text();
  entry.UseSsh = UseSshBox->isChecked();
  entry.SshPort = SshPortEdit->text();
}

void TNetworkPanel::FillFields(const TReceiverEntry& entry) {
  Edit1->setText(entry.Address);
  Edit2->setText(entry.User);
  Edit3->setText(entry.Password);
  Edit4->setText(entry.WebControlPort);
  Edit5->setText(entry.FtpPort);
  Edit6->setText(entry.TelnetPort);
  ShowSshChoice(entry);
}

void TNetworkPanel::ShowSshChoice(const TReceiverEntry& entry) {
  UseSshBox->setChecked(entry.UseSsh);
  SshPortEdit->setText(entry.SshPort);
}

// A new install's Norvik.ini points at the demo receiver on this machine.
void TNetworkPanel::LoadReceivers(bool fieldsLoaded) {
  try {
    // A file that fails to read is reported and leaves receivers_ unchanged.
    if (QFile::exists(ReceiversPath())) receivers_ = ReadReceiversFile(ReceiversPath());
  } catch (const std::exception& error) {
    state_.ShowError(error);
  }
  if (receivers_.Entries.isEmpty()) {
    TReceiverEntry first;
    FieldsIntoEntry(first);
    first.Name = first.Address == QStringLiteral("127.0.0.1") ? QStringLiteral("Demo receiver")
                 : first.Address.isEmpty()                   ? QStringLiteral("Receiver")
                                                             : first.Address;
    // The demo receiver offers SSH on a port a normal user may open.
    if (first.Address == QStringLiteral("127.0.0.1")) first.SshPort = QStringLiteral("2222");
    ShowSshChoice(first);
    receivers_.Entries << first;
    receivers_.Current = 0;
  } else {
    // Norvik.ini holds the six fields only: whether the receiver is reached
    // by SSH stays as Receivers.ini keeps it.
    TReceiverEntry& entry = receivers_.Entries[receivers_.Current];
    if (fieldsLoaded) {
      // The copy keeps the SSH choice across FieldsIntoEntry, which would otherwise take it from
      // the check box.
      const TReceiverEntry kept = entry;
      FieldsIntoEntry(entry);
      entry.UseSsh = kept.UseSsh;
      entry.SshPort = kept.SshPort;
    }
    ShowSshChoice(entry);
  }
  // The snapshot limit comes from Receivers.ini and is handed to the shared state.
  state_.SnapshotLimit = receivers_.SnapshotLimit;
  // Without Norvik.ini the fields hold only their defaults: nothing is
  // written until the user does something with them.
  ReceiversChanged(fieldsLoaded || QFile::exists(ReceiversPath()));
}

void TNetworkPanel::SaveReceivers() {
  // There is nothing to write before LoadReceivers has filled the list.
  if (receivers_.Entries.isEmpty()) return;
  FieldsIntoEntry(receivers_.Entries[receivers_.Current]);
  WriteReceivers();
}

// The store answers through an event loop of its own, which must not run
// while the window is being built or closed: it is first asked when the
// user works with the receivers, and used from then on. A store that does
// not answer leaves the entries pointing at it, so no password is lost.
bool TNetworkPanel::ConsultStore() {
  // The flag is set even when no store runs, because WriteReceivers and ForgetPassword both test
  // it together with Available.
  storeConsulted_ = true;
  if (!Passwords->Available()) return false;
  try {
    for (TReceiverEntry& entry : receivers_.Entries) {
      if (!entry.PasswordInStore) continue;
      // An exception here leaves this entry and the later ones still flagged as in the store.
      entry.Password = Passwords->Read(entry.Name);
      entry.PasswordInStore = false;
    }
  } catch (const std::exception& error) {
    state_.ShowError(error);
  }
  return true;
}

void TNetworkPanel::WriteReceivers() {
  // Only the copy is stripped: the in-memory entries keep their passwords with PasswordInStore
  // false, so each later write stores them again.
  TReceiverList onDisk = receivers_;
  const bool store = storeConsulted_ && Passwords->Available();
  for (TReceiverEntry& entry : onDisk.Entries) {
    if (store) {
      if (!entry.PasswordInStore) Passwords->Write(entry.Name, entry.Password);
      // With a store, the file holds no password, only the flag that points at the store.
      entry.Password.clear();
      entry.PasswordInStore = true;
    } else if (!entry.Password.isEmpty()) {
      entry.PasswordInStore = false;
    }
  }
  WriteReceiversFile(ReceiversPath(), onDisk);
}

void TNetworkPanel::ReceiversChanged(bool write) {
  ReceiverBox->clear();
  for (const TReceiverEntry& entry : receivers_.Entries) ReceiverBox->addItem(entry.Name);
  // The combo box is rebuilt from the entries, so its indices match entry indices; Current must be
  // a valid index here.
  ReceiverBox->setCurrentIndex(receivers_.Current);
  state_.ReceiverName = receivers_.Entries[receivers_.Current].Name;
  // With write false the box is only refreshed; LoadReceivers passes false when neither settings
  // file exists.
  if (!write) return;
  try {
    WriteReceivers();
  } catch (const std::exception& error) {
    state_.ShowError(error);
  }
}

void TNetworkPanel::ChooseReceiver(int index) {
  if (index < 0 || index >= receivers_.Entries.size()) return;
  // The fields belong to the outgoing entry until FillFields, so they are saved into it first, and
  // the store is consulted before the new entry's password is shown.
  FieldsIntoEntry(receivers_.Entries[receivers_.Current]);
  ConsultStore();
  receivers_.Current = index;
  FillFields(receivers_.Entries[index]);
  ReceiversChanged();
}

bool TNetworkPanel::NameRefused(const QString& name, int except) {
  QString refusal;
  // The comparison ignores case and skips the index in except, so renaming "Box" to "box" is
  // allowed; an add passes -1 so that every entry is checked.
  if (name.isEmpty()) refusal = QStringLiteral("A receiver needs a name");
  for (int i = 0; i < receivers_.Entries.size() && refusal.isEmpty(); ++i)
    if (i != except && receivers_.Entries[i].Name.compare(name, Qt::CaseInsensitive) == 0)
      refusal = QStringLiteral("A receiver named ") + name + QStringLiteral(" exists already");
  if (!refusal.isEmpty()) state_.Dialogs->ShowMessage(refusal);
  return !refusal.isEmpty();
}

bool TNetworkPanel::AddReceiver(const QString& name) {
  if (NameRefused(name, -1)) return false;
  // The current entry keeps the field edits before the fields switch to the new entry's values.
  FieldsIntoEntry(receivers_.Entries[receivers_.Current]);
  TReceiverEntry entry;
  entry.Name = name;
  receivers_.Entries << entry;
  receivers_.Current = receivers_.Entries.size() - 1;
  FillFields(entry);
  ReceiversChanged();
  return true;
}

bool TNetworkPanel::RenameReceiver(int index, const QString& name) {
  if (index < 0 || index >= receivers_.Entries.size() || NameRefused(name, index)) return false;
  const QString old = receivers_.Entries[index].Name;
  receivers_.Entries[index].Name = name;
  ReceiversChanged();
  // The store entry under the old name is removed last, after the list has been redisplayed.
  ForgetPassword(old);
  return true;
}

bool TNetworkPanel::RemoveReceiver(int index) {
  if (index < 0 || index >= receivers_.Entries.size()) return false;
  // Refusing to remove the last entry leaves Current an entry to index.
  if (receivers_.Entries.size() == 1) {
    state_.Dialogs->ShowMessage(QStringLiteral("The last receiver cannot be removed"));
    return false;
  }
  FieldsIntoEntry(receivers_.Entries[receivers_.Current]);
  const bool wasCurrent = index == receivers_.Current;
  const QString name = receivers_.Entries[index].Name;
  receivers_.Entries.removeAt(index);
  // Example: with A, B and C and C current, removing A moves Current from 2 to 1, still C;
  // removing the current entry selects the first one and shows its fields.
  if (wasCurrent) {
    receivers_.Current = 0;
    FillFields(receivers_.Entries[0]);
  } else if (index < receivers_.Current) {
    --receivers_.Current;
  }
  ReceiversChanged();
  ForgetPassword(name);
  return true;
}

void TNetworkPanel::ForgetPassword(const QString& receiver) {
  // Before the store has been consulted, or when none runs, nothing is removed from it.
  if (!storeConsulted_ || !Passwords->Available()) return;
  try {
    Passwords->Remove(receiver);
  } catch (const std::exception& error) {
    state_.ShowError(error);
  }
}

void TNetworkPanel::ManageReceivers() {
  // The dialog is modal and changes the receivers through the panel's methods.
  TReceiversDialog dialog(*this);
  dialog.exec();
}

TReceiversDialog::TReceiversDialog(TNetworkPanel& panel) : QDialog(&panel), panel_(panel) {
  setWindowTitle(QStringLiteral("Receivers"));
  setFixedSize(330, 220);
  Names = new QListWidget(this);
  Names->setGeometry(10, 10, 200, 150);
  const auto addButton = [this](const char* text, int top) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setGeometry(220, top, 100, 24);
    return button;
  };
  AddButton = addButton("Add...", 10);
  RenameButton = addButton("Rename...", 40);
  RemoveButton = addButton("Remove", 70);
  CloseButton = addButton("Close", 136);
  // Building the dialog is what first consults the store, and the label says which way the
  // passwords are kept.
  PasswordsLabel = new QLabel(
      panel.ConsultStore()
          ? QStringLiteral("Passwords are kept in the desktop's secret store.")
          : QStringLiteral("No secret store runs: passwords are kept in Receivers.ini beside the program, readable "
                           "by you only."),
      this);
  PasswordsLabel->setGeometry(10, 168, 310, 42);
  PasswordsLabel->setWordWrap(true);
  connect(AddButton, &QPushButton::clicked, this, [this] {
    const QString name = panel_.AskName(QStringLiteral("Add receiver"), QString());
    // A cancelled or empty name does nothing, and the list is redrawn only when the panel accepted
    // the change.
    if (!name.isEmpty() && panel_.AddReceiver(name)) ShowNames();
  });
  connect(RenameButton, &QPushButton::clicked, this, [this] {
    const int row = Names->currentRow();
    if (row < 0) return;
    const QString name = panel_.AskName(QStringLiteral("Rename receiver"), Names->item(row)->text());
    if (!name.isEmpty() && panel_.RenameReceiver(row, name)) ShowNames();
  });
  connect(RemoveButton, &QPushButton::clicked, this, [this] {
    // With no row selected, currentRow is -1 and RemoveReceiver refuses it.
    if (panel_.RemoveReceiver(Names->currentRow())) ShowNames();
  });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  ShowNames();
}

void TReceiversDialog::ShowNames() {
  Names->clear();
  for (const TReceiverEntry& entry : panel_.Receivers().Entries) Names->addItem(entry.Name);
  // The selection follows the panel's current entry, which an add or a removal may have moved.
  Names->setCurrentRow(panel_.Receivers().Current);
}
