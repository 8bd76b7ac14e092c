/*
 * Adapts the terminal channel interface to an SSH shell. Each call passes straight to the shell,
 * and Open adds the endpoint given at construction.
 */
#pragma once
#include "ssh/Ssh.h"
#include "telnet/TerminalChannel.h"

// A terminal's way to the receiver over an SSH shell.
class TSshTerminalChannel : public TTerminalChannel {
 public:
  explicit TSshTerminalChannel(const TSshEndpoint& endpoint);
  void Open(int cols, int rows) override { shell_.Open(endpoint_, cols, rows); }
  void Close() override { shell_.Close(); }
  void Send(const QByteArray& bytes) override { shell_.Send(bytes); }
  void SetWindowSize(int cols, int rows) override { shell_.SetWindowSize(cols, rows); }

 private:
  TSshEndpoint endpoint_;
  TSshShell shell_;
};
