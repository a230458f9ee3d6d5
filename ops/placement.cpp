// Text rules of the batch commands: integer reading, the token splitter,
// placement files, folder listing and file ordering.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/fileio.h"
#include "ops/common.h"
#include "ops/placement.h"

namespace {

// Reads a whole text as an integer of `bits` width (32 or 64).
bool ParseInteger(const std::string& s, int bits, int64_t& out) {
  // Only leading spaces are skipped; a trailing space or any other blank makes the whole text
  // invalid.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  // A sign may come before the hex prefix, so "-$10" reads as -16 and "+0x1F" as 31.
  bool hex = false;
  if (i < n && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Texts with no digits after the sign and prefix ("", "-", "$", "0x") are refused.
  if (i >= n) return false;
  const uint64_t umax = bits == 64 ? ~uint64_t{0} : 0xFFFFFFFFull;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    const unsigned base = hex ? 16 : 10;
    // Keeps v * base + d within umax: for "4294967296" at 32 bits, v is 429496729 before the last
    // digit, which is above (4294967295 - 6) / 10, so the text is refused.
    if (v > (umax - d) / base) return false;  // overflow
    v = v * base + d;
  }
  // For 32 bits, "$FFFFFFFF" gives -1, and "-$1" negates to all ones, which also gives -1.
  if (hex) {
    // The full unsigned width is accepted and wraps into the signed type.
    uint64_t w = neg ? (~v + 1) : v;
    if (bits == 32) {
      out = static_cast<int32_t>(static_cast<uint32_t>(w));
    } else {
      out = static_cast<int64_t>(w);
    }
    return true;
  }
  // Decimal keeps the signed range: "-2147483648" gives INT32_MIN, while "2147483648" is refused
  // at 32 bits.
  const uint64_t posMax = bits == 64 ? uint64_t{INT64_MAX} : uint64_t{INT32_MAX};
  if (neg) {
    if (v > posMax + 1) return false;
    out =
        v == posMax + 1 ? (bits == 64 ? INT64_MIN : int64_t{INT32_MIN}) : -static_cast<int64_t>(v);
  } else {
    if (v > posMax) return false;
    out = static_cast<int64_t>(v);
  }
  return true;
}

// Reads at most just over 1 MiB, because the loop stops once the data grows past 1 << 20. A
// cut-off read still sets ok, which reports only a read error.
std::string ReadWholeFile(const std::string& path, bool& ok) {
  ok = false;
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.append(buf, got);
    if (data.size() > (1u << 20)) break;  // a placement file is a few bytes
  }
  ok = !std::ferror(f);
  std::fclose(f);
  return data;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case
// ("" when none); the exact name wins.
std::string FindEntryNoCase(const std::string& dir, const std::string& name) {
  // `dir` must be empty or end with a separator, because the name is appended directly.
  std::string exact = dir + name;
  if (FileExists(exact)) return exact;
  std::error_code ec;
  const std::string want = UpperCase(name);
  // An empty `dir` lists the current directory; an error while listing ends the search with "".
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (UpperCase(n) == want) return dir + n;
  }
  return {};
}

}  // namespace

// ParseInteger already kept the value within 32 bits, so the narrowing loses nothing.
bool TryStrToInt(const std::string& s, int32_t& out) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(const std::string& s, int64_t& out) { return ParseInteger(s, 64, out); }

int32_t StrToIntDef(const std::string& s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

// Every byte up to and including the space is trimmed at both ends, so tabs, CR and LF go too.
std::string TrimText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Returns the text after the divider that ended the token. For ",,5,,6" and "," Dest is "5" and
// ",6" is returned, and the next call skips that leading comma to get "6". An empty text, or one
// of 262143 characters or more, gives an empty Dest.
std::string GetValidStr3(const std::string& Str, std::string& Dest, const std::string& Divider) {
  Dest.clear();
  if (Str.empty() || Str.size() >= 262143) return {};
  std::string token;
  for (size_t i = 0; i < Str.size(); ++i) {
    const bool isDiv = Divider.find(Str[i]) != std::string::npos;
    if (isDiv) {
      if (token.empty()) continue;  // dividers before the token are skipped
      Dest = token;
      return Str.substr(i + 1);
    }
    token += Str[i];
  }
  Dest = token;
  return {};
}

// Only the whole text is trimmed, so "10,-20" gives (10,-20) while "10, 5" gives (10,0): the
// second token starts with a space. A token read as 64 bits wraps to 32, so "4294967297" becomes
// 1.
TPoint ParseCommonOffset(const std::string& text) {
  auto value = [](const std::string& tok) -> int32_t {
    if (tok.empty()) return 0;
    const char c = tok[0];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) return 0;
    int64_t v = 0;
    if (!TryStrToInt64(tok, v)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  };
  std::string x, y;
  std::string rest = GetValidStr3(TrimText(text), x, ",");
  GetValidStr3(rest, y, ",");
  return {value(x), value(y)};
}

std::string ExportName(int32_t index, bool png) {
  char buf[32];
  // The precision pads to at least five digits: index 42 with png false gives "00042.BMP".
  std::snprintf(buf, sizeof buf, "%.5d%s", index, png ? ".PNG" : ".BMP");
  return buf;
}

// ---------------------------------------------------------------- placement files

std::string PlacementText(const TPoint& Point, TGraphicType AGraphicType) {
  // Writes three CRLF-ended lines, X, Y and the kind as a number, in the layout that
  // ParsePlacementText reads back.
  return std::to_string(Point.X) + "\r\n" + std::to_string(Point.Y) + "\r\n" +
         std::to_string(static_cast<int>(AGraphicType)) + "\r\n";
}

namespace {

// UTF-16 text after its byte-order mark, narrowed for the line reader: ASCII
// stays, any other character becomes a byte no number or line end uses.
std::string NarrowUtf16(const std::string& text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() / 2);
  // Starts after the two-byte mark, and a trailing odd byte is dropped. Because a non-ASCII
  // character becomes 0x80, its line fails to parse as a number.
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    const unsigned hi = static_cast<unsigned char>(text[bigEndian ? i : i + 1]);
    const unsigned lo = static_cast<unsigned char>(text[bigEndian ? i + 1 : i]);
    out += hi == 0 && lo < 0x80 ? static_cast<char>(lo) : '\x80';
  }
  return out;
}

}  // namespace

// Returns the number of lines read, at most three. "5\r\n7" gives 2 lines, so X is 5, Y is 7 and
// Kind is 0. A UTF-8 mark is skipped by starting at 3; for UTF-16, i stays 0 because the narrowed
// text has already dropped its mark.
int ParsePlacementText(const std::string& raw, int32_t& X, int32_t& Y, int32_t& Kind) {
  size_t i = 0;
  std::string utf16;
  bool wide = false;
  const auto at = [&raw](size_t k) { return static_cast<unsigned char>(raw[k]); };
  if (raw.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    i = 3;
  } else if (raw.size() >= 2 &&
             ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
    utf16 = NarrowUtf16(raw, at(0) == 0xFE);
    wide = true;
  }
  const std::string& text = wide ? utf16 : raw;
  std::vector<std::string> lines;
  std::string cur;
  bool pending = false;  // characters since the last line end
  for (; i < text.size() && lines.size() < 3; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      pending = false;
      // CRLF counts as one line end, but LF followed by CR counts as two, which adds an empty
      // line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
      pending = true;
    }
  }
  // A last line without a line end still counts, but a line end at the very end adds no empty
  // fourth line.
  if (pending && lines.size() < 3) lines.push_back(cur);
  X = lines.size() > 0 ? StrToIntDef(lines[0]) : 0;
  Y = lines.size() > 1 ? StrToIntDef(lines[1]) : 0;
  Kind = lines.size() > 2 ? StrToIntDef(lines[2]) : 0;
  return static_cast<int>(lines.size());
}

// Uses a fresh lookup, so the folder is searched again on every call.
bool GetPoint(const std::string& FileName, TPoint& APoint, TGraphicType& AGraphicType) {
  TPlacementLookup lookup;
  return lookup.Get(FileName, APoint, AGraphicType);
}

// The exact name is tried first. After that, the folder is listed once per placements folder,
// keyed by upper-case name; of names that differ only in case, emplace keeps the first one listed.
std::string TPlacementLookup::Find(const std::string& name) {
  const std::string exact = FPlacements + name;
  if (FileExists(exact)) return exact;
  // Files that came from a system ignoring letter case may differ in case.
  if (!FListed) {
    FListed = true;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(FPlacements, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string n = it->path().filename().string();
      FUpper.emplace(UpperCase(n), n);
    }
  }
  auto it = FUpper.find(UpperCase(name));
  return it == FUpper.end() ? std::string() : FPlacements + it->second;
}

void TPlacement::ApplyTo(TPoint& APoint, TGraphicType& AGraphicType) const {
  // When nothing was found the point becomes (0,0) and the kind is left as it was.
  APoint = Found ? Point : TPoint{};
  // The kind is taken only from a file of three or more lines, never replaces gtRealPng, and keeps
  // the low byte, so 257 becomes 1.
  if (Found && Lines >= 3 && AGraphicType != gtRealPng)
    AGraphicType = static_cast<TGraphicType>(static_cast<uint8_t>(Kind & 0xFF));
}

bool TPlacementLookup::Get(const std::string& FileName, TPoint& APoint,
                           TGraphicType& AGraphicType) {
  const TPlacement p = Read(FileName);
  p.ApplyTo(APoint, AGraphicType);
  return p.Found;
}

TPlacement TPlacementLookup::Read(const std::string& FileName) {
  TPlacement p;
  const std::string dir = ExtractFileDir(FileName);
  // The cached folder is reused for files of the same directory and looked up again when the
  // directory changes, together with its case listing.
  if (!FResolved || dir != FDir) {
    FDir = dir;
    FResolved = true;
    FListed = false;
    FUpper.clear();
    const std::string base = dir.empty() ? std::string() : dir + "/";
    FPlacements = FindEntryNoCase(base, "Placements");
    if (!FPlacements.empty() && DirectoryExists(FPlacements))
      FPlacements += "/";
    else
      FPlacements.clear();
  }
  if (FPlacements.empty()) return p;
  const std::string name = ExtractFileName(FileName);
  // "00001.BMP" first looks for "00001.BMP.txt", the name SetPoint writes, and then for
  // "00001.txt".
  std::string file = Find(name + ".txt");
  if (file.empty()) file = Find(ExtractFileName(ChangeFileExt(name, ".txt")));
  // A directory that carries the placement file's name is not read.
  if (file.empty() || DirectoryExists(file)) return p;
  bool ok;
  const std::string text = ReadWholeFile(file, ok);
  if (!ok) return p;
  p.Lines = ParsePlacementText(text, p.Point.X, p.Point.Y, p.Kind);
  p.Found = true;
  return p;
}

void SetPoint(const std::string& FileName, const TPoint& Point, TGraphicType AGraphicType) {
  const std::string dir = ExtractFileDir(FileName);
  const std::string placements = (dir.empty() ? std::string() : dir + "/") + "Placements";
  // The folder name is always written as "Placements", and the picture's extension stays in the
  // name.
  const std::string path = placements + "/" + ExtractFileName(FileName) + ".txt";
  const std::string text = PlacementText(Point, AGraphicType);
  // The folder is made when a file cannot be written without it, so that an
  // export of thousands of pictures does not look for it each time. Workers
  // may race to make it: whoever fails makes it (or finds it made) and tries
  // once more; a second failure has another cause and is reported.
  auto write = [&] {
    TFileStream fs(path, TFileStream::fmCreate);
    fs.Write(text.data(), text.size());
  };
  try {
    write();
  } catch (const SelvaneError&) {
    std::error_code ec;
    // The error is ignored, because a folder made by another worker is just as good; the second
    // write decides.
    std::filesystem::create_directory(placements, ec);
    write();
  }
}

// ---------------------------------------------------------------- folder listing

bool DoSearchFile(const std::string& Path, std::vector<std::string>& Files,
                  const std::function<void()>& tick) {
  std::error_code ec;
  // `Path` must be empty or end with a separator, because names are appended directly. Subfolders
  // are not entered, and a listing error ends the loop early.
  for (std::filesystem::directory_iterator it(Path.empty() ? "." : Path, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ec2;
    // An entry whose type cannot be read is treated as a file and kept if its extension matches.
    const bool dir = it->is_directory(ec2);
    if (!dir) {
      const std::string name = it->path().filename().string();
      const std::string ext = UpperCase(ExtractFileExt(name));
      if (ext == ".BMP" || ext == ".PNG") Files.push_back(Path + name);
    }
    // The tick runs for every entry, including folders and skipped files.
    if (tick) tick();
  }
  return true;
}

int32_t FileNameNumber(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const std::string ext = ExtractFileExt(name);
  // The name without its extension is read as an integer: "12.bmp" gives 12, while "a12.bmp" gives
  // StrToIntDef's default.
  return StrToIntDef(name.substr(0, name.size() - ext.size()));
}

void QuickFileNameSort(std::vector<std::string>& List) {
  std::vector<std::pair<int32_t, std::string>> keyed;
  keyed.reserve(List.size());
  // Each number is computed once before sorting, not once per comparison.
  for (auto& f : List) keyed.emplace_back(FileNameNumber(f), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Sorts by number and then by full path, so "7.png" comes before "10.bmp", and unreadable
    // names share the default key and are ordered by path.
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  List.clear();
  for (auto& k : keyed) List.push_back(std::move(k.second));
}

const char* GraphicTypeName(TGraphicType t) {
  switch (t) {
    case gtDIB: return "gtDIB";
    case gtPng: return "gtPng";
    case gtRealPng: return "gtRealPng";
    case gtNone: return "gtNone";
  }
  return "gtNone";
}

namespace opsmsg {
// The k-th number replaces the first "%k". When that mark is missing, it replaces the first "%n"
// instead, so Filled("%1 of %2", {3, 9}) gives "3 of 9".
std::string Filled(const char* text, std::initializer_list<long long> numbers) {
  std::string out(text);
  int n = 1;
  for (long long value : numbers) {
    std::string mark(1, '%');
    mark += std::to_string(n++);
    size_t at = out.find(mark);
    if (at == std::string::npos) {
      mark = "%n";
      at = out.find(mark);
    }
    // A text that holds neither mark leaves that number out.
    if (at != std::string::npos) out.replace(at, mark.size(), std::to_string(value));
  }
  return out;
}
std::string ExportPartial(int failed) { return Filled(kExportPartial, {failed}); }
std::string ImportStopped(int done) { return Filled(kImportStopped, {done}); }
std::string ExportStopped(int done) { return Filled(kExportStopped, {done}); }
std::string FitStopped(int done) { return Filled(kFitStopped, {done}); }
}  // namespace opsmsg
