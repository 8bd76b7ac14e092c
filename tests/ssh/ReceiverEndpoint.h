#pragma once

#include "ssh/Ssh.h"
#include "tests/receiver/ssh/ReceiverSsh.h"

// Where and as whom to reach the receiver double's SSH server.
inline TSshEndpoint ReceiverEndpoint(const ReceiverSsh& receiver, const QString& knownHostsFile) {
  TSshEndpoint endpoint;
  endpoint.Host = QStringLiteral("127.0.0.1");
  endpoint.Port = receiver.Port();
  endpoint.Username = receiver.User();
  endpoint.Password = receiver.Password();
  endpoint.KnownHostsFile = knownHostsFile;
  return endpoint;
}
