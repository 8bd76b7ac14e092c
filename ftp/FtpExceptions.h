#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Every error of the FTP client is an ENetException carrying the message the
// user sees; callers that only want to report a failure catch this base.
class ENetException : public std::exception {
 public:
  explicit ENetException(const QString& message = {});
  QString Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

#define NORVIK_NET_EXCEPTION(Name, Base)          \
  class Name : public Base {                      \
   public:                                        \
    using Base::Base;                             \
  };

// Errors that end a connection quietly rather than signal a malfunction.
NORVIK_NET_EXCEPTION(ENetSilentException, ENetException)
NORVIK_NET_EXCEPTION(ENetConnClosedGracefully, ENetSilentException)

NORVIK_NET_EXCEPTION(ENetAlreadyConnected, ENetException)
NORVIK_NET_EXCEPTION(ENetHostRequired, ENetException)
NORVIK_NET_EXCEPTION(ENetPortRequired, ENetException)
NORVIK_NET_EXCEPTION(ENetConnectTimeout, ENetException)
NORVIK_NET_EXCEPTION(ENetConnectException, ENetException)
NORVIK_NET_EXCEPTION(ENetReadTimeout, ENetException)
NORVIK_NET_EXCEPTION(ENetWriteTimeout, ENetException)
// A reply larger than any real server sends: the reply stream is not to be
// trusted any more.
NORVIK_NET_EXCEPTION(ENetReplyTooLong, ENetException)
// A download that delivered another byte count than the size the caller knew.
NORVIK_NET_EXCEPTION(ENetTransferIncomplete, ENetException)
// A listing past the bounds of what the client holds in memory.
NORVIK_NET_EXCEPTION(ENetListingTooLarge, ENetException)
// The caller asked the session to stop what it was waiting for (Cancel).
NORVIK_NET_EXCEPTION(ENetOperationCancelled, ENetException)
// A one-time-password challenge asking for more work than any real server.
NORVIK_NET_EXCEPTION(ENetOTPSequenceTooLarge, ENetException)
NORVIK_NET_EXCEPTION(ENetReadLnMaxLineLengthExceeded, ENetException)
NORVIK_NET_EXCEPTION(ENetNotConnected, ENetException)
NORVIK_NET_EXCEPTION(ENetOTPUnknownMethod, ENetException)
NORVIK_NET_EXCEPTION(ENetFTPWrongIOHandler, ENetException)
NORVIK_NET_EXCEPTION(ENetFTPFileAlreadyExists, ENetException)
NORVIK_NET_EXCEPTION(ENetFTPUploadFileNameCanNotBeEmpty, ENetException)
NORVIK_NET_EXCEPTION(ENetFTPServerSentInvalidPort, ENetException)
NORVIK_NET_EXCEPTION(ENetCouldNotBindSocket, ENetException)
NORVIK_NET_EXCEPTION(ENetCanNotBindPortInRange, ENetException)
NORVIK_NET_EXCEPTION(ENetInvalidPortRange, ENetException)
NORVIK_NET_EXCEPTION(ENetAcceptTimeout, ENetException)
NORVIK_NET_EXCEPTION(ENetNoDataToRead, ENetException)
// A command line holding CR or LF would smuggle a second command to the
// server, so it is refused before anything is written.
NORVIK_NET_EXCEPTION(ENetCommandLineBreak, ENetException)
// Local file errors and the number conversion error of a malformed PASV
// reply; they share the base so one handler reports every transfer failure.
NORVIK_NET_EXCEPTION(EStreamError, ENetException)
NORVIK_NET_EXCEPTION(EFCreateError, EStreamError)
NORVIK_NET_EXCEPTION(EFOpenError, EStreamError)
NORVIK_NET_EXCEPTION(EConvertError, ENetException)

#undef NORVIK_NET_EXCEPTION

class ENetReplyError : public ENetException {
 public:
  using ENetException::ENetException;
};

// A reply the command did not accept: the server's words and its code.
class ENetReplyRFCError : public ENetReplyError {
 public:
  ENetReplyRFCError(int errorCode, const QString& message)
      : ENetReplyError(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// A failed socket call, with the numbered code of the socket error table.
class ENetSocketError : public ENetException {
 public:
  explicit ENetSocketError(int lastError);
  ENetSocketError(int lastError, const QString& message)
      : ENetException(message), lastError_(lastError) {}
  int LastError() const { return lastError_; }

 private:
  int lastError_;
};

class ENetNotASocket : public ENetSocketError {
 public:
  using ENetSocketError::ENetSocketError;
};

namespace NetErrors {
constexpr int HostNotFound = 11001;
constexpr int NotASocket = 10038;

// The text of a numbered socket error; empty for codes the table lacks.
QString SocketErrorText(int code);
// "Socket Error # <code>" CR LF <text>.
QString SocketErrorMessage(int code);
// Maps a Linux errno value onto the numbered socket error codes.
int FromErrno(int err);
// Throws the socket error for a code (ENetNotASocket for 10038).
[[noreturn]] void RaiseSocketError(int code);
}  // namespace NetErrors
