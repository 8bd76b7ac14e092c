#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <stdexcept>

// One kept settings backup of a receiver: a dated folder holding "enigma2",
// "tuxbox" and "cfg" as the backup left them. A file that did not change
// since the snapshot before is a hard link to that snapshot's copy, so the
// history costs only what changed.
struct TSnapshot {
  QString Folder;  // full path, no trailing "/"
  QString Name;    // "YYYY-MM-DD HH-MM-SS", when it was taken
  int FileCount = 0;
  QString Changes;  // what changed since the snapshot before it
  bool Kept = false;
};

// A snapshot that could not be written; nothing of it is left behind.
class ESnapshotFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kDefaultSnapshotLimit = 30;

// The folder of one receiver's snapshots: "backups/<receiver>" in the
// executable folder, the name made safe as a single folder name.
QString ReceiverSnapshotsFolder(const QString& exeFolder, const QString& receiverName);

// Keeps what the executable folder's "enigma2", "tuxbox" and "cfg" hold now
// as a new snapshot. It appears whole or not at all.
TSnapshot TakeSnapshot(const QString& exeFolder, const QString& snapshotsFolder, const QDateTime& when);

// The receiver's snapshots, newest first.
QList<TSnapshot> ListSnapshots(const QString& snapshotsFolder);

// A kept snapshot is never pruned.
void MarkKept(const TSnapshot& snapshot, bool kept);

// Removes the oldest snapshots until at most limit remain, never the newest
// and never a kept one; returns the names removed.
QStringList PruneSnapshots(const QString& snapshotsFolder, int limit);
