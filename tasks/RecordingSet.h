#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The files the receiver writes beside a recording NAME.ts in the same
// folder: NAME.ts.meta (service, title, description, time), NAME.eit (the
// programme's description), NAME.ts.ap and NAME.ts.sc (seeking) and
// NAME.ts.cuts (cut marks, last position). None for a name not ending in .ts.
QStringList CompanionNames(const QString& recording);

// What moves or goes as one: a recording with the companions present on its
// side, or a single file. Files holds the companions first and the named file
// last, so that a set stopped part way never shows as a recording without
// its companions.
struct TFileSet {
  QString Name;
  QStringList Files;
  bool operator==(const TFileSet&) const = default;
};

// The sets of the selected names, in selection order. With companions, each
// selected recording takes along those of its companions that present()
// finds; a selected companion whose recording is selected too moves only
// with it, one selected on its own moves as a plain file.
QList<TFileSet> GroupIntoSets(const QStringList& selected, bool withCompanions,
                              const std::function<bool(const QString&)>& present);

// What a recording's .ts.meta tells about it; fields it lacks stay empty.
struct TRecordingMeta {
  QString Title;
  QString Channel;
  std::optional<qint64> DurationSeconds;
};

// Reads a .ts.meta (UTF-8 lines: service reference, title, description,
// start time, tags, length in 90 kHz ticks, size). The channel is the name a
// service reference carries after its fields; lacking one, it comes from a
// recording name of the form "YYYYMMDD HHMM - Channel - Title.ts".
TRecordingMeta ParseRecordingMeta(const QByteArray& meta, const QString& recording);

// What is known about a receiver file, one item each: its size ("1.2 GB"),
// its date ("2026-12-07 20:00") and, for a recording, its title, channel and
// duration where known.
QStringList FileDetails(qint64 size, const QDateTime& modified, const std::optional<TRecordingMeta>& meta);
