#pragma once

#include <QByteArray>
#include <QIODevice>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for a library that must be called from one thread,
// with the waiting caller's manners: the caller's thread gets a turn at least
// every WaitTurnMs, blocks of a transfer pass between the two threads, a
// cancel stops the job between requests or, when the server does not let it
// get there, cuts the connection; a server silent past the limit does too.
class TTurnThread {
 public:
  static constexpr int WaitTurnMs = 20;
  // How long a stopped job may take before its connection is cut.
  static constexpr int StopGraceMs = 1000;
  // How long a job may go on after its connection was cut before the caller
  // stops waiting for it (libssh 0.10 can spin for ever on a closed channel).
  static constexpr int AbandonAfterMs = 1000;

  // What one operation runs and how its caller waits for it.
  struct TRun {
    // Runs on the thread.
    std::function<void()> Job;
    // Longest silence of the server in ms (0: none); past it Interrupt is
    // called and Silence raised.
    int SilenceLimitMs = 0;
    std::function<void()> RaiseSilence;
    // Any thread: cuts the connection so that the job's blocked call returns.
    std::function<void()> Interrupt;
    // The caller's turn.
    std::function<void()> OnWait;
    // Caller's side of a download: each block the job delivered, in order.
    std::function<void(const QByteArray& block)> Sink;
    // Caller's side of an upload: read in blocks for the job.
    QIODevice* Source = nullptr;
    // The running count the job reports with CountWork.
    std::function<void(qint64 count)> OnWork;
    // False for what must run even when a cancel is waiting (closing).
    bool Cancellable = true;
  };

  // cancelRequested is the owner's, so that a cancel asked from another
  // thread outlives a thread given up on and replaced.
  explicit TTurnThread(std::atomic<bool>& cancelRequested);
  ~TTurnThread();
  TTurnThread(const TTurnThread&) = delete;
  TTurnThread& operator=(const TTurnThread&) = delete;

  // The caller's side: runs the job and waits for it, giving turns; rethrows
  // the job's exception, or raises the reason the wait was ended for.
  void Run(const TRun& run);
  bool InTurn() const { return turnsGiven_ > 0; }
  // True once the caller stopped waiting for a job that did not end: the
  // thread is left to it, and the object (with whatever the job uses) must
  // be left alive too, never destroyed nor run again.
  bool Abandoned() const { return abandoned_; }

  // The job's side.
  // The server answered: the silence starts again.
  void Progress();
  // The caller asked the job to stop between requests.
  bool StopRequested() const { return stopRequested_; }
  // Hands a block of a download to the caller; waits while the caller is
  // behind. Dropped once a stop is requested.
  void Deliver(QByteArray block);
  // The next block of an upload; false at its end or once a stop is requested.
  bool TakeBlock(QByteArray& block);
  void CountWork(qint64 count) { workCount_ = count; }
  // Runs a function on the caller's thread and waits for it; its exception
  // ends the operation once the job returns.
  void RunOnCaller(const std::function<void()>& call);

 private:
  using Clock = std::chrono::steady_clock;
  struct TWaitState;

  void ThreadLoop();
  void StartJob(const TRun& run);
  bool ReadyForCaller() const;
  void ServeCaller(const TRun& run, TWaitState& state);
  void FeedUpload(const TRun& run, TWaitState& state);
  QByteArray ReadBlock(QIODevice& source, TWaitState& state);
  void TakeTurn(const TRun& run, TWaitState& state);
  void Abort(TWaitState& state, std::exception_ptr reason);
  void WatchStopAndSilence(const TRun& run, TWaitState& state);
  void Interrupt(const TRun& run, TWaitState& state);
  void Abandon();
  // Waits on the job's side without the wait counting as the server's silence.
  void WaitForCaller(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable threadWake_;
  std::condition_variable callerWake_;
  bool quit_ = false;
  std::function<void()> job_;
  bool jobDone_ = true;
  std::exception_ptr jobError_;
  std::deque<QByteArray> downloaded_;
  std::deque<QByteArray> uploads_;
  bool uploadEnded_ = false;
  bool feedingUpload_ = false;
  const std::function<void()>* callerCall_ = nullptr;
  bool callerCallDone_ = false;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool>& cancelRequested_;
  std::atomic<int> turnsGiven_{0};
  std::atomic<qint64> workCount_{0};
  std::atomic<bool> waitingForCaller_{false};
  std::atomic<Clock::rep> lastProgress_{0};
  std::atomic<bool> abandoned_{false};
  // The caller's thread is inside Run.
  bool running_ = false;
};
