/*
 * Implements the shared receiver state: messages and errors, the choice between the FTP and SFTP
 * session sets by UseSsh, and the task lifecycle. TTaskRun brackets a task by setting taskRunning_
 * and clearing cancel flags. While a task runs, LoseConnection only records the loss, and
 * TTaskRun's destructor settles cancels and losses once the task is over. GiveWindowTurn counts
 * nested event processing in waitDepth_, so Busy() holds during any session wait.
 */
#include "tasks/ReceiverState.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <utility>

#include "platform/Dialogs.h"

void TReceiverState::AddMessage(const QString& text) const {
  // A server reply arrives with its line break; as an entry it would show an
  // empty second line.
  QString line = text;
  while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
  ListBox1->addItem(line);
  ListBox1->scrollToBottom();
}

void TReceiverState::ShowError(const std::exception& error) {
  Dialogs->Error(ErrorText(error));
  // A failure that closed any session marks the receiver lost; the loss is deferred if a task
  // runs.
  if (SessionLost()) LoseConnection();
}

bool TReceiverState::SessionLost() {
  if (!ReceiverConnected) return false;
  for (TRemoteFiles* session : FileSessions())
    if (!session->Connected()) return true;
  return false;
}

void TReceiverState::LoseConnection() {
  // Inside a task the loss is only flagged, and TTaskRun's destructor acts on it, so the window is
  // not reset under the session the task is using.
  if (taskRunning_) {
    lostDuringTask_ = true;
    return;
  }
  ReceiverConnected = false;
  if (OnConnectionLost) OnConnectionLost();
}

void TReceiverState::GiveWindowTurnsDuringWaits() {
  // Both protocol sets get the hook, so switching UseSsh at a later Connect needs no new call.
  for (TFtpFiles& session : ftpFiles_) session.SetOnWait([this] { GiveWindowTurn(); });
  for (TSftpFiles& session : sftpFiles_) session.SetOnWait([this] { GiveWindowTurn(); });
}

void TReceiverState::SetTransferProgress(int index, const TTransferProgress& progress) {
  ftpFiles_[std::size_t(index)].SetProgress(progress);
  // Set on both sets, whichever one UseSsh chooses later.
  sftpFiles_[std::size_t(index)].SetProgress(progress);
}

TRemoteFiles& TReceiverState::Chosen(int index) {
  return UseSsh ? static_cast<TRemoteFiles&>(sftpFiles_[std::size_t(index)]) : ftpFiles_[std::size_t(index)];
}

void TReceiverState::GiveWindowTurn() {
  // Raised around processEvents so that Busy() reports true to anything those events start.
  ++waitDepth_;
  QCoreApplication::processEvents();
  --waitDepth_;
}

void TReceiverState::CancelTask() {
  if (!taskRunning_) return;
  cancelRequested_ = true;
  for (TRemoteFiles* session : FileSessions()) session->Cancel();
}

void TReceiverState::CancelEveryWait() {
  // Unlike CancelTask, this cancels with or without a running task and sets no cancel flag, so no
  // reopening follows.
  for (TRemoteFiles* session : FileSessions()) session->Cancel();
}

void TReceiverState::ReopenClosedSessions() {
  if (!ReceiverConnected) return;
  for (TRemoteFiles* session : FileSessions()) {
    if (session->Connected()) continue;
    try {
      session->Open();
    } catch (const std::exception&) {
      // Still closed: the receiver counts as lost below.
    }
  }
}

void TReceiverState::EnableCancelButtons(bool enabled) {
  for (QPushButton* button : CancelButtons) button->setEnabled(enabled);
}

TTaskRun::TTaskRun(TReceiverState& state) : state_(state) {
  state_.taskRunning_ = true;
  // Clears flags a previous cancel may have left, so a stale cancel cannot stop this task's first
  // wait.
  state_.cancelRequested_ = false;
  for (TRemoteFiles* session : state_.FileSessions()) session->ClearCancel();
  state_.EnableCancelButtons(true);
}

TTaskRun::~TTaskRun() {
  // Cleared first, so that LoseConnection below acts at once instead of flagging the loss again.
  state_.taskRunning_ = false;
  state_.EnableCancelButtons(false);
  const bool cancelled = std::exchange(state_.cancelRequested_, false);
  for (TRemoteFiles* session : state_.FileSessions()) session->ClearCancel();
  if (cancelled) state_.ReopenClosedSessions();
  const bool lost = std::exchange(state_.lostDuringTask_, false);
  // After a cancel, the sessions are judged as they stand after reopening, and a loss flagged
  // during the task is ignored; otherwise the flag decides.
  if (cancelled ? state_.SessionLost() : lost) state_.LoseConnection();
  if (state_.OnTaskEnded) state_.OnTaskEnded();
}

QString ErrorText(const std::exception& error) {
  // ENetException carries its own message; any other exception's what() is read as UTF-8.
  if (auto* net = dynamic_cast<const ENetException*>(&error)) return net->Message();
  return QString::fromUtf8(error.what());
}

std::vector<TRemoteFiles*> SessionsToPing(TReceiverState& state, TKeepAliveMode mode) {
  TRemoteFiles* skipped = nullptr;
  switch (mode) {
    case TKeepAliveMode::Off: return {};
    case TKeepAliveMode::AllSessions: break;
    // Pointers are compared, so the skipped session is the one from whichever set, FTP or SFTP,
    // UseSsh selects.
    case TKeepAliveMode::SkipFTP: skipped = &state.Files(); break;
    case TKeepAliveMode::SkipFTP2: skipped = &state.Files2(); break;
    case TKeepAliveMode::SkipFTP3: skipped = &state.Files3(); break;
    case TKeepAliveMode::SkipFTP4: skipped = &state.Files4(); break;
  }
  std::vector<TRemoteFiles*> sessions;
  // A tick comes while the window has its turn, which may be from inside an
  // operation on a session the mode does not name.
  for (TRemoteFiles* session : state.FileSessions())
    if (session != skipped && !session->InOperation()) sessions.push_back(session);
  return sessions;
}
