// A TFtpSession against a fuzzed server (FtpPlayer) running a fixed script:
// login, CWD, PWD, SIZE, LIST, RETR of a file of known size, STOR, DELE,
// MKD, NOOP, a download aborted midway, QUIT. After every step it checks
// that the step ended in time, with success or a library exception; that a
// session still connected after a failure gets the answer meant for its next
// command; that a
// download which succeeded delivered exactly what the server sent and the
// whole file; that an upload which succeeded sent exactly the source; and
// that memory stays bounded.
#include <sanitizer/allocator_interface.h>

#include <QBuffer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ftp/FtpSession.h"
#include "tests/fuzz/session/FtpPlayer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The client's waits are short, so a stalled server costs milliseconds.
constexpr int kReadTimeoutMs = 50;
// Far above what any step may take when every wait is bounded, yet a
// hang shows long before libFuzzer's own timeout.
constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr size_t kMemoryBound = 64 * 1024 * 1024;
constexpr int kMaxConnects = 3;
constexpr qsizetype kFileUnit = 1031;

[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "session invariant broken: %s\n", broken);
  std::abort();
}

void Require(bool holds, const char* broken) {
  if (!holds) Fail(broken);
}

QByteArray FileOfSize(qsizetype size) {
  QByteArray file(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) file[i] = char(i * 7 + i / 251);
  return file;
}

// The first input byte sets the session's knobs.
enum Knob : uint8_t {
  KnobActive = 1, KnobExtendedPorts = 2, KnobFastTrack = 4, KnobNoMlsd = 8, KnobClientName = 16,
  KnobAccount = 32, KnobResume = 64, KnobAsciiType = 128
};

class SessionScript {
 public:
  SessionScript(FtpPlayer& player, const QByteArray& file, uint8_t knobs)
      : player_(player), file_(file), knobs_(knobs) {
    session_.Host = QStringLiteral("127.0.0.1");
    session_.Port = player.Port();
    session_.Username = QStringLiteral("root");
    session_.Password = QStringLiteral("secret");
    session_.ReadTimeout = kReadTimeoutMs;
    session_.TransferTimeout = kReadTimeoutMs;
    session_.ListenTimeout = kReadTimeoutMs;
    session_.ConnectTimeout = 1000;
    session_.Passive = !(knobs & KnobActive);
    session_.PassiveUseControlHost = true;
    session_.UseExtensionDataPort = knobs & KnobExtendedPorts;
    session_.TryNATFastTrack = knobs & KnobFastTrack;
    session_.UseMLIS = !(knobs & KnobNoMlsd);
    if (knobs & KnobClientName) session_.ClientInfo.ClientName = QStringLiteral("Norvik");
    if (knobs & KnobAccount) session_.Account = QStringLiteral("receiver");
  }

  void Run() {
    Step([] {});
    Step([this] {
      if (!(knobs_ & KnobAsciiType)) session_.SetTransferType(ftBinary);
    });
    Step([this] { session_.ChangeDir(QStringLiteral("/media/hdd/movie")); });
    Step([this] { session_.SendCommand(QStringLiteral("PWD"), 257); });
    Step([this] { session_.Size(QStringLiteral("rec.ts")); });
    Step([this] {
      session_.List();
      session_.DirectoryListing();
    });
    Step([this] { Download(false); });
    Step([this] { Upload(); });
    Step([this] { session_.Delete(QStringLiteral("upload.ts")); });
    Step([this] { session_.MakeDir(QStringLiteral("new")); });
    Step([this] { session_.Noop(); });
    Step([this] { Download(true); });
    Step([this] { session_.Disconnect(); });
  }

 private:
  void Step(const std::function<void()>& operation) {
    const size_t memoryBefore = __sanitizer_get_current_allocated_bytes();
    const auto start = Clock::now();
    bool failed = false;
    try {
      if (!session_.Connected()) {
        if (connects_++ >= kMaxConnects) return;
        session_.Connect();
      }
      operation();
    } catch (const ENetException&) {
      // Failing is allowed; what the session is left in is checked below.
      failed = true;
    }
    Require(Clock::now() - start < kStepLimit, "a step outlasted every limit of the session");
    Require(__sanitizer_get_current_allocated_bytes() < memoryBefore + kMemoryBound,
            "a step grew memory without bound");
    if (failed) CheckInStep();
  }

  // A session left connected must read the reply to its next command, not
  // one the server sent earlier.
  void CheckInStep() {
    if (!session_.Connected()) return;
    try {
      session_.Noop();
    } catch (const ENetReplyRFCError&) {
      Fail("NOOP was answered by a reply meant for an earlier command");
    } catch (const ENetException&) {
      return;
    }
    const QString expected = QStringLiteral("Marker %1").arg(player_.LastMarker());
    Require(session_.LastReply().Text.value(0) == expected,
            "NOOP was answered by a reply meant for an earlier command");
  }

  void Download(bool abortMidway) {
    const bool resume = knobs_ & KnobResume;
    const QByteArray prefix = resume ? file_.left(file_.size() / 3) : QByteArray();
    QByteArray received = prefix;
    QBuffer dest(&received);
    dest.open(QIODevice::ReadWrite);
    dest.seek(prefix.size());
    session_.OnWork = [abortMidway](TFtpSession* sender, TWorkMode, qint64) {
      if (abortMidway) sender->AbortTransfer();
      sender->OnWork = nullptr;
    };
    session_.Get(QStringLiteral("rec.ts"), &dest, resume, file_.size());
    session_.OnWork = nullptr;
    const qsizetype restartedAt = resume && session_.CanResume() ? prefix.size() : 0;
    const QByteArray sent = player_.LastTransfer().Sent;
    Require(received.mid(prefix.size()) == sent, "a download delivered other bytes than were sent");
    Require(restartedAt + sent.size() == file_.size(), "a download of part of the file passed");
  }

  void Upload() {
    QByteArray source = file_;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    qint64 written = 0;
    session_.OnWork = [&written](TFtpSession*, TWorkMode, qint64 count) { written = count; };
    try {
      session_.Put(&buffer, QStringLiteral("upload.ts"));
    } catch (...) {
      session_.OnWork = nullptr;
      throw;
    }
    session_.OnWork = nullptr;
    Require(written == file_.size(), "an upload passed without sending the whole source");
    const FtpPlayer::Transfer stored = player_.LastTransfer();
    if (stored.ReceivedToEnd)
      Require(stored.Received == file_, "an upload sent other bytes than the source");
  }

  FtpPlayer& player_;
  const QByteArray& file_;
  const uint8_t knobs_;
  TFtpSession session_;
  int connects_ = 0;
};

}  // namespace

// Input: knobs, FEAT choice, file size in units, then the server's
// operations as FtpPlayer reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t knobs = input.Byte();
  FtpPlayer::Settings settings;
  settings.Features = input.Byte();
  settings.File = FileOfSize(input.Byte() * kFileUnit);
  const QByteArray file = settings.File;
  FtpPlayer player(input, std::move(settings));
  SessionScript(player, file, knobs).Run();
  return 0;
}
