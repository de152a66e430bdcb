#include "platform/linux/sans_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <errno.h>  // program_invocation_short_name
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/core/unicode.h"
#include "platform/posix/session_end.h"

namespace backend {
namespace {

// The desktop's sans face, as fontconfig finds it; none where it finds none
// or FreeType cannot open it.
FT_Face OpenFace() {
  FT_Face opened = nullptr;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (pattern == nullptr) return opened;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return opened;
  FcChar8* file = nullptr;
  int index = 0;
  FT_Library library = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultOutOfMemory && FT_Init_FreeType(&library) == 0 &&
      FT_New_Face(library, reinterpret_cast<const char*>(file), index, &opened) != 0) {
    opened = nullptr;
  }
  FcPatternDestroy(match);
  return opened;
}

// How long the start waits for fontconfig before it goes on without a face.
constexpr int kFontWaitMs = 5000;

// The face, kept for the process: found by a thread of its own from
// StartFindingSans on (fontconfig reads its whole configuration first,
// which takes as long as the rest of the start), else on first use. Until
// the thread is done nothing else here calls fontconfig or FreeType.
// fontconfig may wait without bound (a FIFO in a font folder): the wait
// for it ends with the session, or after kFontWaitMs, and the program then
// goes on without texts, leaving the thread behind with what it shares.
struct Finder {
  struct Shared {
    int done = -1;  // an eventfd the thread writes once it has finished
    std::atomic<bool> finished{false};
    FT_Face face = nullptr;
  };
  std::thread thread;
  Shared* shared = nullptr;
  std::optional<FT_Face> face;
  bool gaveUp = false;  // the wait ended before fontconfig did
  // What a thread left behind still uses, kept for the rest of the process.
  static inline Shared* leftBehind = nullptr;

  void Wait() {
    if (!thread.joinable()) return;
    pollfd fds[] = {{shared->done, POLLIN, 0}, {platform_posix::SessionEndFd(), POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFontWaitMs);
    while (!shared->finished.load(std::memory_order_acquire) && !platform_posix::SessionEnded()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    }
    if (shared->finished.load(std::memory_order_acquire)) {
      thread.join();
      face = shared->face;
      close(shared->done);
      delete shared;
    } else {
      if (!platform_posix::SessionEnded())
        std::fprintf(stderr, "%s: fontconfig found no sans-serif face within %d s: the texts are left out\n",
                     program_invocation_short_name, kFontWaitMs / 1000);
      thread.detach();  // still waiting in fontconfig; it keeps `shared`
      leftBehind = shared;
      face = nullptr;
      gaveUp = true;
    }
    shared = nullptr;
  }
  ~Finder() {
    if (thread.joinable() && shared->finished.load(std::memory_order_acquire)) {
      Wait();
    } else if (thread.joinable()) {
      thread.detach();
      leftBehind = shared;
    }
  }
};
Finder& TheFinder() {
  static Finder finder;
  return finder;
}

FT_Face Face() {
  Finder& finder = TheFinder();
  finder.Wait();
  if (!finder.face) finder.face = OpenFace();
  // Said once; a face that did not come in time Wait has said.
  static bool said = false;
  if (*finder.face == nullptr && !said && !finder.gaveUp) {
    said = true;
    std::fprintf(stderr, "%s: no font for the button's caption: fontconfig found no sans-serif face FreeType opens\n",
                 program_invocation_short_name);
  }
  return *finder.face;
}

// The face at `pixels`, with its line's ascent and height; none without a face.
struct Sized {
  FT_Face face = nullptr;
  int ascent = 0, lineHeight = 0;
};
Sized At(int pixels) {
  FT_Face face = Face();
  if (face == nullptr || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(pixels, 1))) != 0) return {};
  const FT_Size_Metrics& metrics = face->size->metrics;
  const int ascent = static_cast<int>((metrics.ascender + 63) >> 6);
  const int descent = static_cast<int>((-metrics.descender + 63) >> 6);
  return {face, ascent, ascent + descent};
}

// Calls `glyph(index, pen)` for each character of `line`, `pen` in 1/64
// pixels from the line's start, which moves on by what it returns; returns
// the line's advance (1/64 pixels).
template <typename Glyph>
long SetLine(FT_Face face, std::string_view line, Glyph glyph) {
  long pen = 0;
  FT_UInt previous = 0;
  for (std::size_t at = 0; at < line.size();) {
    const auto code = DecodeUtf8(line, at);
    if (!code) continue;
    const FT_UInt index = FT_Get_Char_Index(face, *code);
    if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
      FT_Vector kerning{};
      if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0) pen += kerning.x;
    }
    pen += glyph(index, pen);
    previous = index;
  }
  return pen;
}

// The lines of `text`, each given to `line(text, number)`.
template <typename Line>
void EachLine(const std::string& text, Line line) {
  int number = 0;
  for (std::size_t at = 0; at <= text.size(); ++number) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    line(std::string_view(text).substr(at, end - at), number);
    at = end + 1;
  }
}

// Puts a rendered glyph's coverage, in `rgb`, with its top left at (left, top).
void Blend(RgbPixels target, const FT_Bitmap& bitmap, int left, int top, const Rect& clip, std::uint32_t rgb) {
  // Coverage, a byte or a bit a pixel; other kinds (a colour font's) are left out.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return;
  const Rect area{std::max({left, clip.left, 0}), std::max({top, clip.top, 0}),
                  std::min({left + static_cast<int>(bitmap.width), clip.right, target.width}),
                  std::min({top + static_cast<int>(bitmap.rows), clip.bottom, target.height})};
  for (int y = area.top; y < area.bottom; ++y) {
    // A negative pitch puts the bottom row first.
    const int line = bitmap.pitch >= 0 ? y - top : static_cast<int>(bitmap.rows) - 1 - (y - top);
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(line) * std::abs(bitmap.pitch);
    std::uint32_t* pixels = target.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(target.width);
    for (int x = area.left; x < area.right; ++x) {
      const int column = x - left;
      const unsigned coverage = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                    ? ((row[column >> 3] >> (7 - (column & 7))) & 1) * 255u
                                    : row[column];
      if (coverage == 0) continue;
      const std::uint32_t was = pixels[x];
      const auto mix = [&](int shift) {
        return ((was >> shift & 0xFF) * (255 - coverage) + (rgb >> shift & 0xFF) * coverage + 127) / 255 << shift;
      };
      pixels[x] = mix(16) | mix(8) | mix(0);
    }
  }
}

}  // namespace

void StartFindingSans() {
  Finder& finder = TheFinder();
  if (finder.face || finder.thread.joinable()) return;
  auto* shared = new Finder::Shared;
  shared->done = eventfd(0, EFD_CLOEXEC);
  // The thread takes no signals: the session's end is the main thread's.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    if (shared->done < 0) throw std::system_error(errno, std::generic_category());
    finder.thread = std::thread([shared] {
      shared->face = OpenFace();
      shared->finished.store(true, std::memory_order_release);
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(shared->done, &one, sizeof one);
    });
    finder.shared = shared;
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (shared->done >= 0) close(shared->done);
    delete shared;
    finder.face = OpenFace();  // no thread to be had: found now
    return;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int SansSizeFitting(int cell) {
  int size = std::max(cell, 1);
  while (size > 1 && At(size).lineHeight > cell) --size;
  return size;
}

std::pair<int, int> SansTextSize(const std::string& text, int pixels) {
  const Sized sized = At(pixels);
  if (sized.face == nullptr) return {0, 0};
  long widest = 0;
  int lines = 0;
  EachLine(text, [&](std::string_view line, int) {
    widest = std::max(widest, SetLine(sized.face, line, [&](FT_UInt index, long) {
                        return FT_Load_Glyph(sized.face, index, FT_LOAD_DEFAULT) == 0 ? sized.face->glyph->advance.x
                                                                                       : 0;
                      }));
    ++lines;
  });
  return {static_cast<int>((widest + 63) >> 6), lines * sized.lineHeight};
}

void DrawSansText(RgbPixels target, const std::string& text, int pixels, int x, int y, const Rect& clip,
                  std::uint32_t rgb) {
  const Sized sized = At(pixels);
  if (sized.face == nullptr || target.data == nullptr) return;
  EachLine(text, [&](std::string_view line, int number) {
    const int baseline = y + number * sized.lineHeight + sized.ascent;
    SetLine(sized.face, line, [&](FT_UInt index, long pen) -> long {
      if (FT_Load_Glyph(sized.face, index, FT_LOAD_RENDER) != 0) return 0;
      const FT_GlyphSlot glyph = sized.face->glyph;
      Blend(target, glyph->bitmap, x + static_cast<int>(pen >> 6) + glyph->bitmap_left, baseline - glyph->bitmap_top,
            clip, rgb);
      return glyph->advance.x;
    });
  });
}

void DrawCentredSansText(RgbPixels target, const std::string& text, int pixels, const Rect& area, const Rect& clip,
                         std::uint32_t rgb) {
  const auto [width, height] = SansTextSize(text, pixels);
  // Halves rounded down, towards the top left.
  const auto half = [](int space) { return space >= 0 ? space / 2 : -((-space + 1) / 2); };
  DrawSansText(target, text, pixels, area.left + half(area.Width() - width), area.top + half(area.Height() - height),
               clip, rgb);
}

}  // namespace backend
