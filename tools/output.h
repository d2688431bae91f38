// Standard output written in whole rows: the reports write into a buffer,
// and only what stands between two results reaches the file, so a run that
// is stopped leaves whole rows behind, never half of one.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace mvtbox::cli {

class RowOutput {
 public:
  std::ostream& stream() { return buffer_; }

  // Writes what is buffered when it has grown large; call between rows.
  bool row_done() { return !failed_ && (buffer_.tellp() < kLargeBuffer || flush()); }

  // Writes what is buffered and flushes standard output; false once a write
  // has failed.
  bool flush() {
    const std::string text = buffer_.str();
    buffer_.str(std::string());
    if (!text.empty() && failed_ == false &&
        std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
      failed_ = true;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) failed_ = true;
    return !failed_;
  }

  bool ok() const { return !failed_; }

 private:
  static constexpr std::streamoff kLargeBuffer = 1 << 20;
  std::ostringstream buffer_;
  bool failed_ = false;
};

}  // namespace mvtbox::cli
