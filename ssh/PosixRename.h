#pragma once

#include <libssh/libssh.h>

#include <QByteArray>

// A rename that replaces its target. OpenSSH's sftp-server refuses a plain
// SFTP rename onto an existing file and offers "posix-rename@openssh.com"
// instead, which libssh 0.10 has no call for; this speaks just that request,
// on an SFTP channel of its own beside libssh's, on the same connection.
// Used from the connection's thread only.
class TPosixRename {
 public:
  explicit TPosixRename(ssh_session session) : session_(session) {}
  ~TPosixRename();
  TPosixRename(const TPosixRename&) = delete;
  TPosixRename& operator=(const TPosixRename&) = delete;

  // The SFTP status of the server's answer (0 for done). Raises
  // ENetException when the channel fails.
  int Rename(const QByteArray& from, const QByteArray& to);

 private:
  void Open();
  void WritePacket(const QByteArray& body);
  QByteArray ReadPacket();
  void ReadExactly(char* data, uint32_t size);
  [[noreturn]] void Fail();

  ssh_session session_;
  ssh_channel channel_ = nullptr;
  uint32_t lastId_ = 0;
};
