#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ftp/FtpSession.h"
#include "tests/receiver/ftp/FakeFtpServer.h"

// A session aimed at a fake server, with limits so a broken test cannot hang.
class FakeServerSession : public testing::Test {
 protected:
  void Start(FakeFtpServer::Script script) {
    server = std::make_unique<FakeFtpServer>(std::move(script));
    session.Host = "127.0.0.1";
    session.Port = server->Port();
    session.Username = "root";
    session.Password = "secret";
    session.ReadTimeout = 5000;
  }
  void StartDialog(const QByteArray& greeting, FakeFtpRules rules) {
    Start(Dialog(greeting, WithLogin(std::move(rules))));
  }
  // The commands after the login sequence of LoginRules().
  QStringList CommandsAfterLogin() const { return server->Commands().mid(6); }

  std::unique_ptr<FakeFtpServer> server;
  TFtpSession session;
};

// The work events of a session as readable lines ("begin read 0",
// "work read 32768", "end read").
class WorkLog {
 public:
  explicit WorkLog(TFtpSession& session) {
    session.OnWorkBegin = [this](TFtpSession*, TWorkMode mode, qint64 max) {
      Lines << QStringLiteral("begin %1 %2").arg(Name(mode)).arg(max);
    };
    session.OnWork = [this](TFtpSession*, TWorkMode mode, qint64 count) {
      Lines << QStringLiteral("work %1 %2").arg(Name(mode)).arg(count);
    };
    session.OnWorkEnd = [this](TFtpSession*, TWorkMode mode) {
      Lines << QStringLiteral("end %1").arg(Name(mode));
    };
  }
  QStringList Lines;

 private:
  static QString Name(TWorkMode mode) { return mode == wmRead ? "read" : "write"; }
};
