/*
 * Forwards the shell's open, data and close events to this channel's own callbacks, skipping any
 * callback left unset.
 */
#include "tasks/SshTerminalChannel.h"

TSshTerminalChannel::TSshTerminalChannel(const TSshEndpoint& endpoint) : endpoint_(endpoint) {
  shell_.OnOpened = [this](const QString& error) {
    if (OnOpened) OnOpened(error);
  };
  shell_.OnData = [this](const QByteArray& bytes) {
    if (OnData) OnData(bytes);
  };
  shell_.OnClosed = [this] {
    if (OnClosed) OnClosed();
  };
}
