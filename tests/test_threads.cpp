// The long commands on several workers: what they write and report must not
// depend on the number of workers, errors and stop requests included.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/picfile.h"
#include "formats/datapkg.h"
#include "ops/ops.h"
#include "ops/workers.h"
#include "ops_fixtures.h"

using namespace opsfix;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- the pool

TEST(OrderedWork, ResultsAndErrorsComeBackInOrder) {
  // One worker and four must give the same results and errors.
  for (unsigned workers : {1u, 4u}) {
    TOrderedWork<int> work(workers);
    std::vector<int> got;
    std::vector<std::string> errors;
    int queued = 0;
    const int n = 50;
    for (int taken = 0; taken < n; ++taken) {
      // Items are queued while the window has room, or while it is empty so the loop always has
      // something to take; pushing stops at n.
      while (queued < n && (work.Empty() || work.HasRoom())) {
        const int i = queued++;
        // By last digit: 3 is an error queued directly, 7 a ready value, 5 a job that throws,
        // every other digit a job returning i.
        if (i % 10 == 3)
          work.PushError(std::make_exception_ptr(std::runtime_error("read " + std::to_string(i))));
        else if (i % 10 == 7)
          work.PushReady(-i);
        else
          work.Push([i] {
            // Later jobs finish first, so the order comes from the queue.
            std::this_thread::sleep_for(std::chrono::microseconds((50 - i) * 20));
            if (i % 10 == 5) throw std::runtime_error("job " + std::to_string(i));
            return i;
          });
      }
      try {
        // Next returns items in push order and rethrows an item's stored error in its place.
        got.push_back(work.Next());
      } catch (const std::runtime_error& e) {
        errors.push_back(e.what());
        got.push_back(1000);
      }
    }
    ASSERT_EQ(got.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
      // 1000 marks an error at digits 3 and 5, a ready value gives -i, and every other item gives
      // i.
      const int want = i % 10 == 3 || i % 10 == 5 ? 1000 : i % 10 == 7 ? -i : i;
      EXPECT_EQ(got[i], want) << "workers " << workers << " item " << i;
    }
    // Five items end in 3 and five in 5 among 0 to 49, so ten errors, the first from item 3 and
    // the next from item 5.
    ASSERT_EQ(errors.size(), 10u);
    EXPECT_EQ(errors[0], "read 3");
    EXPECT_EQ(errors[1], "job 5");
  }
}

TEST(OrderedWork, ALeftRunDropsItsQueuedJobs) {
  std::atomic<int> ran{0};
  int queued = 0;
  {
    TOrderedWork<int> work(2);
    // The window is filled until HasRoom turns false.
    for (; work.HasRoom(); ++queued)
      work.Push([&ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ran;
        return 7;
      });
    EXPECT_EQ(work.Next(), 7);
  }  // the caller stopped: the rest need not run, even inside a started batch
  // Each job sleeps 5 ms; fewer than half having run shows the destructor drops queued jobs rather
  // than waiting for them.
  EXPECT_LT(ran.load(), queued / 2);
}

TEST(WorkerCount, ParsesCountsAndTheEnvironment) {
  const struct {
    const char* text;
    bool ok;
    unsigned n;
  } cases[] = {{"1", true, 1},    {"4", true, 4},           {"256", true, 256}, {"0", false, 0},
               {"257", false, 0}, {"-2", false, 0},         {"2x", false, 0},   {"", false, 0},
               {" 2", false, 0},  {"99999999999", false, 0}};
  for (const auto& c : cases) {
    unsigned n = 0;
    EXPECT_EQ(ParseWorkerCount(c.text, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.text;
    }
  }
  setenv("SELVANE_THREADS", "3", 1);
  EXPECT_EQ(WorkerCount(), 3u);
  // A count set in code overrides the environment variable; setting 0 goes back to it.
  SetWorkerCount(5);
  EXPECT_EQ(WorkerCount(), 5u);  // --threads wins
  SetWorkerCount(0);
  setenv("SELVANE_THREADS", "none", 1);
  EXPECT_GE(WorkerCount(), 1u);  // unreadable: one per core
  // Unset so later tests do not inherit the value.
  unsetenv("SELVANE_THREADS");
}

// ---------------------------------------------------------------- the commands

namespace {

struct Kind {
  const char* name;
  const char* ext;
  const char* password;
};
const Kind kKinds[] = {{"wzl", ".wzl", ""},
                       {"Data", ".Data", ""},
                       {"pak", ".pak", ""},
                       {"Data_password", ".Data", "pw"},
                       {"pak_password", ".pak", "pw"}};

// Sets the worker count for one scope.
struct Workers {
  explicit Workers(unsigned n) { SetWorkerCount(n); }
  ~Workers() { SetWorkerCount(0); }
};

// The bytes of a library's files as the comparison sees them. A package's
// header block, and the image-info blocks of a protected one, are enciphered
// under a fresh random IV at every write: those blocks are compared by their
// plaintext, every other byte as it is.
std::vector<uint8_t> Canonical(const std::string& path, const std::string& pw) {
  std::vector<uint8_t> out;
  auto lib = OpenLibrary(path, pw);
  if (!lib) throw std::runtime_error("cannot open " + path);
  for (const std::string& f : lib->LibraryFiles()) {
    std::vector<uint8_t> bytes = ReadBytes(f);
    if (auto* pkg = dynamic_cast<TWMPackageImages*>(lib.get())) {
      const TPackageFormat& format = pkg->Format();
      // The enciphered header bytes are zeroed in the raw copy, and the re-encoded plaintext
      // header is appended instead.
      std::fill_n(bytes.begin(), format.HeaderBlockSize, 0);
      const std::vector<uint8_t> header = pkgformat::EncodeHeader(format, pkg->DataHeader());
      out.insert(out.end(), header.begin(), header.end());
      // Only at storage version 1 are the info blocks treated this way.
      if (pkg->StorageVersion() == 1) {
        const uint32_t block = pkgformat::InfoBlockSize(format, 1);
        for (int32_t e : pkg->IndexList()) {
          // Entries below 1 have no info block to replace.
          if (e < 1) continue;
          const std::vector<uint8_t> info = pkgformat::EncodeInfo(format, pkg->ReadImageInfoAt(e));
          out.insert(out.end(), info.begin(), info.end());
          // The info block starts at the entry's offset and is zeroed in the raw copy, after its
          // plaintext has been appended.
          std::fill_n(bytes.begin() + e, block, 0);
        }
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Where the stored data of image i begins.
int64_t DataStart(TWMImages& lib, int32_t i) {
  // at() throws for an index outside the list.
  const int32_t e = lib.IndexList().at(i);
  if (auto* pkg = dynamic_cast<TWMPackageImages*>(&lib))
    return e + pkgformat::InfoBlockSize(pkg->Format(), pkg->DataHeader().XVersion);
  // Outside a package, an image's data begins 16 bytes after its index entry.
  return e + 16;
}

// Every file below a folder, by its path inside it.
std::map<std::string, std::vector<uint8_t>> Tree(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> t;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) t[fs::relative(e.path(), dir).string()] = ReadBytes(e.path().string());
  return t;
}

// A progress callback asking to stop after `at` steps (never for 0).
TProgressFn StopAt(int at) {
  // Returns false once done reaches at: with at 11 the steps continue through done 10 and stop at
  // 11.
  return [at](int done, int) { return at == 0 || done < at; };
}

// Pictures of several depths and sizes, empty images, markers and a PNG
// picture: more images than the workers' window, so that they run ahead.
std::vector<ImageSpec> SourceImages() {
  std::vector<ImageSpec> v;
  for (unsigned i = 0; i < 40; ++i) {
    // Widths run from 3 to 21 and heights from 2 to 14, varying with i.
    const int w = 3 + static_cast<int>(i * 7 % 19), h = 2 + static_cast<int>(i * 5 % 13);
    // By i % 8: 2 is an empty image with a position, 4 a 24-bit picture, 5 an 8-bit picture or, at
    // 13, the mini marker, 6 the PNG at 22 or else an empty image, and every other value a 16-bit
    // picture.
    switch (i % 8) {
      case 2: v.push_back(EmptyImg(static_cast<int>(i), -3)); break;
      case 4: v.push_back(Pic(24, w, h, -5, 7, i)); break;
      case 5: v.push_back(i == 13 ? MiniImg() : Pic(8, w, h, 1, 1, i)); break;
      case 6: v.push_back(i == 22 ? PngPic(w, h, 2, -2, i) : EmptyImg()); break;
      default: v.push_back(Pic(16, w, h, static_cast<int>(i), -static_cast<int>(i), i)); break;
    }
  }
  return v;
}
// 17 % 8 is 1, which falls to the default case of SourceImages.
constexpr int32_t kDamaged = 17;  // a 16-bit picture of SourceImages

class Threads : public ::testing::TestWithParam<Kind> {
 protected:
  std::string Path(const std::string& stem) const { return tmp / (stem + GetParam().ext); }
  std::string Pw() const { return GetParam().password; }
  // The source library; with `damaged`, image kDamaged's data is garbage.
  std::string Source(bool damaged) {
    const std::string path = Path(damaged ? "damaged" : "source");
    // Each library is built once per test and reused by later calls.
    if (fs::exists(path)) return path;
    auto lib = BuildLibrary(path, SourceImages(), Pw());
    if (damaged) {
      const int64_t at = DataStart(*lib, kDamaged);
      // The library is released first, so the file is rewritten only after the library is done
      // with it.
      lib.reset();
      std::vector<uint8_t> bytes = ReadBytes(path);
      // The first two data bytes of image kDamaged are overwritten with 0xFF.
      bytes.at(at) = 0xFF;
      bytes.at(at + 1) = 0xFF;
      testsupport::WriteFile(path, bytes);
    }
    return path;
  }
  // A copy of a library's files under another stem.
  std::string Copy(const std::string& from, const std::string& stem) {
    auto lib = OpenLibrary(from, Pw());
    const std::vector<std::string> files = lib->LibraryFiles();
    lib.reset();
    std::string to;
    for (const std::string& f : files) {
      // Each file keeps its own extension under the new stem; the first file listed becomes the
      // path returned.
      const std::string name = tmp / (stem + fs::path(f).extension().string());
      fs::copy_file(f, name, fs::copy_options::overwrite_existing);
      if (to.empty()) to = name;
    }
    return to;
  }
  TempDir tmp;
};

std::string KindName(const ::testing::TestParamInfo<Kind>& p) { return p.param.name; }

// A numbered picture folder: bitmaps of three depths, a PNG file, one file
// that is no picture, one empty file (an exported empty image), placement
// files for some.
std::string PictureFolder(const TempDir& tmp) {
  const std::string dir = tmp.Sub("pictures");
  for (int i = 0; i < 30; ++i) {
    char name[16];
    // Five-digit zero-padded names sort in numeric order.
    std::snprintf(name, sizeof name, "%05d.bmp", i);
    const std::string file = dir + "/" + name;
    const int w = 2 + i * 3 % 17, h = 3 + i * 7 % 11;
    // File 9 holds text, file 12 is empty, file 20 exists only as a PNG, and the rest are bitmaps
    // at 24, 16 or 8 bits by i % 3.
    if (i == 9) {
      WriteText(file, "not a picture at all");
    } else if (i == 12) {
      WriteText(file, "");
    } else if (i == 20) {
      PatternImage(w, h, i)
          .convertToFormat(QImage::Format_ARGB32)
          .save(QString::fromStdString(dir + "/00020.png"), "PNG");
      continue;
    } else {
      if (!WriteDibAsBmp(*PatternDib(i % 3 == 0 ? 24 : i % 3 == 1 ? 16 : 8, w, h, i), file))
        throw std::runtime_error("cannot write " + file);
    }
    // Files 1, 5, 9, ... get a placement file; those with i % 8 == 1 (1, 9, 17, 25) are marked
    // gtPng.
    if (i % 4 == 1) SetPoint(file, {i, -i}, i % 8 == 1 ? gtPng : gtDIB);
  }
  return dir;
}

}  // namespace

TEST_P(Threads, ImportWritesTheSameLibraryOnAnyNumberOfWorkers) {
  const std::string folder = PictureFolder(tmp);
  const std::string base = Path("base");
  BuildLibrary(base, {Pic(16, 4, 4, 1, 1, 1), EmptyImg(2, 2), Pic(24, 5, 3, 0, 0, 2)}, Pw());
  const struct {
    TAddBitmapType how;
    TLoadBitmapType content;
    int stop;
  } cases[] = {{t_Add, t_BMP, 0},
               {t_Add, t_BMP, 11},
               {t_Add, t_BM, 0},
               {t_Insert, t_BMP, 0},
               {t_Replace, t_PT, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> files[2];
    TImportResult results[2];
    for (int run = 0; run < 2; ++run) {
      Workers workers(run == 0 ? 1 : 4);
      // Each run starts from a fresh copy of base, so neither run sees the other's changes.
      const std::string path = Copy(base, "import" + std::to_string(run));
      {
        auto lib = OpenLibrary(path, Pw());
        TImportOptions opt;
        opt.Folder = folder;
        opt.AddType = c.how;
        opt.LoadType = c.content;
        opt.StartIndex = 1;
        opt.EndIndex = 2;
        // Empty images are inserted only when adding.
        opt.InsertEmpty = c.how == t_Add;
        opt.SkipNum = 7;
        opt.AddNum = 2;
        results[run] = ImportImages(*lib, opt, StopAt(c.stop));
      }
      files[run] = Canonical(path, Pw());
    }
    const std::string where = "mode " + std::to_string(c.how) + " content " +
                              std::to_string(c.content) + " stop " + std::to_string(c.stop);
    EXPECT_TRUE(files[0] == files[1]) << where;
    EXPECT_EQ(results[0].Message, results[1].Message) << where;
    EXPECT_EQ(results[0].Handed, results[1].Handed) << where;
    EXPECT_EQ(results[0].Unreadable, results[1].Unreadable) << where;
    EXPECT_EQ(results[0].UnreadableFiles, results[1].UnreadableFiles) << where;
    EXPECT_EQ(results[0].EmptiesInserted, results[1].EmptiesInserted) << where;
    EXPECT_EQ(results[0].Stopped, c.stop != 0) << where;
    EXPECT_EQ(results[1].Stopped, c.stop != 0) << where;
    // Only when pictures are loaded and the run is not stopped must exactly file 9 be reported as
    // unreadable.
    if (c.content != t_PT && c.stop == 0) {
      EXPECT_EQ(results[1].UnreadableFiles, std::vector<std::string>{folder + "/00009.bmp"})
          << where;
    }
  }
}

TEST_P(Threads, ConvertWritesTheSameLibraryOnAnyNumberOfWorkers) {
  const struct {
    bool damaged;
    int stop;
  } cases[] = {{false, 0}, {false, 9}, {true, 0}};
  for (const auto& c : cases) {
    const std::string src = Source(c.damaged);
    for (const Kind& to : kKinds) {
      std::vector<uint8_t> files[2];
      TConvertResult results[2];
      std::string errors[2];
      for (int run = 0; run < 2; ++run) {
        Workers workers(run == 0 ? 1 : 4);
        const std::string dst = tmp / ("conv" + std::to_string(run) + to.ext);
        // Removes whatever the previous iteration wrote at this path.
        RemoveLibraryFiles(dst);
        {
          auto from = OpenLibrary(src, Pw());
          auto into = CreateLibrary(dst, to.password);
          try {
            results[run] = ConvertImages(*from, *into, StopAt(c.stop));
          } catch (const std::exception& e) {
            errors[run] = e.what();
          }
        }
        // The output is compared even after an error, so partial writes must match too.
        files[run] = Canonical(dst, to.password);
      }
      const std::string where =
          std::string(to.name) + (c.damaged ? " damaged" : "") + " stop " + std::to_string(c.stop);
      EXPECT_TRUE(files[0] == files[1]) << where;
      EXPECT_EQ(errors[0], errors[1]) << where;
      EXPECT_EQ(errors[0].empty(), !c.damaged) << where;
      EXPECT_EQ(results[0].Images, results[1].Images) << where;
      EXPECT_EQ(results[0].Pictures, results[1].Pictures) << where;
      EXPECT_EQ(results[0].Empties, results[1].Empties) << where;
      EXPECT_EQ(results[0].MiniMarkers, results[1].MiniMarkers) << where;
      EXPECT_EQ(results[0].Stopped, results[1].Stopped) << where;
      if (!c.damaged) {
        // Without damage, one image per step: 9 when stopped at 9, else all 40.
        EXPECT_EQ(results[1].Images, c.stop ? c.stop : 40) << where;
      }
    }
  }
}

TEST_P(Threads, ExportAndVerifyReportTheSameOnAnyNumberOfWorkers) {
  const struct {
    bool damaged;
    TExportFormat format;
    int stop;
  } cases[] = {{true, efBmp, 0}, {true, efPng, 0}, {false, efPng, 25}};
  for (const auto& c : cases) {
    const std::string src = Source(c.damaged);
    std::map<std::string, std::vector<uint8_t>> trees[2];
    TExportResult exported[2];
    TVerifyResult verified[2];
    for (int run = 0; run < 2; ++run) {
      Workers workers(run == 0 ? 1 : 4);
      auto lib = OpenLibrary(src, Pw());
      TExportOptions opt;
      // Both runs export into the same folder, which is read into a tree and removed before the
      // next run.
      opt.Folder = tmp.Sub("out");
      opt.EndIndex = lib->ImageCount() - 1;
      opt.Format = c.format;
      exported[run] = ExportImages(*lib, opt, StopAt(c.stop));
      trees[run] = Tree(opt.Folder);
      // Verification uses the same stop as the export, so both report a stop when c.stop is
      // nonzero.
      verified[run] = VerifyImages(*lib, StopAt(c.stop));
      fs::remove_all(opt.Folder);
    }
    const std::string where = std::string(c.damaged ? "damaged" : "") + " format " +
                              std::to_string(c.format) + " stop " + std::to_string(c.stop);
    EXPECT_TRUE(trees[0] == trees[1]) << where;
    EXPECT_EQ(exported[0].Message, exported[1].Message) << where;
    EXPECT_EQ(exported[0].Pictures, exported[1].Pictures) << where;
    EXPECT_EQ(exported[0].Empties, exported[1].Empties) << where;
    EXPECT_EQ(exported[0].FailedFiles, exported[1].FailedFiles) << where;
    EXPECT_EQ(exported[1].Stopped, c.stop != 0) << where;
    EXPECT_EQ(verified[0].Checked, verified[1].Checked) << where;
    EXPECT_EQ(verified[0].Pictures, verified[1].Pictures) << where;
    EXPECT_EQ(verified[1].Stopped, c.stop != 0) << where;
    ASSERT_EQ(verified[0].Damaged.size(), verified[1].Damaged.size()) << where;
    for (size_t k = 0; k < verified[0].Damaged.size(); ++k) {
      EXPECT_EQ(verified[0].Damaged[k].Index, verified[1].Damaged[k].Index) << where;
      EXPECT_EQ(verified[0].Damaged[k].Problem, verified[1].Damaged[k].Problem) << where;
    }
    if (c.damaged) {
      // Exactly one image is reported damaged, image 17, and its export fails.
      ASSERT_EQ(verified[1].Damaged.size(), 1u) << where;
      EXPECT_EQ(verified[1].Damaged[0].Index, kDamaged) << where;
      EXPECT_EQ(exported[1].Failed, 1) << where;
    }
  }
}

TEST_P(Threads, ListingGivesWhatEachImageSaysOnAnyWorkersAndChunks) {
  const std::string src = Source(false);
  const struct {
    int32_t first, last, chunk;
    unsigned workers;
  } cases[] = {{0, 39, 1024, 1}, {0, 39, 7, 4}, {5, 33, 3, 2}, {-3, 1000, 16, 4}, {20, 10, 4, 4}};
  auto lib = OpenLibrary(src, Pw());
  for (const auto& c : cases) {
    Workers workers(c.workers);
    std::vector<int32_t> seen;
    ListImages(
        *lib, c.first, c.last,
        [&](int32_t i, const TRawPicture::TFacts& f) {
          seen.push_back(i);
          TRawPicture::TFacts want;
          // The image's own size query is the reference each listed fact is checked against.
          ASSERT_TRUE(lib->GetImgSize(i, want.Width, want.Height, want.X, want.Y, want.Kind));
          EXPECT_EQ(f.Width, want.Width) << i;
          EXPECT_EQ(f.Height, want.Height) << i;
          EXPECT_EQ(f.X, want.X) << i;
          EXPECT_EQ(f.Y, want.Y) << i;
          EXPECT_EQ(f.Kind, want.Kind) << i;
        },
        c.chunk);
    std::vector<int32_t> expected;
    // The expected indices are the requested range clamped to 0 to 39, in order.
    for (int32_t i = std::max(c.first, 0); i <= std::min(c.last, 39); ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected) << "from " << c.first << " to " << c.last;
  }
}

// One suite instance per library kind, named after the kind.
INSTANTIATE_TEST_SUITE_P(Kinds, Threads, ::testing::ValuesIn(kKinds), KindName);
