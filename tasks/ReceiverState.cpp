#include "tasks/ReceiverState.h"

#include <QListWidget>

void TReceiverState::AddMessage(const QString& text) const { ListBox1->addItem(text); }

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
