#include "tasks/ReceiverState.h"

#include <QListWidget>

#include "platform/Dialogs.h"

void TReceiverState::AddMessage(const QString& text) const { ListBox1->addItem(text); }

void TReceiverState::ShowError(const std::exception& error) const { Dialogs->Error(ErrorText(error)); }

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
  for (TFtpSession* session : state.Sessions())
    if (session != skipped) sessions.push_back(session);
  return sessions;
}
