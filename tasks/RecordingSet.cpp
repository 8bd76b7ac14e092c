/*
 * Groups receiver recordings with their companion files and reads their metadata for display.
 * CompanionNames derives the companions from a .ts name. GroupIntoSets uses it to keep each
 * selected recording together with the companions that are present. ParseRecordingMeta and
 * FileDetails turn a .ts.meta file and a file's size and date into the items shown.
 */
#include "tasks/RecordingSet.h"

#include <QLocale>
#include <QSet>

namespace {

const QString kRecordingSuffix = QStringLiteral(".ts");
// A service reference has ten numeric fields and a path before its name.
constexpr int kServiceNameField = 11;
constexpr qint64 kTicksPerSecond = 90000;

QList<QString> MetaLines(const QByteArray& meta) {
  QList<QString> lines = QString::fromUtf8(meta).split(u'\n');
  for (QString& line : lines)
    if (line.endsWith(u'\r')) line.chop(1);
  return lines;
}

QString ChannelOfServiceReference(const QString& reference) {
  const QStringList fields = reference.split(u':');
  // Everything after the numeric fields and the path is joined back with ':', so a name that
  // contains ':' stays whole. A reference with too few fields gives an empty channel.
  return fields.size() > kServiceNameField ? fields.mid(kServiceNameField).join(u':').trimmed() : QString();
}

// "20261207 2000 - Das Erste HD - Tagesschau.ts" -> "Das Erste HD".
QString ChannelOfRecordingName(const QString& recording) {
  const QStringList parts = recording.split(QStringLiteral(" - "));
  // Fewer than three parts means the name does not follow the pattern; parts after the title's
  // start are ignored.
  return parts.size() >= 3 ? parts[1].trimmed() : QString();
}

QString DurationText(qint64 seconds) {
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  // Rounds to the nearest minute: 89 s gives 1 min and 90 s gives 2 min. 3725 s gives 62 min,
  // shown as "1 h 02 min".
  const qint64 minutes = (seconds + 30) / 60;
  if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

}  // namespace

QStringList CompanionNames(const QString& recording) {
  // A bare ".ts" has no stem. For "a.ts" this gives a.ts.meta, a.eit, a.ts.ap, a.ts.sc and
  // a.ts.cuts; only .eit replaces the suffix.
  if (!recording.endsWith(kRecordingSuffix) || recording.size() == kRecordingSuffix.size()) return {};
  const QString stem = recording.chopped(kRecordingSuffix.size());
  return {recording + QStringLiteral(".meta"), stem + QStringLiteral(".eit"), recording + QStringLiteral(".ap"),
          recording + QStringLiteral(".sc"), recording + QStringLiteral(".cuts")};
}

QList<TFileSet> GroupIntoSets(const QStringList& selected, bool withCompanions,
                              const std::function<bool(const QString&)>& present) {
  QSet<QString> takenAlong;
  // All companions of the whole selection are gathered before any set is built, so a companion is
  // left out even when it is selected before its recording.
  if (withCompanions)
    for (const QString& name : selected)
      for (const QString& companion : CompanionNames(name)) takenAlong.insert(companion);
  QList<TFileSet> sets;
  for (const QString& name : selected) {
    if (takenAlong.contains(name)) continue;
    TFileSet set{name, {}};
    if (withCompanions)
      for (const QString& companion : CompanionNames(name))
        if (present(companion)) set.Files << companion;
    set.Files << name;
    sets << set;
  }
  return sets;
}

TRecordingMeta ParseRecordingMeta(const QByteArray& meta, const QString& recording) {
  const QList<QString> lines = MetaLines(meta);
  TRecordingMeta parsed;
  // value() gives an empty string for a missing line, so a short or empty meta file leaves its
  // fields empty.
  parsed.Title = lines.value(1).trimmed();
  parsed.Channel = ChannelOfServiceReference(lines.value(0));
  if (parsed.Channel.isEmpty()) parsed.Channel = ChannelOfRecordingName(recording);
  bool known = false;
  const qint64 ticks = lines.value(5).trimmed().toLongLong(&known);
  // Truncates to whole seconds: 450000 ticks give 5 s. A missing, non-numeric or zero length
  // leaves the duration unknown.
  if (known && ticks > 0) parsed.DurationSeconds = ticks / kTicksPerSecond;
  return parsed;
}

QStringList FileDetails(qint64 size, const QDateTime& modified, const std::optional<TRecordingMeta>& meta) {
  // Uses the C locale and SI units with one decimal, so the text does not follow the desktop's
  // language.
  QStringList parts{QLocale::c().formattedDataSize(size, 1, QLocale::DataSizeSIFormat)};
  if (modified.isValid()) parts << modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  if (meta) {
    if (!meta->Title.isEmpty()) parts << meta->Title;
    if (!meta->Channel.isEmpty()) parts << meta->Channel;
    if (meta->DurationSeconds) parts << DurationText(*meta->DurationSeconds);
  }
  return parts;
}
