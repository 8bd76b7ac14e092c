/*
 * Runs every SFTP operation of a session on the session's TTurnThread while the caller's thread
 * waits. Each public method hands Worker::Operate a body that calls one TSftpChannel method.
 * Operate wraps that body in a job that first checks the channel, and RunOperation adds the read
 * timeout, the interrupt and the caller's OnWait before the thread runs it. After every run the
 * worker checks two things: whether the caller stopped waiting for the job, which leaves the
 * thread and channel to it and makes a fresh thread, and whether the connection broke, which drops
 * the channel. channel_ sits behind channelMutex_ because a run's Interrupt reads it while a job
 * is running.
 */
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
  // Destroying the session closes the channel first, which waits at most CloseLimitMs for the
  // server.
  ~Worker() { Close(); }

  bool Connected() const { return connected_; }
  bool InTurn() const { return thread_->InTurn(); }
  // Any thread.
  void Cancel() { cancelRequested_ = true; }
  void ClearCancel() { cancelRequested_ = false; }

  void Connect() {
    if (connected_) throw ENetAlreadyConnected(QStringLiteral("Already connected."));
    // ConnectTimeout is the silence limit for the whole opening; when it passes, RaiseSilence
    // throws ENetConnectTimeout.
    TTurnThread::TRun run = Waiting(session_.Endpoint.ConnectTimeout, [] {
      throw ENetConnectTimeout(QStringLiteral("Connect timed out."));
    });
    TSftpChannel* channel;
    {
      // The channel is made under the lock because the run's Interrupt reads channel_ and must see
      // either no channel or a whole one.
      const std::lock_guard lock(channelMutex_);
      channel_ = std::make_unique<TSftpChannel>(session_.Endpoint, *thread_);
      channel = channel_.get();
    }
    // The question is put on the caller's thread while this one waits.
    TTurnThread* thread = thread_.get();
    // The job captures raw pointers, not this: if the caller abandons it, LeaveAbandoned releases
    // the channel and thread without deleting them, so these pointers stay valid for the job.
    run.Job = [channel, thread, session = &session_] {
      channel->Open([thread, session](const THostKeyQuestion& question) {
        bool accepted = false;
        // The answer is asked on the caller's thread while this one waits, so accepted is set
        // before it is returned; with no handler it stays false and the key is refused.
        thread->RunOnCaller([&] {
          if (session->OnHostKeyQuestion) accepted = session->OnHostKeyQuestion(question);
        });
        return accepted;
      });
    };
    try {
      RunGuarded(run);
    } catch (...) {
      // Any failure, a refused host key included, leaves no channel behind and connected_ false.
      DropChannel();
      throw;
    }
    // Set only once the whole opening has succeeded; Operate refuses to run before that.
    connected_ = true;
  }

  void Close() {
    if (!channel_) return;
    // The empty RaiseSilence raises nothing when CloseLimitMs passes, and the run is made
    // uncancellable and gives the caller no turns.
    TTurnThread::TRun run = Waiting(CloseLimitMs, [] {});
    run.Cancellable = false;
    run.OnWait = nullptr;
    run.Job = [channel = channel_.get()] { channel->Close(); };
    try {
      // Only ENetException is swallowed, so DropChannel below still runs after a failed goodbye.
      RunGuarded(run);
    } catch (const ENetException&) {
      // The connection is gone either way.
    }
    DropChannel();
  }

  // Runs body on the thread with the channel while the caller waits, and
  // returns its result. What the body is given it holds by value: a job that
  // is abandoned may still be running when the caller has moved on.
  template <typename Result = void>
  Result Operate(std::function<Result(TSftpChannel&)> body, TTurnThread::TRun run = {}) {
    if (!connected_) throw ENetNotConnected(QStringLiteral("Not connected."));
    TSftpChannel* channel = channel_.get();
    if constexpr (std::is_void_v<Result>) {
      run.Job = [channel, body = std::move(body)] {
        // CheckAlive runs before every body, so a channel the server closed raises here instead of
        // leaving libssh waiting on it.
        channel->CheckAlive();
        body(*channel);
      };
      RunOperation(run);
    } else {
      // The result lives in a shared_ptr the job also holds, so an abandoned job can still write
      // it after the caller has gone; Result must be default constructible.
      auto result = std::make_shared<Result>();
      run.Job = [channel, body = std::move(body), result] {
        channel->CheckAlive();
        *result = body(*channel);
      };
      RunOperation(run);
      return std::move(*result);
    }
  }

 private:
  void RunOperation(TTurnThread::TRun run) {
    // Only the waiting fields are replaced; the caller's Job, Sink, Source, OnWork and Cancellable
    // stay as set. With ReadTimeout 60000, a minute of silence from the server raises
    // ENetReadTimeout.
    const int limit = session_.Endpoint.ReadTimeout;
    const TTurnThread::TRun waiting = Waiting(limit, [limit] {
      throw ENetReadTimeout(
          QStringLiteral("Read timed out: the receiver did not answer for %1 ms.").arg(limit));
    });
    run.SilenceLimitMs = waiting.SilenceLimitMs;
    run.RaiseSilence = waiting.RaiseSilence;
    run.Interrupt = waiting.Interrupt;
    run.OnWait = waiting.OnWait;
    try {
      RunGuarded(run);
    } catch (...) {
      // An operation that failed, or even one that succeeded, may have lost the connection;
      // dropping the channel then makes the next call raise ENetNotConnected instead of using a
      // dead channel.
      DropIfBroken();
      throw;
    }
    DropIfBroken();
  }

  TTurnThread::TRun Waiting(int limitMs, std::function<void()> raiseSilence) {
    TTurnThread::TRun run;
    run.SilenceLimitMs = limitMs;
    run.RaiseSilence = std::move(raiseSilence);
    // The lock keeps Interrupt from reaching a channel that DropChannel or LeaveAbandoned is
    // taking away.
    run.Interrupt = [this] {
      const std::lock_guard lock(channelMutex_);
      if (channel_) channel_->Interrupt();
    };
    run.OnWait = [this] {
      if (session_.OnWait) session_.OnWait();
    };
    return run;
  }

  // A job the caller stopped waiting for keeps its thread and its channel:
  // both are left to it, and the session starts afresh.
  void RunGuarded(const TTurnThread::TRun& run) {
    try {
      thread_->Run(run);
    } catch (...) {
      LeaveAbandoned();
      throw;
    }
    LeaveAbandoned();
  }

  void LeaveAbandoned() {
    // release() gives up ownership without deleting, so the abandoned job keeps its thread and
    // channel. A new thread that shares cancelRequested_ takes over, with the session
    // disconnected.
    if (!thread_->Abandoned()) return;
    (void)thread_.release();
    {
      const std::lock_guard lock(channelMutex_);
      (void)channel_.release();
    }
    connected_ = false;
    thread_ = std::make_unique<TTurnThread>(cancelRequested_);
  }

  void DropIfBroken() {
    if (channel_ && !Alive()) DropChannel();
  }

  // The check runs on the session's thread, where the channel's libssh objects were made.
  bool Alive() {
    TTurnThread::TRun run;
    bool alive = false;
    run.Job = [channel = channel_.get(), &alive] { alive = channel->Alive(); };
    run.Cancellable = false;
    thread_->Run(run);
    return alive;
  }

  // libssh's objects are freed on the thread that made them.
  void DropChannel() {
    // The pointer is taken out under the lock first, so Interrupt stops seeing the channel before
    // it is destroyed; connected_ falls even when there was no channel.
    std::unique_ptr<TSftpChannel> dropped;
    {
      const std::lock_guard lock(channelMutex_);
      dropped.swap(channel_);
    }
    connected_ = false;
    if (!dropped) return;
    TTurnThread::TRun run;
    run.Job = [&dropped] { dropped.reset(); };
    run.Cancellable = false;
    thread_->Run(run);
  }

  TSftpSession& session_;
  std::atomic<bool> cancelRequested_{false};
  std::unique_ptr<TTurnThread> thread_ = std::make_unique<TTurnThread>(cancelRequested_);
  std::mutex channelMutex_;
  std::unique_ptr<TSftpChannel> channel_;
  std::atomic<bool> connected_{false};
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
  return worker_->Operate<std::vector<TSftpEntry>>(
      [folder](TSftpChannel& channel) { return channel.List(folder); });
}

TSftpEntry TSftpSession::Stat(const QString& path) {
  return worker_->Operate<TSftpEntry>([path](TSftpChannel& channel) { return channel.Stat(path); });
}

qint64 TSftpSession::Size(const QString& path) {
  const TSftpEntry entry = Stat(path);
  // A folder, a missing path or a link to anything but a file gives -1, because Stat follows links
  // and reports a missing path as Other.
  return entry.EntryType == TSftpEntry::File ? entry.Size : -1;
}

void TSftpSession::Get(const QString& source, QIODevice* dest, qint64 expectedSize) {
  // delivered counts the bytes the sink wrote into dest, not Download's return value.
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
  worker_->Operate<qint64>([source](TSftpChannel& channel) { return channel.Download(source); },
                           run);
  // For example, expectedSize 1000 with 900 bytes delivered raises "900 of 1000 bytes received";
  // -1 skips the check.
  if (expectedSize >= 0 && delivered != expectedSize)
    throw ENetTransferIncomplete(
        QStringLiteral("Transfer of %1 incomplete: %2 of %3 bytes received.")
            .arg(source)
            .arg(delivered)
            .arg(expectedSize));
}

void TSftpSession::Put(QIODevice* source, const QString& dest) {
  // A random-access device is rewound so all of it is sent; a sequential one is read from where it
  // stands.
  if (!source->isSequential()) source->seek(0);
  TTurnThread::TRun run;
  run.Source = source;
  run.OnWork = OnWork;
  worker_->Operate<void>([dest](TSftpChannel& channel) { channel.Upload(dest); }, run);
}

void TSftpSession::Delete(const QString& path) {
  worker_->Operate<void>([path](TSftpChannel& channel) { channel.Delete(path); });
}

void TSftpSession::MakeDir(const QString& path) {
  worker_->Operate<void>([path](TSftpChannel& channel) { channel.MakeDir(path); });
}

void TSftpSession::Rename(const QString& from, const QString& to) {
  worker_->Operate<void>([from, to](TSftpChannel& channel) { channel.Rename(from, to); });
}

void TSftpSession::Ping() {
  worker_->Operate<void>([](TSftpChannel& channel) { channel.Ping(); });
}
