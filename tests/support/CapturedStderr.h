#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

// Sends what the process writes to its standard error into a temporary file
// until Text() is called, which puts stderr back and returns what came.
class TCapturedStderr {
 public:
  TCapturedStderr() : file_(std::tmpfile()), saved_(::dup(2)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), 2);
  }
  ~TCapturedStderr() { Restore(); }
  TCapturedStderr(const TCapturedStderr&) = delete;
  TCapturedStderr& operator=(const TCapturedStderr&) = delete;

  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};
