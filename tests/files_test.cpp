// Image files whatever the format: failed saves that leave nothing behind, long names,
// the unknown format selector, and the lookup of names with and without case.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "files_test_support.h"
#include "imageops/imagefile.h"
#include "imageops/imgdes.h"
#include "run_program.h"

namespace {

using namespace files_test;
namespace fs = std::filesystem;

// ---- Saving in any format -------------------------------------------------------------

std::vector<std::string> folder_entries(const fs::path& folder) {
  // directory_iterator gives the entries in no set order, so they are sorted to compare with a
  // fixed list. Hidden files are listed too, so a leftover temporary file would show.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file-size limit makes the writes fail part way, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ kills a process that writes past the limit. Once it is ignored, the write
    // fails with an error that the saving code can report. The signal stays ignored after the
    // destructor has run.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    // The copy keeps the hard limit and lowers only the soft one, so the destructor may raise it
    // again without special rights.
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(SaveFailure, NothingIsLeftAndTheOldFileStays) {
  for (int16_t format : {FORMAT_TIFF, FORMAT_GIF, FORMAT_PCX}) {
    ScratchDir dir;
    const Bytes old_file = text_bytes("the old file");
    write_file(dir / "out.img", old_file);
    imgdes img = patterned_standard_image();
    {
      // The inner scope lifts the limit as soon as the save has returned, so the checks and the
      // next format's writes run without it.
      FileSizeLimit limit(4000);
      EXPECT_EQ(savefile((dir / "out.img").c_str(), format, img), -3) << format;
    }
    EXPECT_EQ(read_file(dir / "out.img"), old_file) << format;
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.img"}) << format;
  }
}

TEST(Save, NameAsLongAsNamesGo) {
  ScratchDir dir;
  // 251 + 4 = 255 characters, the longest file name on the usual Linux file systems. A save that
  // went through a temporary file named by adding to this name would fail here.
  const std::string name = std::string(251, 'n') + ".tif";
  imgdes img = patterned_standard_image();
  for (int16_t format : {FORMAT_TIFF, FORMAT_GIF, FORMAT_PCX})
    EXPECT_EQ(savefile((dir / name).c_str(), format, img), 0) << format;
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{name});
}

TEST(SaveFailure, StatusesBeforeAnythingIsWritten) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  imgdes img = patterned_standard_image();
  for (int16_t format : {FORMAT_TIFF, FORMAT_GIF, FORMAT_PCX}) {
    EXPECT_EQ(savefile((dir / "no-such-folder/out.img").c_str(), format, img), -10) << format;
    EXPECT_EQ(savefile((dir / "folder").c_str(), format, img), -10) << format;
    // Column 256 is one past the last, so the area check must give -1. The folder listing at the
    // end also shows that bad.img was never created.
    imgdes bad = img;
    bad.endx = 256;
    EXPECT_EQ(savefile((dir / "bad.img").c_str(), format, bad), -1) << format;
  }
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"folder"});
}

// ---- Selectors and names -------------------------------------------------------------

TEST(ImageFile, UnknownSelectorPrintsItsMessageAndFails) {
  imgdes img = standard_image();
  testing::internal::CaptureStdout();
  // The fixture is a real file, so the failure can only come from the selector 7. That is why -4,
  // the status for a missing file, is ruled out below.
  const int16_t load = loadfile((fixtures / "gray_ii.tif").c_str(), 7, img);
  const std::string load_text = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  const int16_t save = savefile("/nonexistent/never-made.tif", 7, img);
  const std::string save_text = testing::internal::GetCapturedStdout();
  EXPECT_LT(load, 0);
  EXPECT_LT(save, 0);
  EXPECT_NE(load, -4);
  EXPECT_EQ(load_text, "\nError in File Format\n");
  EXPECT_EQ(save_text, "\nError in File_Format\n");
  // The pattern would give 3 x 5 + 5 x 5 = 40 here, so 0 shows that no pixels were loaded.
  EXPECT_EQ(getpixelgray(img, 5, 5), 0);
}

TEST(ImageFile, NamesAreFoundExactlyFirstThenWithoutCase) {
  ScratchDir dir;
  imgdes dark = standard_image();
  imgdes light = patterned_standard_image();
  ASSERT_EQ(savefile((dir / "test.tif").c_str(), FORMAT_TIFF, light), 0);
  imgdes img = standard_image();
  EXPECT_EQ(loadfile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), pattern(7, 3));

  ASSERT_EQ(savefile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, dark), 0);  // replaces test.tif
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"test.tif"});
  // write_file opens the exact path without savefile's lookup, which is how the second spelling
  // comes to exist next to test.tif.
  write_file(dir / "TEST.TIF", read_file(fixtures / "gray_ii.tif"));
  ASSERT_EQ(loadfile((dir / "TEST.TIF").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), pattern(7, 3));  // the exact name, not test.tif
  ASSERT_EQ(loadfile((dir / "test.tif").c_str(), FORMAT_TIFF, img), 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), 0);
  EXPECT_EQ(loadfile((dir / "TEST1.TIF").c_str(), FORMAT_TIFF, img), -4);
}

// The programs pass bare names, looked up in the current folder.
TEST(ImageFile, BareNamesAreFoundInTheCurrentFolder) {
  ScratchDir dir;
  write_file(dir / "test.tif", read_file(fixtures / "gray_ii.tif"));
  // The current folder belongs to the whole process. The statuses are therefore kept in variables
  // and checked only after the old folder is back.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  imgdes img = standard_image();
  const int16_t found = loadfile("TEST.TIF", FORMAT_TIFF, img);
  const int16_t missing = loadfile("test1.tif", FORMAT_TIFF, img);
  fs::current_path(before);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(getpixelgray(img, 7, 3), pattern(7, 3));
  EXPECT_EQ(missing, -4);
}

TEST(ImageFile, BundledSamplesLoad) {
  for (const char* name : {"TEST.TIF", "test1.tif"}) {
    imgdes img = standard_image();
    const fs::path path = fs::path(THINLAB_SOURCE_DIR) / "samples" / name;
    ASSERT_EQ(loadfile(path.c_str(), FORMAT_TIFF, img), 0) << name;
    int bright = 0;
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 256; ++x) bright += getpixelgray(img, x, y) > 155;
    // Of the 59904 pixels, more than 2995 and fewer than 19968 must be brighter than 155, so a
    // blank or an inverted picture fails.
    EXPECT_GT(bright, 256 * 234 / 20) << name;  // bright strokes on a dark ground
    EXPECT_LT(bright, 256 * 234 / 3) << name;
  }
}

}  // namespace
