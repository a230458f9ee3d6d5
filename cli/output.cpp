// Failures, warnings, the progress bar and JSON text of selvane-cli.
#include "cli/output.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

constexpr const char* kInterruptedEditText =
    "warning: an edit of this library was interrupted and could not be rolled back, because "
    "the file or its folder is read-only; some images may be half written. Open it again "
    "where it can be written to restore it.";

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  // Reads bytes as unsigned so the range checks against 0x80 and above work; the caller only
  // passes an i inside the string.
  const auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // A lead byte E0 followed by 80 to 9F would encode a code point below U+0800, which already
    // fits in two bytes, so the second byte must be A0 to BF.
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length check comes before any continuation byte is read, so a lone C3 at the end of the
  // string returns 0 instead of reading past it.
  if (i + len > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

}  // namespace

// ---------------------------------------------------------------- failures

void Fail(const std::string& msg) { throw CliError{kExitFailure, msg, {}}; }

void FailOn(const std::string& path, const std::string& what) {
  // When the library's message already contains the path, it is kept as is; otherwise "path: " is
  // put in front, so the file is named exactly once.
  Fail(what.find(path) != std::string::npos ? what : path + ": " + what);
}

int ReportFailure(const CliError& e, const std::string& usage) {
  // What the command printed before it failed stays ahead of the failure.
  std::fflush(stdout);
  // A usage error gets a blank line and then the usage text; every other failure is a single line.
  if (e.code == kExitUsage) {
    std::fprintf(stderr, "selvane-cli: %s\n\n", e.message.c_str());
    std::fputs(usage.c_str(), stderr);
  } else {
    std::fprintf(stderr, "selvane-cli: %s\n", e.message.c_str());
  }
  return e.code;
}

int ReportFailure(const std::exception& e) {
  std::fflush(stdout);
  std::fprintf(stderr, "selvane-cli: %s\n", e.what());
  return kExitFailure;
}

void WarnInterruptedEdit(const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), kInterruptedEditText);
}

// ---------------------------------------------------------------- progress bar

ProgressBar::ProgressBar(const char* label) : FLabel(label), FOn(isatty(STDERR_FILENO) == 1) {}

void ProgressBar::Draw(int done, int total) {
  if (!FOn || total <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most every 100 ms, but the final call with done equal to total always draws, so the
  // bar ends at 100%.
  if (done < total && FDrawn && now - FLast < std::chrono::milliseconds(100)) return;
  FLast = now;
  FDrawn = true;
  const int width = 30;
  // Multiplies in 64 bits so done times width cannot overflow. For example, done 7 of total 20
  // gives 10 of 30 marks and 35%.
  const int fill = static_cast<int>(int64_t{done} * width / total);
  std::string bar(static_cast<size_t>(fill), '#');
  bar.append(static_cast<size_t>(width - fill), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%% %d/%d", FLabel, bar.c_str(),
               static_cast<int>(int64_t{done} * 100 / total), done, total);
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  // Ends the line only if something was drawn. Resetting FDrawn lets the next Draw draw at once.
  if (FOn && FDrawn) std::fputc('\n', stderr);
  FDrawn = false;
}

// ---------------------------------------------------------------- JSON

std::string JsonString(const std::string& s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = Utf8SequenceAt(s, i);
      if (len == 0) {
        o += "\\ufffd";
      } else {
        o.append(s, i, len);
        // Adds len - 1 because the loop's ++i adds the last byte.
        i += len - 1;
      }
      continue;
    }
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  return o + "\"";
}

const char* JsonBool(bool b) { return b ? "true" : "false"; }

}  // namespace cli
