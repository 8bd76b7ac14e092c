#pragma once
#include <QByteArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// One connection attempt to a server of a receiver double on 127.0.0.1:
// true when its first bytes are the given greeting ("220", "SSH-2.0-").
inline bool GreetsWith(quint16 port, const QByteArray& greeting) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  QByteArray received(greeting.size(), '\0');
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::recv(fd, received.data(), size_t(received.size()), MSG_WAITALL) == received.size() &&
                  received == greeting;
  ::close(fd);
  return ok;
}
