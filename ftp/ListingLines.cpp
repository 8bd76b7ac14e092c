/*
 * Splits arriving bytes into lines: an unfinished line waits in partial_ and a CR ending one chunk
 * is remembered in afterCR_ until the next Add, so Finish must follow the last Add. Once a bound
 * is passed, excess_ is set and every later call returns false.
 */
#include "ftp/ListingLines.h"

TListingLines::TListingLines(TTextEncoding encoding, qsizetype maxEntries, qint64 maxBytes)
    : encoding_(encoding), maxEntries_(maxEntries), maxBytes_(maxBytes) {}

bool TListingLines::Add(const char* data, qsizetype size) {
  if (!excess_.isEmpty()) return false;
  bytes_ += size;
  if (bytes_ > maxBytes_) {
    excess_ = QStringLiteral("more than %1 bytes").arg(maxBytes_);
    return false;
  }
  // A CR ending the last chunk and an LF starting this one form one CR LF, so the LF is skipped
  // and no empty line appears.
  qsizetype start = afterCR_ && size > 0 && data[0] == '\n' ? 1 : 0;
  afterCR_ = false;
  for (qsizetype i = start; i < size; ++i) {
    if (data[i] != '\r' && data[i] != '\n') continue;
    partial_.append(data + start, i - start);
    if (!AddLine(partial_.constData(), partial_.size())) return false;
    // Keeps the buffer for the next line rather than allocating it anew.
    partial_.resize(0);
    if (data[i] == '\r') {
      if (i + 1 == size) afterCR_ = true;
      else if (data[i + 1] == '\n') ++i;
    }
    start = i + 1;
  }
  partial_.append(data + start, size - start);
  return true;
}

bool TListingLines::Finish() {
  if (!excess_.isEmpty()) return false;
  const bool added = partial_.isEmpty() || AddLine(partial_.constData(), partial_.size());
  partial_.clear();
  return added;
}

bool TListingLines::AddLine(const char* data, qsizetype size) {
  // Empty lines, as between CR CR, are stored but not counted as entries.
  if (size > 0 && ++entries_ > maxEntries_) {
    excess_ = QStringLiteral("more than %1 entries").arg(maxEntries_);
    return false;
  }
  const QByteArray raw = QByteArray::fromRawData(data, size);
  lines_ << DecodeServerText(raw, encoding_);
  if (encoding_ == TTextEncoding::Bit8 && !IsValidUtf8(raw)) legacy_ << lines_.last();
  return true;
}
