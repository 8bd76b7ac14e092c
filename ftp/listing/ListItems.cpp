#include "ftp/listing/ListItems.h"

#include "ftp/listing/ListingErrors.h"

TFtpSessionListItem& TFtpSessionListItems::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return *items_[static_cast<size_t>(index)];
}
