/*
 * Keeps receivers' passwords in the desktop's secret store through QtKeychain, each under the
 * receiver's name as key and one fixed service name. Without that library the factory yields a
 * store that is never available, reads nothing and ignores writes and removals. Each operation
 * builds one job on the stack and blocks on it through Run. Any failure except a missing entry
 * raises EPasswordStoreFailed through Check.
 */
#include "tasks/PasswordStore.h"

#include <QEventLoop>
#include <optional>

#ifdef NORVIK_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {

#ifdef NORVIK_KEYCHAIN

const QString kService = QStringLiteral("Norvik Control Panel");

// Runs a job to its end; the store answers asynchronously.
void Run(QKeychain::Job& job) {
  // The job lives on the caller's stack frame, so it must not delete itself when it finishes.
  job.setAutoDelete(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  // A nested event loop turns the asynchronous job into a blocking call; the loop ends when
  // finished fires.
  loop.exec();
}

class TKeychainStore : public TPasswordStore {
 public:
  bool Available() override {
    if (!available_) {
      QKeychain::ReadPasswordJob probe(kService);
      probe.setKey(QStringLiteral("probe"));
      Run(probe);
      // A missing entry still proves that the store answered. The result is cached, so the probe
      // runs once per store object.
      available_ = probe.error() == QKeychain::NoError || probe.error() == QKeychain::EntryNotFound;
    }
    return *available_;
  }

  QString Read(const QString& receiver) override {
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(receiver);
    Run(job);
    // Having no kept password is not a failure: the caller gets an empty string.
    if (job.error() == QKeychain::EntryNotFound) return {};
    Check(job, "read");
    return job.textData();
  }

  void Write(const QString& receiver, const QString& password) override {
    QKeychain::WritePasswordJob job(kService);
    job.setKey(receiver);
    job.setTextData(password);
    Run(job);
    Check(job, "kept");
  }

  void Remove(const QString& receiver) override {
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(receiver);
    Run(job);
    // Removing a password that was never kept passes silently.
    if (job.error() != QKeychain::EntryNotFound) Check(job, "removed");
  }

 private:
  static void Check(const QKeychain::Job& job, const char* what) {
    if (job.error() != QKeychain::NoError)
      throw EPasswordStoreFailed("The password of " + job.key().toStdString() + " could not be " + what +
                                 " in the secret store: " + job.errorString().toStdString());
  }
  std::optional<bool> available_;
};

#else

class TKeychainStore : public TPasswordStore {
 public:
  bool Available() override { return false; }
  QString Read(const QString&) override { return {}; }
  void Write(const QString&, const QString&) override {}
  void Remove(const QString&) override {}
};

#endif

}  // namespace

std::unique_ptr<TPasswordStore> DesktopPasswordStore() { return std::make_unique<TKeychainStore>(); }
