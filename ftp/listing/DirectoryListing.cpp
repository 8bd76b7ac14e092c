/*
 * Every read goes through Items, which runs Build once. Build lets OnCreateFTPList supply the
 * collection, empties it and runs Parse between the start and end callbacks, storing any exception
 * so later reads rethrow it instead of parsing again. Parse reads MLSD lines with the MLSD parser,
 * and other lines with the first registered parser whose CheckListing accepts them.
 */
#include "ftp/listing/DirectoryListing.h"

#include <algorithm>

TDirectoryListing::TDirectoryListing(Source source, std::function<QDate()> today,
                                     const TFtpListParserRegistry& parsers)
    : source_(std::move(source)), today_(std::move(today)), parsers_(parsers) {}

TFtpSessionListItems& TDirectoryListing::Items() {
  if (!built_) Build();
  if (failure_) std::rethrow_exception(failure_);
  return *items_;
}

QString TDirectoryListing::ListingFormat() {
  Items();
  return format_;
}

const QStringList& TDirectoryListing::SkippedLines() {
  Items();
  return skipped_;
}

void TDirectoryListing::Build() {
  if (OnCreateFTPList) OnCreateFTPList(items_);
  if (!items_) items_ = std::make_shared<TFtpSessionListItems>();
  items_->Clear();
  if (OnDirParseStart) OnDirParseStart();
  try {
    Parse(*items_);
  } catch (...) {
    failure_ = std::current_exception();
  }
  built_ = true;
  if (OnDirParseEnd) OnDirParseEnd();
}

void TDirectoryListing::Parse(TFtpSessionListItems& items) {
  format_.clear();
  skipped_.clear();
  // An empty listing leaves no items and no format, and today_ is never called.
  if (source_.lines.isEmpty()) return;
  const QDate today = today_();
  if (source_.fromMLSD) {
    const TFtpListParser& mlsd = MlsdListParser();
    format_ = mlsd.Identifier();
    mlsd.ParseListing(source_.lines, items, today, skipped_);
    return;
  }
  const QString nlst = NlstListParser().Identifier(), mlst = MlsdListParser().Identifier();
  // True also for an empty registry, so a detailed listing then raises.
  const bool onlyNameParsers = std::all_of(parsers_.begin(), parsers_.end(), [&](const TFtpListParser* p) {
    return p->Identifier() == nlst || p->Identifier() == mlst;
  });
  if (source_.detailed && onlyNameParsers)
    throw ENetFTPListParseError(QStringLiteral("No listing parsers have been registered."));
  // When no parser accepts the lines, items and format stay empty.
  for (const TFtpListParser* parser : parsers_) {
    if (!parser->CheckListing(source_.lines, source_.systemDesc, source_.detailed)) continue;
    format_ = parser->Identifier();
    parser->ParseListing(source_.lines, items, today, skipped_);
    return;
  }
}
