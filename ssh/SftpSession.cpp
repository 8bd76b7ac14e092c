#include <mutex>

#include "ssh/SftpChannel.h"
#include "ssh/Ssh.h"
#include "ssh/TurnThread.h"

namespace {

// Closing says goodbye to the server, but a stalled one is not waited for.
constexpr int CloseLimitMs = 2000;

}  // namespace

// The session's thread and the channel that lives on it.
class TSftpSession::Worker {
 public:
  explicit Worker(TSftpSession& session) : session_(session) {}
  ~Worker() { Close(); }

  bool Connected() const { return connected_; }
  bool InTurn() const { return thread_.InTurn(); }
  void Cancel() { thread_.Cancel(); }
  void ClearCancel() { thread_.ClearCancel(); }

  void Connect() {
    if (connected_) throw ENetAlreadyConnected(QStringLiteral("Already connected."));
    TTurnThread::TRun run = Waiting(session_.Endpoint.ConnectTimeout, [] {
      throw ENetConnectTimeout(QStringLiteral("Connect timed out."));
    });
    run.Job = [this, endpoint = session_.Endpoint] { OpenChannel(endpoint); };
    RunAndMend(run);
  }

  void Close() {
    if (!connected_) return;
    TTurnThread::TRun run = Waiting(CloseLimitMs, [] {});
    run.Cancellable = false;
    run.OnWait = nullptr;
    run.Job = [this] { DropChannel(); };
    try {
      thread_.Run(run);
    } catch (const ENetException&) {
      // The connection is gone either way.
    }
    DropIfBroken();
  }

  // Runs body on the thread with the channel, while the caller waits.
  void Operate(const std::function<void(TSftpChannel&)>& body, TTurnThread::TRun run = {}) {
    if (!connected_) throw ENetNotConnected(QStringLiteral("Not connected."));
    const int limit = session_.Endpoint.ReadTimeout;
    const TTurnThread::TRun waiting = Waiting(limit, [limit] {
      throw ENetReadTimeout(
          QStringLiteral("Read timed out: the receiver did not answer for %1 ms.").arg(limit));
    });
    run.SilenceLimitMs = waiting.SilenceLimitMs;
    run.RaiseSilence = waiting.RaiseSilence;
    run.Interrupt = waiting.Interrupt;
    run.OnWait = waiting.OnWait;
    run.Job = [this, body] {
      try {
        body(*channel_);
      } catch (...) {
        if (!channel_->Alive()) DropChannel();
        throw;
      }
    };
    RunAndMend(run);
  }

 private:
  TTurnThread::TRun Waiting(int limitMs, std::function<void()> raiseSilence) {
    TTurnThread::TRun run;
    run.SilenceLimitMs = limitMs;
    run.RaiseSilence = std::move(raiseSilence);
    run.Interrupt = [this] { InterruptChannel(); };
    run.OnWait = [this] {
      if (session_.OnWait) session_.OnWait();
    };
    return run;
  }

  // A connection cut from the caller's side after its job returned is
  // dropped too, so that Connected never claims a dead one.
  void RunAndMend(const TTurnThread::TRun& run) {
    try {
      thread_.Run(run);
    } catch (...) {
      DropIfBroken();
      throw;
    }
    DropIfBroken();
  }

  void DropIfBroken() {
    if (!broken_) return;
    TTurnThread::TRun run;
    run.Job = [this] { DropChannel(); };
    run.Cancellable = false;
    thread_.Run(run);
  }

  void OpenChannel(const TSshEndpoint& endpoint) {
    {
      const std::lock_guard lock(channelMutex_);
      channel_ = std::make_unique<TSftpChannel>(endpoint, thread_);
      broken_ = false;
    }
    try {
      channel_->Open([this](const THostKeyQuestion& question) { return Ask(question); });
    } catch (...) {
      DropChannel();
      throw;
    }
    connected_ = true;
  }

  bool Ask(const THostKeyQuestion& question) {
    bool accepted = false;
    thread_.RunOnCaller([&] {
      if (session_.OnHostKeyQuestion) accepted = session_.OnHostKeyQuestion(question);
    });
    return accepted;
  }

  void InterruptChannel() {
    const std::lock_guard lock(channelMutex_);
    broken_ = true;
    if (channel_) channel_->Interrupt();
  }

  // On the thread: libssh's objects are freed where they were made.
  void DropChannel() {
    std::unique_ptr<TSftpChannel> dropped;
    {
      const std::lock_guard lock(channelMutex_);
      dropped = std::move(channel_);
      connected_ = false;
      broken_ = false;
    }
  }

  TSftpSession& session_;
  TTurnThread thread_;
  std::mutex channelMutex_;
  std::unique_ptr<TSftpChannel> channel_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> broken_{false};
};

TSftpSession::TSftpSession() : worker_(std::make_unique<Worker>(*this)) {}

TSftpSession::~TSftpSession() = default;

void TSftpSession::Connect() { worker_->Connect(); }

void TSftpSession::Disconnect() { worker_->Close(); }

bool TSftpSession::Connected() const { return worker_->Connected(); }

bool TSftpSession::InOperation() const { return worker_->InTurn(); }

void TSftpSession::Cancel() { worker_->Cancel(); }

void TSftpSession::ClearCancel() { worker_->ClearCancel(); }

std::vector<TSftpEntry> TSftpSession::List(const QString& folder) {
  std::vector<TSftpEntry> entries;
  worker_->Operate([&](TSftpChannel& channel) { entries = channel.List(folder); });
  return entries;
}

TSftpEntry TSftpSession::Stat(const QString& path) {
  TSftpEntry entry;
  worker_->Operate([&](TSftpChannel& channel) { entry = channel.Stat(path); });
  return entry;
}

qint64 TSftpSession::Size(const QString& path) {
  const TSftpEntry entry = Stat(path);
  return entry.EntryType == TSftpEntry::File ? entry.Size : -1;
}

void TSftpSession::Get(const QString& source, QIODevice* dest, qint64 expectedSize) {
  qint64 delivered = 0;
  TTurnThread::TRun run;
  // The device is the caller's, so it is written on the caller's thread.
  run.Sink = [&](const QByteArray& block) {
    // A short write (a full disk) must not pass for a complete download.
    if (dest->write(block) != block.size())
      throw EStreamError(QStringLiteral("Stream write error: %1").arg(dest->errorString()));
    delivered += block.size();
    if (OnWork) OnWork(delivered);
  };
  worker_->Operate([&](TSftpChannel& channel) { channel.Download(source); }, run);
  if (expectedSize >= 0 && delivered != expectedSize)
    throw ENetTransferIncomplete(QStringLiteral("Transfer of %1 incomplete: %2 of %3 bytes received.")
                                     .arg(source)
                                     .arg(delivered)
                                     .arg(expectedSize));
}

void TSftpSession::Put(QIODevice* source, const QString& dest) {
  if (!source->isSequential()) source->seek(0);
  TTurnThread::TRun run;
  run.Source = source;
  run.OnWork = OnWork;
  worker_->Operate([&](TSftpChannel& channel) { channel.Upload(dest); }, run);
}

void TSftpSession::Delete(const QString& path) {
  worker_->Operate([&](TSftpChannel& channel) { channel.Delete(path); });
}

void TSftpSession::MakeDir(const QString& path) {
  worker_->Operate([&](TSftpChannel& channel) { channel.MakeDir(path); });
}

void TSftpSession::Rename(const QString& from, const QString& to) {
  worker_->Operate([&](TSftpChannel& channel) { channel.Rename(from, to); });
}

void TSftpSession::Ping() {
  worker_->Operate([&](TSftpChannel& channel) { channel.Ping(); });
}
