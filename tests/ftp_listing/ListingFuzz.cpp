// Arbitrary listing bytes through the listing parsers. The first byte picks
// how the session fetched them (name list, LIST, MLSD; UTF-8 or code page
// 1252) and the day of the year that counts as today. A line naming a date
// that does not exist is skipped, never raised: anything that escapes, a
// listing giving more entries and skipped lines than it has lines, or any
// undefined behaviour, is a finding.
#include <cstddef>
#include <cstdint>

#include "ftp/FtpReply.h"
#include "ftp/listing/DirectoryListing.h"

namespace {

void ReadEveryField(TDirectoryListing& listing) {
  (void)listing.ListingFormat();
  for (int i = 0; i < listing.Count(); ++i) {
    const TFtpSessionListItem& item = listing.Item(i);
    (void)item.EntryName().size();
    (void)item.ModifiedTime().isValid();
    if (const auto* unixItem = dynamic_cast<const TUnixFTPListItem*>(&item))
      (void)(unixItem->UserRights() + unixItem->GroupRights() + unixItem->OtherRights() +
             unixItem->LinkTarget());
    if (const auto* mlsdItem = dynamic_cast<const TMLSTFTPListItem*>(&item))
      (void)(mlsdItem->CreationDate().isValid() && mlsdItem->LastAccessDate().isValid());
  }
  try {
    listing.Item(listing.Count());
    __builtin_trap();
  } catch (const EListError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const QString text = DecodeServerText(bytes, (mode & 4) ? TTextEncoding::Utf8 : TTextEncoding::Bit8);
  const QDate today = QDate(2024, 1, 1).addDays((mode >> 3) * 12);
  const QStringList lines = SplitLines(text);
  TDirectoryListing listing({lines, (mode & 1) != 0, (mode & 2) != 0, QStringLiteral("UNIX")},
                            [today] { return today; });
  ReadEveryField(listing);
  if (listing.Count() + listing.SkippedLines().size() > lines.size()) __builtin_trap();
  return 0;
}
