/*
 * Adapts one FTP session to the remote-files interface. Most calls pass straight to the session.
 * The directory listing is translated into plain remote entries. The wait and progress callbacks
 * are rewrapped so that callers never see the session pointer or the work-mode argument that the
 * session's events carry.
 */
#include "tasks/FtpFiles.h"

namespace {

// Any entry type other than folder, link or link to a folder counts as a plain file.
TRemoteEntry::Kind KindOf(TFtpEntryType type) {
  switch (type) {
    case etDirectory: return TRemoteEntry::Folder;
    case etSymbolicLink: return TRemoteEntry::Link;
    case etSymbolicLinkDir: return TRemoteEntry::LinkToFolder;
    default: return TRemoteEntry::File;
  }
}

}  // namespace

void TFtpFiles::Open() {
  session_.Connect();
  session_.ChangeDir(QStringLiteral("/"));
}

void TFtpFiles::Get(const QString& source, QIODevice* dest, qint64 expectedSize) {
  session_.Get(source, dest, false, expectedSize);
}

void TFtpFiles::SetOnWait(std::function<void()> onWait) {
  // The callback is moved into the lambda, so the session's handler holds its own copy after this
  // call returns.
  session_.OnWait = [onWait = std::move(onWait)](TFtpSession*) { onWait(); };
}

void TFtpFiles::SetProgress(TTransferProgress progress) {
  // Any of the three progress parts may be empty, and each wrapper checks before calling. The
  // media panel relies on this, since it binds only Work and End.
  session_.OnWorkBegin = [begin = progress.Begin](TFtpSession*, TWorkMode, qint64 max) {
    if (begin) begin(max);
  };
  session_.OnWork = [work = progress.Work](TFtpSession*, TWorkMode, qint64 count) {
    if (work) work(count);
  };
  session_.OnWorkEnd = [end = progress.End](TFtpSession*, TWorkMode) {
    if (end) end();
  };
}

TRemoteListing RemoteListingOf(TDirectoryListing& listing) {
  TRemoteListing result;
  result.Entries.reserve(std::size_t(listing.Count()));
  for (int i = 0; i < listing.Count(); ++i) {
    const TFtpSessionListItem& item = listing.Item(i);
    // An unknown size becomes -1 and an unknown modification time becomes a null QDateTime.
    result.Entries.push_back({item.EntryName(), KindOf(item.EntryType()), item.SizeKnown() ? item.ByteSize() : -1,
                              item.ModifiedKnown() ? item.ModifiedTime() : QDateTime()});
  }
  result.SkippedLines = listing.SkippedLines().size();
  return result;
}
