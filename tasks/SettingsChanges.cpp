/*
 * Describes how one settings backup differs from the previous one, as a line such as "1 200 → 1
 * 250 services; 2 bouquets added; 3 settings changed". DescribeChanges reads the two backup
 * folders. It counts services and transponders in the lamedb channel list, bouquet files and their
 * #NAME lines, and key=value settings, and it counts every other changed file. Only files named in
 * changedFiles are read, except that a settings file missing from the newer backup is compared
 * too. A missing or unreadable file reads as empty.
 */
#include "tasks/SettingsChanges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives empty bytes, which the callers treat like an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines without their line ends; files from receivers may end lines in CRLF.
QList<QByteArray> Lines(const QByteArray& bytes) {
  QList<QByteArray> lines = bytes.split('\n');
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  return lines;
}

// Format 4 keeps transponders and services in two sections ended by "end":
// a transponder is a key line, a tuning line and "/"; a service is three
// lines (key, name, provider data).
TChannelCounts CountFormat4(const QList<QByteArray>& lines) {
  TChannelCounts counts;
  enum { None, Transponders, Services } section = None;
  qsizetype serviceLines = 0;
  for (const QByteArray& line : lines) {
    // Lines before the first section, such as the header, match no branch and are ignored.
    if (line == "transponders") section = Transponders;
    else if (line == "services") section = Services;
    else if (line == "end") section = None;
    else if (section == Transponders && line == "/") ++counts.Transponders;
    else if (section == Services) ++serviceLines;
  }
  // Only whole services count: 7 lines in the section count as 2.
  counts.Services = serviceLines / 3;
  return counts;
}

// Format 5 gives each transponder and service one line, "t:" and "s:".
TChannelCounts CountFormat5(const QList<QByteArray>& lines) {
  TChannelCounts counts;
  for (const QByteArray& line : lines) {
    if (line.startsWith("t:")) ++counts.Transponders;
    else if (line.startsWith("s:")) ++counts.Services;
  }
  return counts;
}

QMap<QByteArray, QByteArray> SettingValues(const QByteArray& bytes) {
  QMap<QByteArray, QByteArray> values;
  for (const QByteArray& line : Lines(bytes)) {
    if (line.isEmpty()) continue;
    const qsizetype equals = line.indexOf('=');
    // A line without '=' becomes a key with an empty value. A repeated key keeps its last value,
    // since insert replaces the earlier one.
    values.insert(equals < 0 ? line : line.left(equals), equals < 0 ? QByteArray() : line.mid(equals + 1));
  }
  return values;
}

QString Count(qsizetype number) {
  QString digits = QString::number(number);
  // Groups thousands from the right: 1234567 becomes "1234 567", then "1 234 567". Numbers under
  // 1000 stay as they are.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, ' ');
  return digits;
}

QString Counted(qsizetype number, const QString& singular, const QString& plural) {
  // Only exactly one takes the singular; zero takes the plural.
  return Count(number) + ' ' + (number == 1 ? singular : plural);
}

QString ChannelLine(const QString& what, qsizetype before, qsizetype after) {
  return Count(before) + QStringLiteral(" → ") + Count(after) + ' ' + what;
}

bool IsDescribed(const QString& path) {
  // These files have their own parts in the description, so they are left out of the count of
  // other files.
  return path == QStringLiteral("enigma2/lamedb") || path == QStringLiteral("enigma2/lamedb5") ||
         path == QStringLiteral("enigma2/settings") || path.startsWith(QStringLiteral("enigma2/userbouquet."));
}

// The channel list of a backup: lamedb5 is the newer format and wins when
// a receiver keeps both.
TChannelCounts ChannelsOf(const QString& root) {
  const QByteArray five = ReadAll(root + "/enigma2/lamedb5");
  // An empty lamedb5, whether missing or not, falls back to lamedb.
  return CountChannels(five.isEmpty() ? ReadAll(root + "/enigma2/lamedb") : five);
}

// A bouquet whose file changed under the same name counts as changed.
void DescribeBouquets(const QString& before, const QString& after, const QStringList& changedFiles,
                      QStringList& parts) {
  // Keyed by file name. A bouquet counts as renamed when its file stays but its #NAME differs. It
  // counts as changed only when its name is equal and its file is listed as changed.
  const QMap<QString, QString> old = BouquetNames(before + "/enigma2");
  const QMap<QString, QString> now = BouquetNames(after + "/enigma2");
  qsizetype added = 0, removed = 0, renamed = 0, changed = 0;
  for (auto it = now.begin(); it != now.end(); ++it) {
    if (!old.contains(it.key())) ++added;
    else if (old.value(it.key()) != it.value()) ++renamed;
    else if (changedFiles.contains(QStringLiteral("enigma2/") + it.key())) ++changed;
  }
  for (auto it = old.begin(); it != old.end(); ++it)
    if (!now.contains(it.key())) ++removed;
  if (added) parts << Counted(added, QStringLiteral("bouquet added"), QStringLiteral("bouquets added"));
  if (removed) parts << Counted(removed, QStringLiteral("bouquet removed"), QStringLiteral("bouquets removed"));
  if (renamed) parts << Counted(renamed, QStringLiteral("bouquet renamed"), QStringLiteral("bouquets renamed"));
  if (changed) parts << Counted(changed, QStringLiteral("bouquet changed"), QStringLiteral("bouquets changed"));
}

QString DescribeFirst(const QString& after) {
  const TChannelCounts channels = ChannelsOf(after);
  return QStringLiteral("first backup: ") +
         Counted(channels.Services, QStringLiteral("service"), QStringLiteral("services")) + "; " +
         Counted(BouquetNames(after + "/enigma2").size(), QStringLiteral("bouquet"), QStringLiteral("bouquets"));
}

}  // namespace

TChannelCounts CountChannels(const QByteArray& lamedb) {
  const QList<QByteArray> lines = Lines(lamedb);
  if (lines.isEmpty()) return {};
  // Only the "eDVB services /5/" header on the first line selects format 5; anything else is read
  // as format 4.
  if (lines.first().startsWith("eDVB services /5/")) return CountFormat5(lines);
  return CountFormat4(lines);
}

QMap<QString, QString> BouquetNames(const QString& enigma2Folder) {
  QMap<QString, QString> names;
  const QStringList files =
      QDir(enigma2Folder).entryList({QStringLiteral("userbouquet.*")}, QDir::Files | QDir::Hidden);
  for (const QString& file : files) {
    QString name;
    for (const QByteArray& line : Lines(ReadAll(enigma2Folder + "/" + file)))
      if (line.startsWith("#NAME")) {
        // Skips the five characters of "#NAME". The first such line wins, and a file without one
        // maps to an empty name.
        name = QString::fromUtf8(line.mid(5)).trimmed();
        break;
      }
    names.insert(file, name);
  }
  return names;
}

qsizetype ChangedSettings(const QByteArray& before, const QByteArray& after) {
  const QMap<QByteArray, QByteArray> old = SettingValues(before);
  const QMap<QByteArray, QByteArray> now = SettingValues(after);
  qsizetype changed = 0;
  for (auto it = now.begin(); it != now.end(); ++it)
    if (!old.contains(it.key()) || old.value(it.key()) != it.value()) ++changed;
  for (auto it = old.begin(); it != old.end(); ++it)
    if (!now.contains(it.key())) ++changed;
  return changed;
}

QString DescribeChanges(const QString& before, const QString& after, const QStringList& changedFiles) {
  // With no previous backup, the newer backup's totals are described instead.
  if (before.isEmpty()) return DescribeFirst(after);
  QStringList parts;
  // Files that did not change are not read: a backup usually changes few.
  if (changedFiles.contains(QStringLiteral("enigma2/lamedb")) ||
      changedFiles.contains(QStringLiteral("enigma2/lamedb5"))) {
    const TChannelCounts old = ChannelsOf(before), now = ChannelsOf(after);
    if (old.Services != now.Services) parts << ChannelLine(QStringLiteral("services"), old.Services, now.Services);
    if (old.Transponders != now.Transponders)
      parts << ChannelLine(QStringLiteral("transponders"), old.Transponders, now.Transponders);
    // The channel list changed without changing its counts.
    if (parts.isEmpty()) parts << QStringLiteral("channel list changed");
  }
  DescribeBouquets(before, after, changedFiles, parts);
  const qsizetype settings =
      changedFiles.contains(QStringLiteral("enigma2/settings")) || !QFileInfo::exists(after + "/enigma2/settings")
          ? ChangedSettings(ReadAll(before + "/enigma2/settings"), ReadAll(after + "/enigma2/settings"))
          : 0;
  if (settings) parts << Counted(settings, QStringLiteral("setting changed"), QStringLiteral("settings changed"));
  // Counts changed files that none of the parts above describe, such as enigma2/bouquets.tv.
  const qsizetype others = std::count_if(changedFiles.begin(), changedFiles.end(),
                                         [](const QString& path) { return !IsDescribed(path); });
  if (others) parts << Counted(others, QStringLiteral("other file changed"), QStringLiteral("other files changed"));
  // An empty list, as when the settings file changed but no key did, gives "no changes".
  return parts.isEmpty() ? QStringLiteral("no changes") : parts.join(QStringLiteral("; "));
}
