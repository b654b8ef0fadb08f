// The batch's progress bar: drawn only when shown, messages above it, cleared at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/progress_bar.h"

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The file position stands where the last write ended, so the rewind is needed to read from the
// start; C also requires a repositioning between writing to and reading from one stream.
std::string written(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // The int keeps EOF apart from the byte 0xFF.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(ProgressBar, DrawsProgressAndKeepsMessagesOnTheirOwnLines) {
  File out(std::tmpfile(), &std::fclose);
  {
    // The bar lives in its own block, so its destructor has run before the text is read; the
    // closing clear sequence is expected only after that.
    thinlab::cli::ProgressBar bar(2, true, out.get());
    bar.update(0, 1.0);
    bar.message("thinlab: b.png: cannot open");
    bar.update(1, 1.0);
  }
  const std::string text = written(out.get());
  const std::string clear = "\r\033[K";
  // One file of two fills 15 of the 30 cells.
  EXPECT_EQ(text, "\r[###############---------------]  50%  1/2 files" + clear +
                      "thinlab: b.png: cannot open\n" +
                      "\r[###############---------------]  50%  1/2 files" +
                      "\r[##############################] 100%  2/2 files" + clear);
}

TEST(ProgressBar, HiddenBarPrintsOnlyTheMessages) {
  File out(std::tmpfile(), &std::fclose);
  {
    thinlab::cli::ProgressBar bar(3, false, out.get());
    bar.update(0, 0.5);
    bar.message("thinlab: a.png: truncated");
    bar.update(0, 1.0);
  }
  EXPECT_EQ(written(out.get()), "thinlab: a.png: truncated\n");
}

}  // namespace
