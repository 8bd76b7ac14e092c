#pragma once

#include "ftp/FtpSession.h"
#include "tests/receiver/ftp/ReceiverFtp.h"

// Points a session at the receiver double as the program does, with limits
// so that a broken test cannot hang.
inline void AimAtReceiver(TFtpSession& session, const ReceiverFtp& receiver) {
  session.Host = "127.0.0.1";
  session.Port = receiver.Port();
  session.Username = receiver.User();
  session.Password = receiver.Password();
  session.Passive = true;
  session.ConnectTimeout = 10000;
  session.ReadTimeout = 10000;
  session.TransferTimeout = 10000;
}
