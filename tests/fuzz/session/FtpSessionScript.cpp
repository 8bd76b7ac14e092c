#include "tests/fuzz/session/FtpSessionScript.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVIK_COUNTS_ALLOCATIONS
#endif
#endif
#ifdef NORVIK_COUNTS_ALLOCATIONS
#include <sanitizer/allocator_interface.h>
#endif

#include <QBuffer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Far above what any step may take when every wait is bounded, yet a hang
// shows long before libFuzzer's own timeout.
constexpr auto kStepLimit = std::chrono::seconds(10);
constexpr size_t kMemoryBound = 64 * 1024 * 1024;
constexpr int kMaxConnects = 3;

// The allocator's count of bytes in use, where it keeps one.
size_t AllocatedBytes() {
#ifdef NORVIK_COUNTS_ALLOCATIONS
  return __sanitizer_get_current_allocated_bytes();
#else
  return 0;
#endif
}

[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "session invariant broken: %s\n", broken);
  std::abort();
}

void Require(bool holds, const char* broken) {
  if (!holds) Fail(broken);
}

}  // namespace

FtpSessionScript::FtpSessionScript(FtpScriptPeer& peer, const QByteArray& file, uint16_t knobs,
                                   int readTimeoutMs)
    : peer_(peer), file_(file), knobs_(knobs) {
  session_.Host = knobs & KnobByName ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
  session_.Port = peer.Port();
  session_.Username = QStringLiteral("root");
  session_.Password = peer.Password();
  session_.ReadTimeout = readTimeoutMs;
  session_.TransferTimeout = readTimeoutMs;
  session_.ListenTimeout = readTimeoutMs;
  session_.ConnectTimeout = knobs & KnobByName ? 0 : 1000;
  session_.Passive = !(knobs & KnobActive);
  session_.PassiveUseControlHost = true;
  session_.UseExtensionDataPort = knobs & KnobExtendedPorts;
  session_.TryNATFastTrack = knobs & KnobFastTrack;
  session_.UseMLIS = !(knobs & KnobNoMlsd);
  if (knobs & KnobClientName) session_.ClientInfo.ClientName = QStringLiteral("Norvik");
  if (knobs & KnobAccount) session_.Account = QStringLiteral("receiver");
}

void FtpSessionScript::Run() {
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
  Step([this] { Download(Interruption::None); });
  Step([this] { Upload(); });
  Step([this] { session_.Delete(QStringLiteral("upload.ts")); });
  Step([this] { session_.MakeDir(QStringLiteral("new")); });
  Step([this] { session_.Noop(); });
  Step([this] { Download(Interruption::Abort); });
  Step([this] { Download(Interruption::Cancel); });
  Step([this] { session_.Disconnect(); });
}

void FtpSessionScript::Step(const std::function<void()>& operation) {
  const size_t memoryBefore = AllocatedBytes();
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
  Require(AllocatedBytes() < memoryBefore + kMemoryBound,
          "a step grew memory without bound");
  if (failed) CheckInStep();
}

// A session left connected must read the reply to its next command, not one
// the server sent earlier.
void FtpSessionScript::CheckInStep() {
  if (!session_.Connected()) return;
  try {
    session_.Noop();
  } catch (const ENetReplyRFCError&) {
    Fail("NOOP was answered by a reply meant for an earlier command");
  } catch (const ENetException&) {
    return;
  }
  Require(session_.LastReply().Text.value(0) == peer_.LastNoopAnswer(),
          "NOOP was answered by a reply meant for an earlier command");
}

// The work events of one transfer; a cancel request nothing acted on is
// forgotten with them, so it cannot stop a later step.
class WorkHook {
 public:
  WorkHook(TFtpSession& session, std::function<void(TFtpSession*, TWorkMode, qint64)> onWork)
      : session_(session) {
    session_.OnWork = std::move(onWork);
  }
  ~WorkHook() {
    session_.OnWork = nullptr;
    session_.ClearCancel();
  }
  WorkHook(const WorkHook&) = delete;
  WorkHook& operator=(const WorkHook&) = delete;

 private:
  TFtpSession& session_;
};

void FtpSessionScript::Download(Interruption interruption) {
  const bool resume = knobs_ & KnobResume;
  const QByteArray prefix = resume ? file_.left(file_.size() / 3) : QByteArray();
  QByteArray received = prefix;
  QBuffer dest(&received);
  dest.open(QIODevice::ReadWrite);
  dest.seek(prefix.size());
  {
    bool interrupted = false;
    const WorkHook hook(session_, [&](TFtpSession* sender, TWorkMode, qint64) {
      if (interrupted) return;
      interrupted = true;
      if (interruption == Interruption::Abort) sender->AbortTransfer();
      if (interruption == Interruption::Cancel) sender->Cancel();
    });
    session_.Get(QStringLiteral("rec.ts"), &dest, resume, file_.size());
  }
  const qsizetype restartedAt = resume && session_.CanResume() ? prefix.size() : 0;
  const QByteArray sent = peer_.LastTransfer().Sent;
  // An interrupted download stops reading, so it has a first part of what
  // was sent.
  const QByteArray taken = received.mid(prefix.size());
  Require(interruption != Interruption::None ? sent.startsWith(taken) : taken == sent,
          "a download delivered other bytes than were sent");
  // A session that takes another type for the server's judges sizes by the
  // wrong rule: type A may turn LF into CR LF on the way, so only a short
  // count is wrong there; type I must match exactly.
  const bool binary = peer_.InBinaryType();
  Require(binary == (session_.TransferType() == ftBinary), "the session lost track of the transfer type");
  const qsizetype delivered = restartedAt + sent.size();
  Require(binary ? delivered == file_.size() : delivered >= file_.size(),
          "a download of part of the file passed");
}

void FtpSessionScript::Upload() {
  QByteArray source = file_;
  QBuffer buffer(&source);
  buffer.open(QIODevice::ReadOnly);
  qint64 written = 0;
  {
    const WorkHook hook(session_, [&written](TFtpSession*, TWorkMode, qint64 count) { written = count; });
    session_.Put(&buffer, QStringLiteral("upload.ts"));
  }
  Require(written == file_.size(), "an upload passed without sending the whole source");
  const FtpPeerTransfer stored = peer_.LastTransfer();
  if (stored.ReceivedToEnd)
    Require(stored.Received == file_, "an upload sent other bytes than the source");
}
