// The window backend (SDL2): shows the screen scaled, keeps the aspect when resized, and
// takes keys and typed lines from the window.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/display.h"
#include "platform/display_loss.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// While the program computes, showing is spaced so that it costs it about a percent.
constexpr auto least_show_interval = std::chrono::milliseconds(250);
constexpr int show_interval_per_cost = 80;
constexpr int wait_slice_ms = 50;

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

// The code of a key that stands for a control character, or nothing.
std::optional<int> control_key_code(const SDL_Keysym& key) {
  switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return '\r';
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return '\b';
    case SDLK_TAB: return '\t';
    default: break;
  }
  if ((key.mod & KMOD_CTRL) && key.sym >= 'a' && key.sym <= 'z') {
    return key.sym - 'a' + 1;
  }
  return std::nullopt;
}

// Keys whose character arrives as a text event of its own (the main block, the keypad).
bool types_text(const SDL_Keysym& key) {
  return (key.sym >= ' ' && key.sym < 0x7f) ||
         (key.scancode >= SDL_SCANCODE_KP_DIVIDE && key.scancode <= SDL_SCANCODE_KP_PERIOD);
}

// A key wait ends on keys that type something, Esc, Enter and Space; modifiers alone,
// arrows and function keys type nothing.
bool counts_as_key(const SDL_Keysym& key) { return control_key_code(key) || types_text(key); }

class WindowDisplay final : public Display {
 public:
  explicit WindowDisplay(int scale) : scale_(scale) {}
  // SDL itself stays up until the process ends: shutting it down at exit would unload
  // the display libraries while their allocations are still counted as live.
  ~WindowDisplay() override { close_window(); }

  void mode_set(int16_t mode) override {
    if (closed_by_user_ || failed_) return;
    if (mode != 16 && mode != 18) {
      close_window();
      return;
    }
    int height = mode == 16 ? 350 : 480;
    if (!window_ && !open_window(height)) return;
    if (height != shown_height_) {
      SDL_SetWindowSize(window_.get(), screen_width * scale_, height * scale_);
      SDL_RenderSetLogicalSize(renderer_.get(), screen_width, height);
      shown_height_ = height;
    }
    dirty_ = true;  // shown during the pause that follows
  }

  void changed() override {
    if (!window_) return;
    dirty_ = true;
    if (Clock::now() >= next_show_) show();
  }

  void wait_until(Clock::time_point deadline) override {
    if (window_ && dirty_) show();
    while (Clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(wait_slice_ms)));
      if (window_) SDL_PumpEvents();
    }
  }

  int wait_key() override {
    if (failed_) return read_input_key();
    if (!window_) return -1;
    for (;;) {
      SDL_Event event;
      if (!next_event(event)) continue;
      if (is_close(event)) {
        closed_by_user_ = true;
        close_window();
        return -1;  // counts as the key; no other key can come
      }
      if (event.type == SDL_KEYDOWN) {
        if (auto code = key_code(event)) return *code;
      }
    }
  }

  bool key_waiting() override {
    if (failed_) return input_key_waiting();
    if (!window_) return true;  // the getch that follows returns at once
    auto now = Clock::now();
    if (now < next_poll_) return false;  // a polling loop must not spend its time here
    next_poll_ = now + std::chrono::milliseconds(10);
    SDL_PumpEvents();
    // What a key wait ignores is dropped, so that the queue never fills while polling.
    SDL_FlushEvents(SDL_KEYUP, SDL_KEYUP);
    SDL_FlushEvents(SDL_MOUSEMOTION, SDL_LASTEVENT);
    if (SDL_HasEvent(SDL_QUIT)) return true;
    std::array<SDL_Event, 64> events;
    int count = SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_PEEKEVENT,
                               SDL_WINDOWEVENT, SDL_KEYDOWN);
    for (int i = 0; i < count; ++i) {
      if (is_close(events[i])) return true;
      if (events[i].type == SDL_KEYDOWN && counts_as_key(events[i].key.keysym)) return true;
    }
    return false;
  }

  std::optional<Line> read_line() override {
    if (failed_) return std::nullopt;
    if (!window_) return closed_by_user_ ? std::optional<Line>(Line{"", true}) : std::nullopt;
    Machine& pc = machine();
    std::string text;
    for (;;) {
      SDL_Event event;
      if (!next_event(event)) continue;
      if (is_close(event)) {
        closed_by_user_ = true;
        close_window();
        return Line{text, true};
      }
      if (event.type != SDL_KEYDOWN) continue;
      auto code = key_code(event);
      if (!code) continue;
      if (*code == '\r') {
        draw_text(pc, "\n");
        dirty_ = true;
        return Line{text, false};
      }
      if (*code == '\b') {
        if (!text.empty()) {
          text.pop_back();
          draw_text(pc, "\b \b");
        }
      } else if (*code >= ' ' && *code < 0x7f) {
        text += static_cast<char>(*code);
        draw_text(pc, std::string(1, static_cast<char>(*code)));
      }
      dirty_ = true;
    }
  }

  std::optional<Picture> shown_picture() override {
    if (!window_) return std::nullopt;
    render();
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    // Reading goes by the viewport: widen it to the whole window, bars included.
    SDL_RenderSetLogicalSize(renderer_.get(), 0, 0);
    SDL_RenderSetViewport(renderer_.get(), nullptr);
    int read = SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888,
                                    argb.data(), width * 4);
    SDL_RenderSetLogicalSize(renderer_.get(), screen_width, shown_height_);
    if (read != 0) return std::nullopt;
    Picture picture{width, height, {}};
    picture.pixels.reserve(argb.size());
    for (uint32_t pixel : argb) {
      picture.pixels.push_back({static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                                static_cast<uint8_t>(pixel)});
    }
    SDL_RenderPresent(renderer_.get());
    return picture;
  }

 private:
  // The next event of a wait, or false after a while without one. Pending events are
  // taken first; the screen is shown before the wait blocks, when it needs showing.
  bool next_event(SDL_Event& event) {
    if (SDL_PollEvent(&event)) return handle_window_event(event);
    if (dirty_) show();
    return SDL_WaitEventTimeout(&event, wait_slice_ms) && handle_window_event(event);
  }

  // Window events only ask for showing again; anything else goes to the caller.
  bool handle_window_event(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT || is_close(event)) return true;
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESTORED:
        dirty_ = true;
        break;
      default:
        break;
    }
    return false;
  }

  static bool is_close(const SDL_Event& event) {
    return event.type == SDL_QUIT ||
           (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
  }

  // The code of a key press, or nothing for a key that types nothing. The character
  // that a key types arrives as an event of its own right behind the press.
  static std::optional<int> key_code(const SDL_Event& press) {
    const SDL_Keysym& key = press.key.keysym;
    if (auto code = control_key_code(key)) return code;
    if (!types_text(key)) return std::nullopt;
    SDL_PumpEvents();
    SDL_Event typed;
    if (SDL_PeepEvents(&typed, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) {
      auto first = static_cast<unsigned char>(typed.text.text[0]);
      if (first != 0) return first < 0x80 ? first : '?';
    }
    return key.sym < 0x7f ? static_cast<int>(key.sym) : std::optional<int>();
  }

  bool open_window(int height) {
    window_.reset(SDL_CreateWindow(program_name(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   screen_width * scale_, height * scale_,
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE));
    if (window_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (renderer_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height));
    }
    if (!texture_) {
      std::fprintf(stderr, "%s: the window cannot be opened (%s); running headless\n",
                   program_name(), SDL_GetError());
      close_window();
      failed_ = true;
      return false;
    }
    SDL_RenderSetLogicalSize(renderer_.get(), screen_width, height);
    SDL_StartTextInput();
    shown_height_ = height;
    return true;
  }

  void close_window() {
    texture_.reset();
    renderer_.reset();
    window_.reset();
    shown_height_ = 0;
  }

  // Draws the visible screen into the back buffer.
  void render() {
    const Screen& screen = machine().screen;
    std::array<uint32_t, 16> colors;
    for (int c = 0; c < 16; ++c) {
      Rgb shown = screen.shown_color(static_cast<uint8_t>(c));
      colors[c] = 0xff000000u | (uint32_t{shown.r} << 16) | (uint32_t{shown.g} << 8) | shown.b;
    }
    void* pixels = nullptr;
    int pitch = 0;
    SDL_Rect visible{0, 0, screen_width, shown_height_};
    if (SDL_LockTexture(texture_.get(), &visible, &pixels, &pitch) == 0) {
      for (int y = 0; y < shown_height_; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        auto row = screen.row(y);
        for (int x = 0; x < screen_width; ++x) out[x] = colors[row[x] & 15];
      }
      SDL_UnlockTexture(texture_.get());
    }
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), &visible, nullptr);
  }

  void show() {
    if (!window_) return;
    auto start = Clock::now();
    render();
    SDL_RenderPresent(renderer_.get());
    SDL_PumpEvents();
    auto finish = Clock::now();
    next_show_ = finish + std::max<Clock::duration>(least_show_interval,
                                                    (finish - start) * show_interval_per_cost);
    dirty_ = false;
  }

  int scale_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, WindowDeleter> renderer_;
  std::unique_ptr<SDL_Texture, WindowDeleter> texture_;
  int shown_height_ = 0;
  bool closed_by_user_ = false;
  bool failed_ = false;  // no window could be opened: keys come from standard input
  bool dirty_ = false;
  Clock::time_point next_show_{};
  Clock::time_point next_poll_{};
};

}  // namespace

std::unique_ptr<Display> make_window_display(int scale, std::string& error) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  bool driver_chosen = set("SDL_VIDEODRIVER");
  if (!driver_chosen) {
    // Without a server SDL would settle for a window nobody sees.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
      error = "no display server is reachable";
      return nullptr;
    }
    if (!set("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no window: ") + SDL_GetError();
    return nullptr;
  }
  std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display server is reachable";
    return nullptr;
  }
  if (driver == "x11") end_run_when_display_is_lost();
  return std::make_unique<WindowDisplay>(scale);
}

}  // namespace platform
