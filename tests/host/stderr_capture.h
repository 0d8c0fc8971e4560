#pragma once
// Collects what is written to file descriptor 2 while it lives: the complaints some
// libraries print straight to the terminal, past any log of ours.

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>

namespace vorn::testing {

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    if (file_ && saved_ >= 0) ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    if (file_) std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture (once) and returns everything written.
  std::string text() {
    restore();
    if (!file_) return "(stderr could not be captured)";
    std::string out;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// The lines of `text` that hold any of `words`, each ended by a newline.
inline std::string linesWith(const std::string& text, std::initializer_list<const char*> words) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line))
    for (const char* w : words)
      if (line.find(w) != std::string::npos) {
        out += line + "\n";
        break;
      }
  return out;
}

}  // namespace vorn::testing
