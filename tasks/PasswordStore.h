#pragma once
#include <QString>
#include <memory>
#include <stdexcept>

// Where receivers' passwords are kept when the desktop runs a secret store.
class TPasswordStore {
 public:
  virtual ~TPasswordStore() = default;
  // True when a secret store answers; asked once per run.
  virtual bool Available() = 0;
  // The password kept under a receiver's name, empty when none is kept.
  virtual QString Read(const QString& receiver) = 0;
  virtual void Write(const QString& receiver, const QString& password) = 0;
  virtual void Remove(const QString& receiver) = 0;
};

// The store refused or failed: its own words.
class EPasswordStoreFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The desktop's secret store through QtKeychain; where the program was built
// without it, a store that is never available.
std::unique_ptr<TPasswordStore> DesktopPasswordStore();
