#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// What a channel list database holds, counted from its lines (formats 4
// and 5).
struct TChannelCounts {
  qsizetype Services = 0;
  qsizetype Transponders = 0;
};
TChannelCounts CountChannels(const QByteArray& lamedb);

// The user bouquets of a settings folder: file name -> its "#NAME".
QMap<QString, QString> BouquetNames(const QString& enigma2Folder);

// Lines of a "settings" file that differ: keys added, removed or given
// another value.
qsizetype ChangedSettings(const QByteArray& before, const QByteArray& after);

// One line saying what changed between two backups, each a folder holding
// "enigma2", "tuxbox" and "cfg": "1 204 → 1 288 services; 2 bouquets added;
// 14 settings changed". changedFiles are the paths (relative to the backup)
// of files whose bytes differ; those the summary does not already describe
// are counted as other files. An empty before describes a first backup.
QString DescribeChanges(const QString& before, const QString& after, const QStringList& changedFiles);
