// A tiny program over the platform for its end-to-end tests: each argument is one step.
//   mode=N       setvideomode(N), prints "mode=<status>" on failure
//   pause=MS     the pause after each later mode set (none at the start)
//   gray         loads the 16-gray palette
//   text=S       console::write(S) ("\n" and "\r" in S are line controls)
//   goto=C,L     console::gotoxy(C, L)
//   fill=C       fills the whole 640 x 480 array with colour C
//   key          console::getch(), prints "[key=K]"
//   hit          console::kbhit(), prints "[hit=0]" or "[hit=1]"
//   int          console::read_int(), prints "[int=V]", "[nan]" or "[eof]"
//   plot         initgraph, a few putpixel calls, getch, closegraph
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

std::string unescape(const char* text) {
  std::string result;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && (p[1] == 'n' || p[1] == 'r')) {
      result += p[1] == 'n' ? '\n' : '\r';
      ++p;
    } else {
      result += *p;
    }
  }
  return result;
}

void run_step(const char* step) {
  auto starts = [&](const char* prefix) { return std::strncmp(step, prefix, std::strlen(prefix)) == 0; };
  if (starts("mode=")) {
    if (int16_t status = setvideomode(static_cast<int16_t>(std::atoi(step + 5))); status != 0) {
      std::printf("[mode=%d]", status);
    }
  } else if (starts("pause=")) {
    platform::set_mode_pause(std::chrono::milliseconds(std::atoi(step + 6)));
  } else if (std::strcmp(step, "gray") == 0) {
    std::vector<uint8_t> palette(48);
    for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i / 3 * 16);
    setegapalette(palette);
  } else if (starts("text=")) {
    console::write(unescape(step + 5));
  } else if (starts("goto=")) {
    int column = 0, line = 0;
    std::sscanf(step + 5, "%d,%d", &column, &line);
    console::gotoxy(column, line);
  } else if (starts("fill=")) {
    auto color = static_cast<uint8_t>(std::atoi(step + 5));
    for (int y = 0; y < platform::screen_height; ++y) {
      for (auto& pixel : platform::screen().row(y)) pixel = color;
    }
    platform::screen().changed();
  } else if (std::strcmp(step, "key") == 0) {
    int key = console::getch();
    std::printf("[key=%d]", key);
  } else if (std::strcmp(step, "hit") == 0) {
    std::printf("[hit=%d]", console::kbhit() ? 1 : 0);
  } else if (std::strcmp(step, "int") == 0) {
    console::IntAnswer answer = console::read_int();
    if (answer.kind == console::Answer::number) std::printf("[int=%d]", answer.value);
    if (answer.kind == console::Answer::not_a_number) std::printf("[nan]");
    if (answer.kind == console::Answer::end_of_input) std::printf("[eof]");
  } else if (std::strcmp(step, "plot") == 0) {
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
    std::printf("[driver=%d]", driver);
    for (int x = 0; x < 640; x += 2) putpixel(x, 300, 7);
    putpixel(-1, 5, 7);
    putpixel(700, 5, 7);
    int key = console::getch();
    std::printf("[key=%d]", key);
    closegraph();
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  platform::set_mode_pause(std::chrono::milliseconds(0));
  for (int i = 1; i < argc; ++i) run_step(argv[i]);
  return 0;
}
