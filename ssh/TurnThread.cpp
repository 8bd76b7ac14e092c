/*
 * Runs one job at a time on a thread of its own while the caller's thread waits inside Run and
 * gets a turn at least every WaitTurnMs. Everything shared sits under mutex_: threadWake_ wakes
 * the thread, or a job waiting in WaitForCaller, and callerWake_ wakes Run. Download blocks go
 * from Deliver through downloaded_ to Sink, and upload blocks go from Source through FeedUpload
 * and uploads_ to TakeBlock. RunOnCaller passes a function across the same way. A stop sets
 * stopRequested_. After StopGraceMs the connection is cut, and AbandonAfterMs after that the
 * thread is detached and left to the job.
 */
#include "ssh/TurnThread.h"

#include <QScopeGuard>

#include "ftp/FtpExceptions.h"

namespace {

// Blocks waiting on either side: enough to keep both threads busy without
// holding much of a large file in memory.
constexpr std::size_t MaxQueuedBlocks = 64;
constexpr qint64 UploadBlockSize = 256 * 1024;

}  // namespace

// The caller's bookkeeping while one operation runs.
struct TTurnThread::TWaitState {
  // Starting at now makes the first turn due WaitTurnMs after Run begins, not at once.
  Clock::time_point LastTurn = Clock::now();
  std::exception_ptr AbortReason;
  // Set only by the first Abort; WatchStopAndSilence measures StopGraceMs from it.
  Clock::time_point StoppedAt{};
  bool Interrupted = false;
  Clock::time_point InterruptedAt{};
  bool SilenceExpired = false;
  bool SourceEnded = false;
  qint64 ReportedWork = 0;
};

// Started once every member it uses is made.
TTurnThread::TTurnThread(std::atomic<bool>& cancelRequested) : cancelRequested_(cancelRequested) {
  thread_ = std::thread([this] { ThreadLoop(); });
}

TTurnThread::~TTurnThread() {
  // Abandon already detached the thread, so it can be neither told to quit nor joined.
  if (abandoned_) return;
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  threadWake_.notify_all();
  thread_.join();
}

void TTurnThread::ThreadLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    threadWake_.wait(lock, [this] { return quit_ || job_; });
    if (quit_) return;
    // The move is followed by an explicit clear because a moved-from std::function is left in an
    // unspecified state; without the clear the wait predicate could hold again and rerun the job.
    const std::function<void()> job = std::move(job_);
    job_ = nullptr;
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    // A job given up on leaves this thread to end with it.
    if (abandoned_) return;
    lock.lock();
    jobError_ = error;
    // jobDone_ is set together with jobError_ under the lock, so Run never sees one without the
    // other.
    jobDone_ = true;
    callerWake_.notify_all();
  }
}

void TTurnThread::StartJob(const TRun& run) {
  const std::lock_guard lock(mutex_);
  // Every per-operation field is reset under the lock before job_ is set, so the job never meets
  // the previous operation's queues or flags.
  downloaded_.clear();
  uploads_.clear();
  uploadEnded_ = false;
  feedingUpload_ = run.Source != nullptr;
  callerCall_ = nullptr;
  stopRequested_ = false;
  workCount_ = 0;
  // Silence is counted from the start of this operation, not from the last Progress of the one
  // before.
  lastProgress_ = Clock::now().time_since_epoch().count();
  jobError_ = nullptr;
  jobDone_ = false;
  job_ = run.Job;
  threadWake_.notify_all();
}

void TTurnThread::Run(const TRun& run) {
  // A cancel asked between operations stops the next one before it starts.
  if (run.Cancellable && cancelRequested_.exchange(false))
    throw ENetOperationCancelled(QStringLiteral("Cancelled"));
  // A turn's handler that starts another operation would take this one's
  // answers.
  if (running_) throw ENetException(QStringLiteral("The session is busy with another operation"));
  running_ = true;
  // Clears running_ on every exit from Run, thrown ones included.
  const auto finished = qScopeGuard([this] { running_ = false; });
  StartJob(run);
  TWaitState state;
  for (;;) {
    ServeCaller(run, state);
    {
      const std::lock_guard lock(mutex_);
      // Both must hold: blocks delivered just before the job ended still reach Sink first.
      if (jobDone_ && downloaded_.empty()) break;
    }
    if (Clock::now() - state.LastTurn >= std::chrono::milliseconds(WaitTurnMs))
      TakeTurn(run, state);
    WatchStopAndSilence(run, state);
    // Counted from the cut, so a cancel ends the wait about StopGraceMs + AbandonAfterMs (2000 ms)
    // after it was asked.
    if (state.Interrupted &&
        Clock::now() - state.InterruptedAt > std::chrono::milliseconds(AbandonAfterMs)) {
      Abandon();
      break;
    }
  }
  // The reasons are checked in order: silence, then the caller's abort reason, then the job's own
  // exception. For example, a job that failed only because its connection was cut for a cancel
  // raises the cancel.
  if (state.SilenceExpired) run.RaiseSilence();
  if (state.AbortReason) std::rethrow_exception(state.AbortReason);
  if (jobError_) std::rethrow_exception(jobError_);
}

void TTurnThread::Abandon() {
  // Set before detaching; ThreadLoop and the destructor both check it and leave the thread alone.
  abandoned_ = true;
  const std::lock_guard lock(mutex_);
  stopRequested_ = true;
  thread_.detach();
}

bool TTurnThread::ReadyForCaller() const {
  // Called under mutex_. The caller is woken for uploads once fewer than 32 of the 64 blocks are
  // queued, so it refills in bulk rather than one block at a time.
  return jobDone_ || !downloaded_.empty() || (callerCall_ && !callerCallDone_) ||
         (feedingUpload_ && !uploadEnded_ && uploads_.size() < MaxQueuedBlocks / 2);
}

// Waits for what the job hands over until the next turn is due, and deals
// with it on the caller's thread.
void TTurnThread::ServeCaller(const TRun& run, TWaitState& state) {
  std::deque<QByteArray> blocks;
  const std::function<void()>* call = nullptr;
  {
    std::unique_lock lock(mutex_);
    callerWake_.wait_until(lock, state.LastTurn + std::chrono::milliseconds(WaitTurnMs),
                           [this] { return ReadyForCaller(); });
    // The whole queue is taken under the lock, so Sink runs without the lock while the job keeps
    // delivering.
    blocks.swap(downloaded_);
    if (callerCall_ && !callerCallDone_) call = callerCall_;
  }
  // A job waiting in Deliver on a full queue now sees room.
  threadWake_.notify_all();
  for (const QByteArray& block : blocks) {
    if (state.AbortReason) break;
    try {
      run.Sink(block);
    } catch (...) {
      Abort(state, std::current_exception());
    }
    // A slow device must not hold the turns back.
    if (Clock::now() - state.LastTurn >= std::chrono::milliseconds(WaitTurnMs))
      TakeTurn(run, state);
  }
  // call points at the job's function inside RunOnCaller, which stays alive because the job waits
  // there until callerCallDone_.
  if (call) {
    // A question is a turn too: a window's dialog runs its own event loop.
    ++turnsGiven_;
    try {
      (*call)();
    } catch (...) {
      Abort(state, std::current_exception());
    }
    --turnsGiven_;
    const std::lock_guard lock(mutex_);
    // Set even when the call threw, so the job is released; the exception becomes the abort
    // reason.
    callerCallDone_ = true;
  }
  if (call) threadWake_.notify_all();
  FeedUpload(run, state);
  const qint64 work = workCount_;
  // OnWork is called only when the count changed since it was last reported.
  if (run.OnWork && work != state.ReportedWork) {
    state.ReportedWork = work;
    run.OnWork(work);
  }
}

void TTurnThread::FeedUpload(const TRun& run, TWaitState& state) {
  if (!run.Source || state.SourceEnded) return;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      // 64 blocks of 256 KiB cap a queued upload at 16 MiB.
      if (uploads_.size() >= MaxQueuedBlocks) return;
    }
    // After an abort, nothing more is read, and the empty block below marks the end so that
    // TakeBlock returns false.
    QByteArray block = state.AbortReason ? QByteArray() : ReadBlock(*run.Source, state);
    {
      const std::lock_guard lock(mutex_);
      if (block.isEmpty())
        uploadEnded_ = state.SourceEnded = true;
      else
        uploads_.push_back(block);
    }
    threadWake_.notify_all();
    if (state.SourceEnded) return;
  }
}

// A device that fails to read must not pass for one that ended.
QByteArray TTurnThread::ReadBlock(QIODevice& source, TWaitState& state) {
  QByteArray block(UploadBlockSize, Qt::Uninitialized);
  const qint64 got = source.read(block.data(), UploadBlockSize);
  if (got < 0) {
    Abort(state, std::make_exception_ptr(EStreamError(
                     QStringLiteral("Stream read error: %1").arg(source.errorString()))));
    return {};
  }
  // A read of 0 bytes leaves an empty block, which FeedUpload takes as the end of the source.
  block.truncate(got);
  return block;
}

void TTurnThread::TakeTurn(const TRun& run, TWaitState& state) {
  // Set before OnWait, so an OnWait taking longer than WaitTurnMs makes the next turn due at once.
  state.LastTurn = Clock::now();
  if (run.OnWait) {
    ++turnsGiven_;
    try {
      run.OnWait();
    } catch (...) {
      Abort(state, std::current_exception());
    }
    --turnsGiven_;
  }
  // exchange consumes the cancel, so it does not also stop the next operation.
  if (run.Cancellable && !state.AbortReason && cancelRequested_.exchange(false))
    Abort(state, std::make_exception_ptr(ENetOperationCancelled(QStringLiteral("Cancelled"))));
}

void TTurnThread::Abort(TWaitState& state, std::exception_ptr reason) {
  // The first reason wins; later ones are dropped.
  if (state.AbortReason) return;
  state.AbortReason = reason;
  state.StoppedAt = Clock::now();
  {
    const std::lock_guard lock(mutex_);
    stopRequested_ = true;
    // Blocks not yet sunk are discarded; Deliver drops any further ones.
    downloaded_.clear();
  }
  threadWake_.notify_all();
}

void TTurnThread::WatchStopAndSilence(const TRun& run, TWaitState& state) {
  // The connection is cut at most once, and only when the run can cut it.
  if (state.Interrupted || !run.Interrupt) return;
  const auto now = Clock::now();
  if (state.AbortReason && now - state.StoppedAt > std::chrono::milliseconds(StopGraceMs)) {
    Interrupt(run, state);
    return;
  }
  // Ticks since the job last reported progress; time the job spends waiting on the caller is
  // excluded through waitingForCaller_.
  const auto silence = now.time_since_epoch().count() - lastProgress_;
  if (run.SilenceLimitMs > 0 && !waitingForCaller_ &&
      Clock::duration(silence) > std::chrono::milliseconds(run.SilenceLimitMs)) {
    state.SilenceExpired = true;
    Interrupt(run, state);
  }
}

void TTurnThread::Interrupt(const TRun& run, TWaitState& state) {
  state.Interrupted = true;
  state.InterruptedAt = Clock::now();
  run.Interrupt();
}

void TTurnThread::Progress() { lastProgress_ = Clock::now().time_since_epoch().count(); }

void TTurnThread::WaitForCaller(std::unique_lock<std::mutex>& lock,
                                const std::function<bool()>& until) {
  waitingForCaller_ = true;
  threadWake_.wait(lock, until);
  waitingForCaller_ = false;
  // Restarts the silence, so a slow caller is never taken for a silent server.
  Progress();
}

void TTurnThread::Deliver(QByteArray block) {
  std::unique_lock lock(mutex_);
  if (downloaded_.size() >= MaxQueuedBlocks)
    WaitForCaller(lock, [this] { return downloaded_.size() < MaxQueuedBlocks || stopRequested_; });
  // After a stop, the block is dropped rather than queued.
  if (stopRequested_) return;
  downloaded_.push_back(std::move(block));
  callerWake_.notify_all();
}

bool TTurnThread::TakeBlock(QByteArray& block) {
  std::unique_lock lock(mutex_);
  if (uploads_.empty() && !uploadEnded_) {
    // Wakes the caller first so that FeedUpload refills the empty queue.
    callerWake_.notify_all();
    WaitForCaller(lock, [this] { return !uploads_.empty() || uploadEnded_ || stopRequested_; });
  }
  // Returns false both at the end of the upload and on a stop.
  if (stopRequested_ || uploads_.empty()) return false;
  block = std::move(uploads_.front());
  uploads_.pop_front();
  callerWake_.notify_all();
  return true;
}

void TTurnThread::RunOnCaller(const std::function<void()>& call) {
  std::unique_lock lock(mutex_);
  callerCall_ = &call;
  callerCallDone_ = false;
  callerWake_.notify_all();
  WaitForCaller(lock, [this] { return callerCallDone_; });
  // Cleared so ServeCaller cannot run the finished call again.
  callerCall_ = nullptr;
}
