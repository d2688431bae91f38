// The one error the command reports for bad input: the argument it concerns
// and what was wrong with it. main() prints it on one line and exits with 2.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mvtbox::cli {

// The text with everything a terminal would not show as typed escaped as
// \xHH, byte by byte: control bytes (a NUL would cut the message short, what()
// being a C string; a newline or escape sequence would break the one line),
// the C1 control characters (U+0080 to U+009F, which some terminals obey) and
// every byte that is not part of a well-formed UTF-8 sequence (overlong
// forms, surrogates and values above U+10FFFF included). Other UTF-8 text
// stays as it is.
inline std::string printable(std::string_view text) {
  std::string out;
  const auto escape = [&out](unsigned char byte) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  };
  const auto byte_at = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned lead = byte_at(i);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7f) escape(static_cast<unsigned char>(lead));
      else out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The length of the sequence and the range of its second byte, which
    // rules out overlong forms, surrogates and values beyond U+10FFFF.
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool valid = length > 0 && byte_at(i + 1) >= low && byte_at(i + 1) <= high;
    for (std::size_t k = 2; valid && k < length; ++k)
      valid = byte_at(i + k) >= 0x80 && byte_at(i + k) <= 0xBF;
    const bool c1_control = valid && lead == 0xC2 && byte_at(i + 1) <= 0x9F;
    if (!valid) {
      escape(static_cast<unsigned char>(lead));
      ++i;
    } else if (c1_control) {
      escape(static_cast<unsigned char>(lead));
      escape(static_cast<unsigned char>(byte_at(i + 1)));
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& argument, const std::string& what)
      : std::runtime_error(printable(argument + ": " + what)) {}
};

}  // namespace mvtbox::cli
