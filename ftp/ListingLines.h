#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ftp/FtpReply.h"

// The lines of a listing gathered while its bytes arrive. Each line is
// decoded as soon as it is whole, so the raw bytes are never held beside the
// text, and the whole is bounded: a folder of millions of entries, or a
// server that never stops sending, is refused before it fills the memory.
class TListingLines {
 public:
  static constexpr qsizetype kMaxEntries = qsizetype(1) << 20;
  static constexpr qint64 kMaxBytes = qint64(256) << 20;

  explicit TListingLines(TTextEncoding encoding, qsizetype maxEntries = kMaxEntries,
                         qint64 maxBytes = kMaxBytes);

  // Takes the next bytes as they came; lines end at CR LF, LF or CR, also
  // when a CR LF is cut between two calls. False once the listing has gone
  // past a bound: more non-empty lines or more bytes than allowed; it then
  // takes nothing more.
  bool Add(const char* data, qsizetype size);
  // The end of the data: a last line without a line end counts too.
  bool Finish();
  // The bound the listing went past, as "more than 1048576 entries";
  // empty while within the bounds.
  const QString& Excess() const { return excess_; }

  const QStringList& Lines() const { return lines_; }
  // The lines that were not UTF-8, as decoded, with the 8-bit encoding.
  const QStringList& LegacyLines() const { return legacy_; }

 private:
  bool AddLine(const char* data, qsizetype size);

  TTextEncoding encoding_;
  qsizetype maxEntries_;
  qint64 maxBytes_;
  qint64 bytes_ = 0;
  qsizetype entries_ = 0;
  QByteArray partial_;
  bool afterCR_ = false;
  QStringList lines_;
  QStringList legacy_;
  QString excess_;
};
