#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

// The wall-clock seconds of one run. Each run starts with no dirty pages of
// an earlier run left to write back, so no run pays for the one before it.
inline double Seconds(const std::function<void()>& run) {
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes a file of the given size with a repeating, not all-zero pattern.
inline void WriteFile(const QString& path, qint64 bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131) >> 3);
  for (qint64 done = 0; done < bytes; done += chunk.size())
    file.write(chunk.constData(), std::min<qint64>(chunk.size(), bytes - done));
}
