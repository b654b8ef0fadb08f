// The window backend under a virtual display: the window shows what a headless
// screenshot holds, keys and typed lines come from window events, closing counts as a key.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/screenshot.h"
#include "platform/video.h"
#include "png_read.h"
#include "run_program.h"
#include "virtual_display.h"

// The session bus library that SDL opens keeps one buffer to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

constexpr int scale = 2;

ScratchDir& shots() {
  static ScratchDir folder;
  return folder;
}

// Made on first use, so that it outlives the platform's window, which closes at exit.
VirtualDisplay& virtual_display() {
  static VirtualDisplay server;
  return server;
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!virtual_display().name().empty()) {
      setenv("DISPLAY", virtual_display().name().c_str(), 1);
      setenv("THINLAB_DISPLAY", "window", 1);
      setenv("THINLAB_SCALE", std::to_string(scale).c_str(), 1);
      setenv("THINLAB_SCREENSHOT", (shots() / "wait-%d.png").c_str(), 1);
    }
  }
  void SetUp() override {
    if (virtual_display().name().empty()) GTEST_SKIP() << "Xvfb is not available";
    platform::set_mode_pause(std::chrono::milliseconds(0));
    ASSERT_EQ(setvideomode(18), 0);
  }
};

std::vector<uint8_t> gray_palette() {
  std::vector<uint8_t> palette(48);
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i / 3 * 16);
  return palette;
}

void draw_pattern() {
  platform::Screen& screen = platform::screen();
  for (int y = 0; y < platform::screen_height; ++y) {
    auto row = screen.row(y);
    for (int x = 0; x < platform::screen_width; ++x) row[x] = static_cast<uint8_t>((x / 7 + y / 5) % 16);
  }
  screen.changed();
  console::gotoxy(3, 2);
  console::write("WINDOW 16");
}

// Every window pixel against the screenshot's colour of the screen pixel it scales up.
void expect_window_equals_screenshot(int height) {
  ScratchDir dir;
  ASSERT_EQ(platform::write_screenshot(platform::screen(), (dir / "shot.png").string()), "");
  IndexedPng shot = read_indexed_png(dir / "shot.png");
  ASSERT_EQ(shot.error, "");
  ASSERT_EQ(shot.height, height);
  auto picture = platform::machine().display().shown_picture();
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width, 640 * scale);
  ASSERT_EQ(picture->height, height * scale);
  int wrong = 0;
  for (int y = 0; y < picture->height; ++y) {
    for (int x = 0; x < picture->width; ++x) {
      PngColor want = shot.color_at(x / scale, y / scale);
      platform::Rgb got = picture->pixels[static_cast<size_t>(y) * picture->width + x];
      if (got.r != want.r || got.g != want.g || got.b != want.b) {
        if (++wrong < 4) ADD_FAILURE() << "window pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

void push_key(SDL_Keycode sym, const char* text = nullptr) {
  SDL_Event press{};
  press.type = SDL_KEYDOWN;
  press.key.keysym.sym = sym;
  SDL_PushEvent(&press);
  if (text) {
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::strncpy(typed.text.text, text, sizeof typed.text.text - 1);
    SDL_PushEvent(&typed);
  }
}

TEST_F(WindowTest, ShowsWhatTheScreenshotHoldsInBothModes) {
  setegapalette(gray_palette());
  draw_pattern();
  expect_window_equals_screenshot(480);
  ASSERT_EQ(setvideomode(16), 0);
  draw_pattern();  // standard EGA colours this time
  expect_window_equals_screenshot(350);
}

TEST_F(WindowTest, ResizedWindowKeepsTheAspect) {
  platform::screen().set_pixel(320, 240, 15);
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 100 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 1000, 1000);
  std::optional<platform::Display::Picture> picture;
  for (int tries = 0; tries < 100; ++tries) {  // the display server takes its time
    SDL_PumpEvents();
    picture = platform::machine().display().shown_picture();
    if (picture && picture->width == 1000 && picture->height == 1000) break;
    usleep(10000);
  }
  ASSERT_TRUE(picture && picture->width == 1000 && picture->height == 1000);
  // 640 x 480 fills 1000 x 750 between two bars of 125 lines.
  auto at = [&](int x, int y) { return picture->pixels[static_cast<size_t>(y) * 1000 + x]; };
  EXPECT_EQ(at(500, 125 + 375), (platform::Rgb{252, 252, 252}));
  EXPECT_EQ(at(0, 124), (platform::Rgb{0, 0, 0}));
  platform::screen().set_pixel(0, 0, 1);
  picture = platform::machine().display().shown_picture();
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(at(0, 124), (platform::Rgb{0, 0, 0}));
  EXPECT_EQ(at(0, 125), (platform::Rgb{0, 0, 168}));
}

TEST_F(WindowTest, KeysFromTheWindow) {
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  EXPECT_FALSE(console::kbhit());
  push_key(SDLK_LSHIFT);  // keys that type nothing end no wait
  push_key(SDLK_LEFT);
  push_key(SDLK_F1);
  push_key(SDLK_a, "A");
  usleep(20000);  // past the polling interval of kbhit
  EXPECT_TRUE(console::kbhit());
  EXPECT_EQ(console::getch(), 'A');
  // Key waits in the window write their screenshots too.
  IndexedPng shot = read_indexed_png(shots() / "wait-1.png");
  EXPECT_EQ(shot.error, "");
  EXPECT_EQ(shot.height, 480);
  push_key(SDLK_ESCAPE);
  EXPECT_EQ(console::getch(), 27);
  push_key(SDLK_RETURN);
  EXPECT_EQ(console::getch(), '\r');
  push_key(SDLK_SPACE, " ");
  EXPECT_EQ(console::getch(), ' ');
}

TEST_F(WindowTest, TypedLineIsEchoedAndEdited) {
  console::gotoxy(1, 5);
  for (const char* key : {"4", "x"}) push_key(key[0], key);
  push_key(SDLK_BACKSPACE);
  push_key(SDLK_2, "2");
  push_key(SDLK_RETURN);
  auto line = platform::machine().display().read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "42");
  EXPECT_FALSE(line->end_of_input);
  // The echo stays where it was typed, the erased "x" is gone, the cursor is on the next line.
  auto lit = [](int column) {
    int count = 0;
    for (int y = 64; y < 80; ++y)
      for (int x = 0; x < 8; ++x) count += platform::screen().pixel((column - 1) * 8 + x, y) == 15;
    return count;
  };
  EXPECT_GT(lit(1), 0);
  EXPECT_GT(lit(2), 0);
  EXPECT_EQ(lit(3), 0);
  EXPECT_EQ(platform::machine().cursor.line, 5);
}

TEST_F(WindowTest, TextModeClosesTheWindow) {
  EXPECT_TRUE(platform::machine().display().shown_picture().has_value());
  ASSERT_EQ(setvideomode(3), 0);
  EXPECT_FALSE(platform::machine().display().shown_picture().has_value());
  ASSERT_EQ(setvideomode(16), 0);
  EXPECT_TRUE(platform::machine().display().shown_picture().has_value());
}

TEST_F(WindowTest, ClosingCountsAsAKeyAndTheRunGoesOn) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(console::getch(), -1);
  EXPECT_FALSE(platform::machine().display().shown_picture().has_value());
  EXPECT_EQ(console::getch(), -1);  // nothing left to wait for
  EXPECT_TRUE(console::kbhit());
  ASSERT_EQ(setvideomode(18), 0);   // drawing goes on without a window
  console::write("still here");
  EXPECT_FALSE(platform::machine().display().shown_picture().has_value());
}

}  // namespace
