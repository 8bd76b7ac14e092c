/*
 * Indexes and trims the collection's vector of owned items; TakeLast moves the last item out to
 * the caller, or gives null when there is none.
 */
#include "ftp/listing/ListItems.h"

#include "ftp/listing/ListingErrors.h"

TFtpSessionListItem& TFtpSessionListItems::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return *items_[static_cast<size_t>(index)];
}

std::unique_ptr<TFtpSessionListItem> TFtpSessionListItems::TakeLast() {
  if (items_.empty()) return nullptr;
  std::unique_ptr<TFtpSessionListItem> last = std::move(items_.back());
  items_.pop_back();
  return last;
}
