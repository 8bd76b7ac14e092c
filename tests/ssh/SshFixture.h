#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ssh/Ssh.h"
#include "tests/ssh/ReceiverEndpoint.h"

// The receiver double's SSH server and a known-hosts file of the test's own.
class SshFixture : public ::testing::Test {
 protected:
  TSshEndpoint Endpoint() const { return ReceiverEndpoint(receiver, KnownHostsFile()); }
  QString KnownHostsFile() const { return local.filePath(QStringLiteral("known_hosts")); }
  QString Local(const QString& name) const { return local.filePath(name); }

  // Connects (to the receiver, unless the endpoint is set), accepting the
  // host key when it is asked about.
  void ConnectAccepting(TSftpSession& session) {
    if (session.Endpoint.Host.isEmpty()) session.Endpoint = Endpoint();
    session.OnHostKeyQuestion = [](const THostKeyQuestion&) { return true; };
    session.Connect();
  }

  ReceiverSsh receiver;
  QTemporaryDir local;
};
