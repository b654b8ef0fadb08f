// What an image program does to the platform, without the image work: a mode set, the
// gray palette, eight tile drawings with captions, a few printed lines, one key wait,
// the text mode. The benchmark times it headless and in a window.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"
#include "platform/video.h"

namespace {

void draw_tile(int left, int top, uint8_t shift) {
  platform::Screen& screen = platform::screen();
  for (int y = 0; y < 234 && top + y < platform::screen_height; ++y) {
    auto row = screen.row(top + y).subspan(left, 256);
    for (int x = 0; x < 256; ++x) row[x] = static_cast<uint8_t>(((x ^ y) + shift) >> 4);
  }
  screen.changed();
}

}  // namespace

int main() {
  setvideomode(18);
  std::vector<uint8_t> palette(48);
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i / 3 * 16);
  setegapalette(palette);
  const int tiles[4][2] = {{42, 2}, {340, 2}, {42, 262}, {340, 262}};
  const int captions[4][2] = {{15, 1}, {53, 1}, {15, 17}, {53, 17}};
  for (int pass = 0; pass < 2; ++pass) {
    for (int t = 0; t < 4; ++t) {
      draw_tile(tiles[t][0], tiles[t][1], static_cast<uint8_t>(pass * 64 + t * 16));
      console::gotoxy(captions[t][0], captions[t][1]);
      console::printf("AFTER THINNING  ADDING  ");
    }
  }
  for (int line = 0; line < 5; ++line) console::printf("\nthreshold line %d", line);
  // In a window the key comes from the event queue; headless, standard input is empty.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&key);
  console::getch();
  setvideomode(3);
  return 0;
}
