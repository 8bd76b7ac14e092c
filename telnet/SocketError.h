#pragma once

#include <QString>
#include <stdexcept>

// Socket errors are reported with the Windows Sockets numbering (10000 plus the
// Berkeley error number, 11001..11004 for name resolution) because callers and
// users see these codes and texts; the platform's own errno values are mapped.
namespace SocketError {
constexpr int WouldBlock = 10035;
constexpr int NotSocket = 10038;
constexpr int InvalidArgument = 10022;
constexpr int ConnectionAborted = 10053;
constexpr int ConnectionReset = 10054;
constexpr int NoBufferSpace = 10055;
constexpr int NotConnected = 10057;
constexpr int ConnectionRefused = 10061;
constexpr int HostNotFound = 11001;
constexpr int TryAgain = 11002;
constexpr int NoRecovery = 11003;
constexpr int NoData = 11004;

// The text for a code, "Not a WinSock error" for unknown codes.
QString Text(int code);
// "Connection refused (#10061)"
QString TextWithCode(int code);
// "Socket is not connected (#10057 in Send)"
QString Message(int code, const QString& operation);
// Maps a POSIX errno value onto the numbering above.
int FromErrno(int error);
// Maps a getaddrinfo() result onto the numbering above.
int FromResolver(int error);
}

class ESocketException : public std::runtime_error {
public:
  explicit ESocketException(const QString& message);
  QString Message() const { return m_message; }

private:
  QString m_message;
};
