#pragma once

#include <QByteArray>
#include <QtGlobal>

// Small blocking-socket helpers for the peers the session fuzzers play. Every
// wait is bounded, so a peer can never hold an execution for ever.
namespace Loopback {

// Listens on 127.0.0.1 at a free port; returns the descriptor.
int Listen(quint16* port);
// Connects to 127.0.0.1:port; -1 when refused.
int Connect(quint16 port);
// The next connection waiting on the listener within timeoutMs, or -1.
int Accept(int listener, int timeoutMs);
// Accepts and closes every connection already waiting.
void DrainBacklog(int listener);
// True when fd has something to read (or has closed) within timeoutMs.
bool Readable(int fd, int timeoutMs);
// Sends all bytes, waiting at most timeoutMs whenever the peer takes
// nothing; returns the byte count the peer took.
qsizetype SendAll(int fd, const QByteArray& bytes, int timeoutMs);
// Reads what has arrived, waiting at most timeoutMs for the first byte;
// empty at the peer's end or when nothing came. ended tells the end, and
// reset (when given) whether it came as a reset rather than an orderly close.
QByteArray ReadSome(int fd, int timeoutMs, bool* ended, bool* reset = nullptr);
// Closes with a reset instead of an orderly end.
void Reset(int& fd);
void Close(int& fd);

}  // namespace Loopback
