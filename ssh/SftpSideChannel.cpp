/*
 * Speaks just enough SFTP on a channel of its own to start the subsystem and send the posix-rename
 * extension. Every packet is a 4-byte big-endian length followed by its body. PosixRename opens
 * the channel on first use, writes one extended request with a fresh id and reads one status
 * answer. Any error frees the channel, so the next call opens a new one.
 */
#include "ssh/SftpSideChannel.h"

#include <QtEndian>

#include "ftp/FtpExceptions.h"

namespace {

constexpr char TypeInit = 1;
constexpr char TypeVersion = 2;
constexpr char TypeStatus = 101;
constexpr char TypeExtended = char(200);
// Far above any status or version packet: a larger one means the stream is
// out of step.
constexpr uint32_t MaxPacketSize = 256 * 1024;

void AppendNumber(QByteArray& packet, uint32_t value) {
  char bytes[4];
  qToBigEndian(value, bytes);
  packet.append(bytes, 4);
}

void AppendString(QByteArray& packet, const QByteArray& text) {
  AppendNumber(packet, uint32_t(text.size()));
  packet.append(text);
}

// Gives 0 when fewer than four bytes remain at the offset.
uint32_t NumberAt(const QByteArray& packet, qsizetype at) {
  return packet.size() >= at + 4 ? qFromBigEndian<uint32_t>(packet.constData() + at) : 0;
}

}  // namespace

TSftpSideChannel::~TSftpSideChannel() {
  if (channel_) ssh_channel_free(channel_);
}

int TSftpSideChannel::PosixRename(const QByteArray& from, const QByteArray& to) {
  if (!channel_) Open();
  QByteArray request(1, TypeExtended);
  // Each request gets the next id, and the answer must echo it.
  AppendNumber(request, ++lastId_);
  AppendString(request, "posix-rename@openssh.com");
  AppendString(request, from);
  AppendString(request, to);
  WritePacket(request);
  const QByteArray answer = ReadPacket();
  // A status answer holds a type byte, the id in bytes 1 to 4 and the status in bytes 5 to 8, so
  // fewer than 9 bytes cannot hold one. For example, type 101 with a matching id and status 0
  // returns 0.
  if (answer.size() < 9 || answer[0] != TypeStatus || NumberAt(answer, 1) != lastId_) Fail();
  return int(NumberAt(answer, 5));
}

void TSftpSideChannel::Open() {
  channel_ = ssh_channel_new(session_);
  if (!channel_ || ssh_channel_open_session(channel_) != SSH_OK ||
      ssh_channel_request_subsystem(channel_, "sftp") != SSH_OK)
    Fail();
  QByteArray init(1, TypeInit);
  // The INIT packet asks for version 3; only the answer's type is checked, not the version it
  // names.
  AppendNumber(init, 3);
  WritePacket(init);
  if (!ReadPacket().startsWith(TypeVersion)) Fail();
}

void TSftpSideChannel::WritePacket(const QByteArray& body) {
  QByteArray packet;
  AppendString(packet, body);
  if (ssh_channel_write(channel_, packet.constData(), uint32_t(packet.size())) != packet.size())
    Fail();
}

QByteArray TSftpSideChannel::ReadPacket() {
  char length[4];
  ReadExactly(length, 4);
  const uint32_t size = qFromBigEndian<uint32_t>(length);
  // A zero length cannot hold even a type byte, and a length past MaxPacketSize is taken as a
  // stream out of step instead of being allocated.
  if (size == 0 || size > MaxPacketSize) Fail();
  QByteArray body(size, Qt::Uninitialized);
  ReadExactly(body.data(), size);
  return body;
}

void TSftpSideChannel::ReadExactly(char* data, uint32_t size) {
  for (uint32_t done = 0; done < size;) {
    const int got = ssh_channel_read(channel_, data + done, size - done, 0);
    // A read of 0 or less, whether an end of the channel or an error, fails instead of looping for
    // ever.
    if (got <= 0) Fail();
    done += uint32_t(got);
  }
}

void TSftpSideChannel::Fail() {
  // A channel out of step is not used again.
  if (channel_) ssh_channel_free(channel_);
  channel_ = nullptr;
  throw ENetException(QStringLiteral("The receiver's SFTP server broke off: %1")
                          .arg(QString::fromUtf8(ssh_get_error(session_))));
}
