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
  if (SessionLost()) LoseConnection();
}

bool TReceiverState::SessionLost() {
  if (!ReceiverConnected) return false;
  for (TFtpSession* session : Sessions())
    if (!session->Connected()) return true;
  return false;
}

void TReceiverState::LoseConnection() {
  if (taskRunning_) {
    lostDuringTask_ = true;
    return;
  }
  ReceiverConnected = false;
  if (OnConnectionLost) OnConnectionLost();
}

void TReceiverState::GiveWindowTurnsDuringWaits() {
  for (TFtpSession* session : Sessions()) session->OnWait = [this](TFtpSession*) { GiveWindowTurn(); };
}

void TReceiverState::GiveWindowTurn() {
  ++waitDepth_;
  QCoreApplication::processEvents();
  --waitDepth_;
}

void TReceiverState::CancelTask() {
  if (!taskRunning_) return;
  cancelRequested_ = true;
  for (TFtpSession* session : Sessions()) session->Cancel();
}

void TReceiverState::CancelEveryWait() {
  for (TFtpSession* session : Sessions()) session->Cancel();
}

void TReceiverState::ReopenClosedSessions() {
  if (!ReceiverConnected) return;
  for (TFtpSession* session : Sessions()) {
    if (session->Connected()) continue;
    try {
      session->Connect();
      session->ChangeDir(QStringLiteral("/"));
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
  state_.cancelRequested_ = false;
  for (TFtpSession* session : state_.Sessions()) session->ClearCancel();
  state_.EnableCancelButtons(true);
}

TTaskRun::~TTaskRun() {
  state_.taskRunning_ = false;
  state_.EnableCancelButtons(false);
  const bool cancelled = std::exchange(state_.cancelRequested_, false);
  for (TFtpSession* session : state_.Sessions()) session->ClearCancel();
  if (cancelled) state_.ReopenClosedSessions();
  const bool lost = std::exchange(state_.lostDuringTask_, false);
  if (cancelled ? state_.SessionLost() : lost) state_.LoseConnection();
  if (state_.OnTaskEnded) state_.OnTaskEnded();
}

QString ErrorText(const std::exception& error) {
  if (auto* net = dynamic_cast<const ENetException*>(&error)) return net->Message();
  return QString::fromUtf8(error.what());
}

std::vector<TFtpSession*> SessionsToPing(TReceiverState& state, TKeepAliveMode mode) {
  TFtpSession* skipped = nullptr;
  switch (mode) {
    case TKeepAliveMode::Off: return {};
    case TKeepAliveMode::AllSessions: break;
    case TKeepAliveMode::SkipFTP: skipped = &state.FTP; break;
    case TKeepAliveMode::SkipFTP2: skipped = &state.FTP2; break;
    case TKeepAliveMode::SkipFTP3: skipped = &state.FTP3; break;
    case TKeepAliveMode::SkipFTP4: skipped = &state.FTP4; break;
  }
  std::vector<TFtpSession*> sessions;
  // A tick comes while the window has its turn, which may be from inside an
  // operation on a session the mode does not name.
  for (TFtpSession* session : state.Sessions())
    if (session != skipped && !session->InOperation()) sessions.push_back(session);
  return sessions;
}
