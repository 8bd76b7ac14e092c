#pragma once

#include <libssh/libssh.h>

#include <QByteArray>

// An SFTP channel of its own beside libssh's, on the same connection, for
// what libssh 0.10 cannot do:
// - see whether the server runs an SFTP server at all: libssh's own start
//   spins for ever on a channel the server closed at once (dropbear does when
//   sftp-server is missing), while this one sees the end;
// - a rename that replaces its target: OpenSSH's sftp-server refuses a plain
//   SFTP rename onto an existing file and offers "posix-rename@openssh.com"
//   instead, which libssh has no call for.
// Used from the connection's thread only. Raises ENetException when the
// channel fails or ends.
class TSftpSideChannel {
 public:
  explicit TSftpSideChannel(ssh_session session) : session_(session) {}
  ~TSftpSideChannel();
  TSftpSideChannel(const TSftpSideChannel&) = delete;
  TSftpSideChannel& operator=(const TSftpSideChannel&) = delete;

  // Starts the subsystem and waits for its version.
  void Open();
  // The SFTP status of the server's answer (0 for done).
  int PosixRename(const QByteArray& from, const QByteArray& to);

 private:
  void WritePacket(const QByteArray& body);
  QByteArray ReadPacket();
  void ReadExactly(char* data, uint32_t size);
  [[noreturn]] void Fail();

  ssh_session session_;
  ssh_channel channel_ = nullptr;
  uint32_t lastId_ = 0;
};
