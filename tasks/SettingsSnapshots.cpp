#include "tasks/SettingsSnapshots.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/FileListBox.h"
#include "tasks/SettingsChanges.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackupFolders[] = {"enigma2", "tuxbox", "cfg"};
// What changed in each snapshot is noted in one file per receiver rather
// than one per snapshot: a small file still costs a whole disk block, and
// most snapshots are otherwise only links.
const QString kChangesFile = QStringLiteral("changes.txt");
const QString kKeepFile = QStringLiteral("keep");
// A snapshot is written under this prefix and renamed when whole; listing
// passes over such folders, and the next snapshot clears them away.
const QString kIncompletePrefix = QStringLiteral(".incomplete ");

fs::path PathOf(const QString& path) { return fs::path(path.toStdString()); }

// Removes a snapshot without following any link inside it.
void RemoveSnapshot(const QString& folder) {
  std::error_code ignored;
  fs::remove_all(PathOf(folder), ignored);
}

bool SameBytes(const QString& left, const QString& right) {
  QFile a(left), b(right);
  if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size()) return false;
  constexpr qint64 kChunk = 256 * 1024;
  while (!a.atEnd())
    if (a.read(kChunk) != b.read(kChunk)) return false;
  return true;
}

// A file unchanged since the previous snapshot becomes another name of that
// snapshot's copy; a file system without hard links gets a plain copy.
void KeepFile(const QString& source, const QString& previous, const QString& target, bool unchanged) {
  std::error_code error;
  if (unchanged) {
    fs::create_hard_link(PathOf(previous), PathOf(target), error);
    if (!error) return;
  }
  fs::copy_file(PathOf(source), PathOf(target), error);
  if (error)
    throw ESnapshotFailed("Snapshot of " + source.toStdString() + " failed: " + error.message());
}

int CountFiles(const QString& snapshotFolder) {
  int count = 0;
  for (const char* folder : kBackupFolders) count += FilesOfFolder(snapshotFolder + "/" + folder).size();
  return count;
}

QString FreeName(const QString& snapshotsFolder, const QDateTime& when) {
  const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
  QString name = stamp;
  for (int n = 2; QFileInfo::exists(snapshotsFolder + "/" + name); ++n)
    name = stamp + QStringLiteral(" (%1)").arg(n);
  return name;
}

// Newest first: the names are dates written so that they sort.
QStringList SnapshotNames(const QString& snapshotsFolder) {
  QStringList names = QDir(snapshotsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

void RemoveIncomplete(const QString& snapshotsFolder) {
  QDir folder(snapshotsFolder);
  for (const QString& name : folder.entryList({kIncompletePrefix + "*"}, QDir::Dirs | QDir::Hidden))
    RemoveSnapshot(folder.filePath(name));
}

// The real folder behind a snapshot's folder, which may be a link to an
// earlier snapshot's: its snapshot name, so links stay relative and keep
// working when the history is moved.
QString RealSnapshotOf(const QString& snapshot, const QString& folder) {
  const QFileInfo info(snapshot + "/" + folder);
  if (!info.isSymLink()) return QFileInfo(snapshot).fileName();
  return QFileInfo(info.symLinkTarget()).dir().dirName();
}

void LinkFolder(const QString& realSnapshot, const QString& link, const QString& folder) {
  std::error_code error;
  fs::create_directory_symlink(PathOf("../" + realSnapshot + "/" + folder), PathOf(link), error);
  if (error) throw ESnapshotFailed("Snapshot link " + link.toStdString() + " failed: " + error.message());
}

bool SameFolder(const QString& live, const QString& earlier, const QStringList& names) {
  QStringList before = FilesOfFolder(earlier);
  QStringList now = names;
  before.sort();
  now.sort();
  if (before != now) return false;
  return std::all_of(names.begin(), names.end(),
                     [&](const QString& name) { return SameBytes(live + name, earlier + name); });
}

// Copies the three backup folders into staging. A folder unchanged since
// previous becomes a link to the real folder behind previous's (a folder
// costs a disk block of its own however few names it holds); in a changed
// folder, each unchanged file is a hard link to previous's copy. Returns
// the paths of the files that changed.
QStringList CopyBackup(const QString& exeFolder, const QString& previous, const QString& staging) {
  if (!QDir().mkpath(staging))
    throw ESnapshotFailed("Snapshot folder " + staging.toStdString() + " cannot be created");
  QStringList changed;
  for (const char* folder : kBackupFolders) {
    const QString sub = QString::fromLatin1(folder) + "/";
    const QStringList names = FilesOfFolder(exeFolder + sub);
    if (!previous.isEmpty() && SameFolder(exeFolder + sub, previous + "/" + sub, names)) {
      LinkFolder(RealSnapshotOf(previous, folder), staging + "/" + folder, folder);
      continue;
    }
    if (!QDir().mkpath(staging + "/" + sub))
      throw ESnapshotFailed("Snapshot folder " + (staging + "/" + sub).toStdString() + " cannot be created");
    for (const QString& name : names) {
      const QString source = exeFolder + sub + name;
      const QString before = previous.isEmpty() ? QString() : previous + "/" + sub + name;
      const bool unchanged = !before.isEmpty() && SameBytes(source, before);
      KeepFile(source, before, staging + "/" + sub + name, unchanged);
      if (!unchanged) changed << sub + name;
    }
  }
  return changed;
}

// Before a snapshot goes, each real folder of it that later snapshots link
// to moves into the oldest of them, and the others link there instead.
void HandOverFolders(const TSnapshot& going, const QList<TSnapshot>& newer) {
  for (const char* folder : kBackupFolders) {
    const QString real = going.Folder + "/" + folder;
    if (QFileInfo(real).isSymLink()) continue;
    QString heir;
    for (qsizetype i = newer.size() - 1; i >= 0; --i) {
      const QString link = newer[i].Folder + "/" + folder;
      if (!QFileInfo(link).isSymLink() || RealSnapshotOf(newer[i].Folder, folder) != going.Name) continue;
      QFile::remove(link);
      if (heir.isEmpty()) {
        if (!QDir().rename(real, link))
          throw ESnapshotFailed("Snapshot folder " + real.toStdString() + " cannot be moved");
        heir = newer[i].Name;
      } else {
        LinkFolder(heir, link, folder);
      }
    }
  }
}

// One line per snapshot, "<name>\t<changes>", appended: the notes are a
// convenience, not worth a forced write to disk on every backup.
QHash<QString, QString> ReadChanges(const QString& snapshotsFolder) {
  QHash<QString, QString> notes;
  QFile file(snapshotsFolder + "/" + kChangesFile);
  if (!file.open(QIODevice::ReadOnly)) return notes;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype tab = line.indexOf('\t');
    if (tab > 0) notes.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)));
  }
  return notes;
}

void WriteChanges(const QString& snapshotsFolder, const QString& name, const QString& changes) {
  QFile file(snapshotsFolder + "/" + kChangesFile);
  if (!file.open(QIODevice::Append) || file.write((name + '\t' + changes + '\n').toUtf8()) < 0)
    throw ESnapshotFailed("Snapshot summary " + file.fileName().toStdString() + " cannot be written");
}

void ForgetChanges(const QString& snapshotsFolder, const QStringList& names) {
  const QHash<QString, QString> notes = ReadChanges(snapshotsFolder);
  QByteArray kept;
  for (auto it = notes.begin(); it != notes.end(); ++it)
    if (!names.contains(it.key())) kept += (it.key() + '\t' + it.value() + '\n').toUtf8();
  QFile file(snapshotsFolder + "/" + kChangesFile);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(kept);
}

}  // namespace

QString ReceiverSnapshotsFolder(const QString& exeFolder, const QString& receiverName) {
  QString name = receiverName.trimmed();
  for (QChar& c : name)
    if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c)) c = '_';
  if (name.isEmpty() || name.startsWith('.')) name.prepend('_');
  return exeFolder + QStringLiteral("backups/") + name;
}

TSnapshot TakeSnapshot(const QString& exeFolder, const QString& snapshotsFolder, const QDateTime& when) {
  if (!QDir().mkpath(snapshotsFolder))
    throw ESnapshotFailed("Snapshot folder " + snapshotsFolder.toStdString() + " cannot be created");
  RemoveIncomplete(snapshotsFolder);
  const QStringList earlier = SnapshotNames(snapshotsFolder);
  const QString previous = earlier.isEmpty() ? QString() : snapshotsFolder + "/" + earlier.first();
  const QString name = FreeName(snapshotsFolder, when);
  const QString staging = snapshotsFolder + "/" + kIncompletePrefix + name;
  const QString target = snapshotsFolder + "/" + name;
  TSnapshot snapshot{target, name};
  try {
    const QStringList changed = CopyBackup(exeFolder, previous, staging);
    snapshot.Changes = DescribeChanges(previous, staging, changed);
    WriteChanges(snapshotsFolder, name, snapshot.Changes);
    if (!QDir().rename(staging, target))
      throw ESnapshotFailed("Snapshot " + target.toStdString() + " cannot be created");
  } catch (...) {
    RemoveSnapshot(staging);
    throw;
  }
  snapshot.FileCount = CountFiles(target);
  return snapshot;
}

QList<TSnapshot> ListSnapshots(const QString& snapshotsFolder) {
  QList<TSnapshot> snapshots;
  const QStringList names = SnapshotNames(snapshotsFolder);
  const QHash<QString, QString> notes = ReadChanges(snapshotsFolder);
  for (const QString& name : names) {
    TSnapshot snapshot;
    snapshot.Folder = snapshotsFolder + "/" + name;
    snapshot.Name = name;
    snapshot.FileCount = CountFiles(snapshot.Folder);
    snapshot.Changes = notes.value(name);
    snapshot.Kept = QFileInfo::exists(snapshot.Folder + "/" + kKeepFile);
    snapshots << snapshot;
  }
  return snapshots;
}

void MarkKept(const TSnapshot& snapshot, bool kept) {
  QFile marker(snapshot.Folder + "/" + kKeepFile);
  if (!kept) {
    marker.remove();
    return;
  }
  if (!marker.open(QIODevice::WriteOnly))
    throw ESnapshotFailed("Snapshot " + snapshot.Name.toStdString() + " cannot be marked as kept");
}

QStringList PruneSnapshots(const QString& snapshotsFolder, int limit) {
  if (SnapshotNames(snapshotsFolder).size() <= limit) return {};
  const QList<TSnapshot> snapshots = ListSnapshots(snapshotsFolder);
  QStringList removed;
  qsizetype remaining = snapshots.size();
  for (qsizetype i = snapshots.size() - 1; i > 0 && remaining > limit; --i) {
    if (snapshots[i].Kept) continue;
    HandOverFolders(snapshots[i], snapshots.mid(0, i));
    RemoveSnapshot(snapshots[i].Folder);
    removed << snapshots[i].Name;
    --remaining;
  }
  ForgetChanges(snapshotsFolder, removed);
  return removed;
}
