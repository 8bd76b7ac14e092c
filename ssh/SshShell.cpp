#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "ssh/Ssh.h"
#include "ssh/SshConnection.h"

namespace {

// A backstop only: the worker is woken through its pipe for everything it
// sends, and through the socket for what it receives.
constexpr int PollBackstopMs = 100;
// How long a closing shell may take to say goodbye.
constexpr int CloseGraceMs = 1000;

std::atomic<quint64> lastWorkerId{0};

}  // namespace

// One opening of the shell: a thread that connects, opens the terminal and
// then moves bytes both ways until the shell ends or is closed.
class TSshShell::Worker {
  using TWindowSize = std::pair<int, int>;
  using TOutgoing = std::variant<QByteArray, TWindowSize>;

 public:
  Worker(TSshShell& shell, const TSshEndpoint& endpoint, int cols, int rows)
      : id_(++lastWorkerId), shell_(&shell), connection_(endpoint), size_{cols, rows} {
    if (::pipe2(wake_.data(), O_CLOEXEC | O_NONBLOCK) != 0) wake_ = {-1, -1};
    thread_ = std::thread([this] { Run(); });
  }

  // A shell that moves bytes ends at once and says goodbye to the server;
  // one still opening, or blocked on a server that takes nothing, has its
  // connection cut.
  ~Worker() {
    std::unique_lock lock(mutex_);
    stop_ = true;
    Wake();
    if (!pumping_ || !finishedWake_.wait_for(lock, std::chrono::milliseconds(CloseGraceMs),
                                             [this] { return finished_; }))
      connection_.Interrupt();
    lock.unlock();
    thread_.join();
    for (const int fd : wake_)
      if (fd >= 0) ::close(fd);
  }

  quint64 Id() const { return id_; }
  // The owner's view: OnOpened without error was delivered and OnClosed not yet.
  bool ReportedOpen = false;

  void Send(const QByteArray& bytes) { Queue(bytes); }
  void Resize(int cols, int rows) { Queue(TWindowSize{cols, rows}); }

 private:
  void Run() {
    try {
      connection_.Open(nullptr);
      OpenTerminal();
    } catch (const ENetException& error) {
      connection_.Close();
      Report([error = error.Message()](TSshShell& shell, Worker&) {
        if (shell.OnOpened) shell.OnOpened(error);
      });
      return;
    }
    Report([](TSshShell& shell, Worker& worker) {
      worker.ReportedOpen = true;
      if (shell.OnOpened) shell.OnOpened(QString());
    });
    pumping_ = true;
    Pump();
    ssh_channel_free(channel_);
    connection_.Close();
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    finishedWake_.notify_all();
    Report([](TSshShell& shell, Worker& worker) {
      const bool wasOpen = worker.ReportedOpen;
      worker.ReportedOpen = false;
      if (wasOpen && shell.OnClosed) shell.OnClosed();
    });
  }

  void OpenTerminal() {
    channel_ = ssh_channel_new(connection_.Session());
    const auto [cols, rows] = size_;
    if (!channel_ || ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_pty_size(channel_, "xterm", cols, rows) != SSH_OK ||
        ssh_channel_request_shell(channel_) != SSH_OK)
      throw ENetException(QStringLiteral("The receiver's SSH server opened no shell: %1")
                              .arg(connection_.LastError()));
  }

  void Pump() {
    std::array<char, 65536> buffer;
    for (;;) {
      int got;
      while ((got = ssh_channel_read_nonblocking(channel_, buffer.data(), buffer.size(), 0)) > 0) {
        QByteArray bytes(buffer.data(), got);
        Report([bytes](TSshShell& shell, Worker&) {
          if (shell.OnData) shell.OnData(bytes);
        });
      }
      if (got == SSH_ERROR || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_))
        return;
      if (!SendQueued()) return;
      WaitForWork();
    }
  }

  // Bytes and window changes keep the owner's order: a command typed after
  // a resize sees the new size.
  void Queue(TOutgoing outgoing) {
    {
      const std::lock_guard lock(mutex_);
      outgoing_.push_back(std::move(outgoing));
    }
    Wake();
  }

  // False once the owner closed the shell or the channel failed.
  bool SendQueued() {
    std::deque<TOutgoing> outgoing;
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return false;
      outgoing.swap(outgoing_);
    }
    for (const TOutgoing& item : outgoing) {
      if (const auto* size = std::get_if<TWindowSize>(&item)) {
        ssh_channel_change_pty_size(channel_, size->first, size->second);
        continue;
      }
      const QByteArray& bytes = std::get<QByteArray>(item);
      if (ssh_channel_write(channel_, bytes.constData(), uint32_t(bytes.size())) == SSH_ERROR)
        return false;
    }
    return true;
  }

  void WaitForWork() {
    std::array<pollfd, 2> ready{
        {{ssh_get_fd(connection_.Session()), POLLIN, 0}, {wake_[0], POLLIN, 0}}};
    if (::poll(ready.data(), ready.size(), PollBackstopMs) > 0 && (ready[1].revents & POLLIN)) {
      char drained[64];
      while (::read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
  }

  void Wake() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "w", 1);
  }

  // Runs on the owner's thread through its event loop, unless the owner has
  // since closed or reopened the shell.
  template <typename Call>
  void Report(Call call) {
    QMetaObject::invokeMethod(
        shell_,
        [shell = QPointer<TSshShell>(shell_), id = id_, call] {
          if (shell && shell->worker_ && shell->worker_->Id() == id) call(*shell, *shell->worker_);
        },
        Qt::QueuedConnection);
  }

  const quint64 id_;
  TSshShell* shell_;
  TSshConnection connection_;
  std::pair<int, int> size_;
  std::array<int, 2> wake_{-1, -1};
  ssh_channel channel_ = nullptr;
  std::mutex mutex_;
  std::deque<TOutgoing> outgoing_;
  bool stop_ = false;
  std::atomic<bool> pumping_{false};
  bool finished_ = false;
  std::condition_variable finishedWake_;
  std::thread thread_;
};

TSshShell::TSshShell(QObject* parent) : QObject(parent) {}

TSshShell::~TSshShell() = default;

void TSshShell::Open(const TSshEndpoint& endpoint, int cols, int rows) {
  Close();
  worker_ = std::make_unique<Worker>(*this, endpoint, cols, rows);
}

void TSshShell::Close() {
  if (!worker_) return;
  const bool wasOpen = worker_->ReportedOpen;
  worker_.reset();
  if (wasOpen)
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (OnClosed) OnClosed();
        },
        Qt::QueuedConnection);
}

bool TSshShell::IsOpen() const { return worker_ && worker_->ReportedOpen; }

void TSshShell::Send(const QByteArray& bytes) {
  if (IsOpen()) worker_->Send(bytes);
}

void TSshShell::SetWindowSize(int cols, int rows) {
  if (IsOpen()) worker_->Resize(cols, rows);
}
