// The client area's store without a compositor: buffers from a source that
// can be told to fail (no memory), and a compositor that releases only what
// the test lets go (a hidden window's compositor releases nothing). A frame
// that gets no buffer is dropped whole, the last one shown stays, and the
// next frame that fills the store is whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "platform/wayland/floating_size.h"
#include "platform/wayland/pixel_store.h"
#include "platform/wayland/scale.h"

namespace backend::wayland {
namespace {

constexpr std::uint32_t kGrey = 0xF0F0F0, kRed = 0xFF0000, kGreen = 0x00FF00;

// Buffers in plain memory; `failAfter` makes every one after that many
// fail, as memfd_create or mmap do out of memory.
class TestSource final : public BufferSource {
 public:
  std::optional<int> failAfter;
  int made = 0;

  std::unique_ptr<Buffer> Make(int width, int height) override {
    if (failAfter && made >= *failAfter) return nullptr;
    ++made;
    auto buffer = std::make_unique<MemoryBuffer>(width, height);
    return buffer;
  }

 private:
  struct MemoryBuffer final : Buffer {
    MemoryBuffer(int w, int h) : memory(static_cast<std::size_t>(w) * h, 0xDEADBEEF) {
      pixels = memory.data();
      width = w;
      height = h;
    }
    std::vector<std::uint32_t> memory;
  };
};

struct Store : ::testing::Test {
  TestSource source;
  PixelStore store{source};
  std::vector<Buffer*> shown;  // what the compositor holds, in the order shown

  // Shows the store, as the toplevel does once the event is handled.
  Buffer* Show() {
    Buffer* buffer = store.TakeForShowing();
    if (buffer != nullptr) shown.push_back(buffer);
    return buffer;
  }
  void ReleaseAll() {
    for (Buffer* buffer : shown) buffer->busy = false;
    shown.clear();
  }
  // Every pixel of what `buffer` holds is `xrgb` but at (x, y), which is `at`.
  static bool Holds(const Buffer& buffer, std::uint32_t xrgb, int x = -1, int y = -1, std::uint32_t at = 0) {
    for (int row = 0; row < buffer.height; ++row)
      for (int column = 0; column < buffer.width; ++column) {
        const std::uint32_t want = row == y && column == x ? at : xrgb;
        if (buffer.pixels[row * buffer.width + column] != want) return false;
      }
    return true;
  }
};

// Those who keep the pointer Writable gave (the canvas's view) write on
// while the generation holds: it must move on whenever writing there would
// be wrong (a buffer the compositor now holds, another buffer, a new size),
// and a pointer taken anew then is where the next writes belong.
TEST(StoreGeneration, MovesOnWheneverAKeptPointerWouldBeWrong) {
  // A store of its own for each case, with one frame drawn.
  struct World {
    TestSource source;
    PixelStore store{source};
    bool shown = false;
    World() {
      store.Resize(40, 30, kGrey);
      store.Fill(kGrey);
    }
  };
  const struct {
    const char* what;
    void (*act)(World&);
  } cases[] = {
      {"shown", [](World& w) { w.shown = w.store.TakeForShowing() != nullptr; }},
      {"filled", [](World& w) { w.store.Fill(kGrey); }},
      {"resized", [](World& w) { w.store.Resize(50, 30, kGrey); }},
      {"about to be shown", [](World& w) { w.store.EndWrites(); }},
  };
  for (const auto& c : cases) {
    World w;
    std::uint32_t* kept = w.store.Writable();
    const std::uint64_t taken = w.store.generation();
    c.act(w);
    EXPECT_NE(w.store.generation(), taken) << c.what;
    // Written where the store now says, the pixel is the store's.
    std::uint32_t* now = w.store.Writable();
    ASSERT_NE(now, nullptr) << c.what;
    now[3] = kRed;
    EXPECT_EQ(w.store.At(3, 0), kRed) << c.what;
    if (w.shown) {
      EXPECT_NE(now, kept) << c.what << ": the shown buffer is the compositor's";
    }
  }
  // Writing on changes nothing the keeper needs to know.
  World w;
  w.store.Writable();
  const std::uint64_t taken = w.store.generation();
  w.store.Set(1, 1, kRed);
  w.store.Writable();
  EXPECT_EQ(w.store.generation(), taken);
}

TEST_F(Store, WithNoMemoryAtAllEveryWriteIsDroppedAndNothingIsShown) {
  source.failAfter = 0;
  store.Resize(40, 30, kGrey);
  EXPECT_EQ(store.width(), 40);  // the size holds: the next frame may get memory
  store.Fill(kGrey);
  store.Set(3, 4, kRed);
  EXPECT_EQ(store.Writable(), nullptr);
  EXPECT_EQ(store.At(3, 4), std::nullopt);
  EXPECT_EQ(Show(), nullptr);
}

TEST_F(Store, ACompositorThatReleasesNothingDropsFramesOnceAllBuffersAreHeld) {
  store.Resize(8, 6, kGrey);
  for (std::size_t frame = 0; frame < PixelStore::kMostBuffers; ++frame) {
    store.Fill(kGrey);
    store.Set(1, 1, kRed);
    ASSERT_NE(Show(), nullptr) << "frame " << frame;
  }
  EXPECT_EQ(source.made, static_cast<int>(PixelStore::kMostBuffers));
  // Every buffer held: this frame goes nowhere, and the held ones are not
  // drawn on (the compositor may be reading them).
  store.Fill(kGreen);
  store.Set(2, 2, kRed);
  EXPECT_EQ(store.Writable(), nullptr);
  EXPECT_EQ(Show(), nullptr);
  for (Buffer* held : shown) EXPECT_TRUE(Holds(*held, kGrey, 1, 1, kRed));
  EXPECT_EQ(source.made, static_cast<int>(PixelStore::kMostBuffers));  // no fifth
  // The compositor lets them go: the next frame is whole.
  ReleaseAll();
  store.Fill(kGreen);
  store.Set(2, 2, kRed);
  Buffer* next = Show();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(Holds(*next, kGreen, 2, 2, kRed));
}

TEST_F(Store, ADroppedFrameStaysDroppedUntilTheNextFillEvenWhenABufferComesBack) {
  store.Resize(8, 6, kGrey);
  source.failAfter = 1;
  store.Fill(kGrey);
  ASSERT_NE(Show(), nullptr);
  // Drawing over the shown frame needs a copy, which cannot be had.
  store.Set(0, 0, kRed);
  EXPECT_EQ(store.Writable(), nullptr);
  ReleaseAll();  // a buffer is free again, but this frame lost a write
  store.Set(1, 0, kRed);
  EXPECT_EQ(Show(), nullptr) << "half a frame must not be shown";
  store.Fill(kGreen);
  Buffer* next = Show();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(Holds(*next, kGreen));
}

TEST_F(Store, DrawingOverAShownFrameCopiesItIntoAFreeBuffer) {
  store.Resize(8, 6, kGrey);
  store.Fill(kGrey);
  store.Set(1, 1, kRed);
  Buffer* first = Show();
  ASSERT_NE(first, nullptr);
  store.Set(2, 2, kGreen);  // the click's draw, over what is shown
  Buffer* second = Show();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Holds(*first, kGrey, 1, 1, kRed)) << "the shown buffer was drawn on";
  EXPECT_EQ(store.At(1, 1), kRed);
  EXPECT_EQ(store.At(2, 2), kGreen);
  EXPECT_EQ(store.At(0, 0), kGrey);
}

TEST_F(Store, ResizingKeepsWhatBothSizesShareAndFillsTheNewStrips) {
  store.Resize(4, 3, kGrey);
  store.Fill(kGrey);
  store.Set(3, 2, kRed);
  ASSERT_NE(Show(), nullptr);
  store.Resize(6, 5, kGreen);
  EXPECT_EQ(store.At(3, 2), kRed);
  EXPECT_EQ(store.At(0, 0), kGrey);
  EXPECT_EQ(store.At(5, 0), kGreen);
  EXPECT_EQ(store.At(0, 4), kGreen);
  store.Resize(2, 2, kGreen);  // smaller: the corner stays
  EXPECT_EQ(store.At(1, 1), kGrey);
  EXPECT_EQ(store.At(2, 2), std::nullopt);
}

TEST_F(Store, AResizeThatGetsNoMemoryShowsNothingUntilAWholeFrame) {
  store.Resize(4, 3, kGrey);
  store.Fill(kGrey);
  ASSERT_NE(Show(), nullptr);
  source.failAfter = source.made;
  store.Resize(6, 5, kGreen);
  EXPECT_EQ(store.At(0, 0), std::nullopt);
  store.Set(5, 4, kRed);  // out of memory, but inside the new size: dropped, not written anywhere
  EXPECT_EQ(Show(), nullptr);
  source.failAfter.reset();
  store.Fill(kGreen);
  Buffer* next = Show();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->width, 6);
  EXPECT_TRUE(Holds(*next, kGreen));
}

TEST_F(Store, PointsOutsideTheStoreAreDropped) {
  store.Resize(4, 3, kGrey);
  store.Fill(kGrey);
  for (const auto& [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT32_MIN, INT32_MAX}}) {
    store.Set(x, y, kRed);
    EXPECT_EQ(store.At(x, y), std::nullopt);
  }
  Buffer* shownBuffer = Show();
  ASSERT_NE(shownBuffer, nullptr);
  EXPECT_TRUE(Holds(*shownBuffer, kGrey));
}

TEST(StoreColours, DeviceValuesAreXrgbWithBlueInTheLowByte) {
  EXPECT_EQ(ToDevice(RGBColor(0x12, 0x34, 0x56)), 0x123456u);
  EXPECT_EQ(FromDevice(0xFF123456), RGBColor(0x12, 0x34, 0x56));  // the unused byte is ignored
}

// Device and logical sizes at the scales desktops use: a logical size shows
// round(size x scale) device pixels, and the logical size asked for a
// device size is the least that shows at least that many.
TEST(Scale, LogicalSizesGiveAtLeastTheDevicePixelsAskedForAndNoMore) {
  struct Case {
    int device, scale120, logical, shown;
  } const cases[] = {
      {442, 120, 442, 442}, {442, 150, 354, 443}, {502, 150, 402, 503}, {384, 180, 256, 384},
      {442, 210, 253, 443}, {442, 240, 221, 442}, {1, 240, 1, 2},       {663, 180, 442, 663},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogicalPixels(c.device, c.scale120), c.logical) << c.device << " at " << c.scale120;
    EXPECT_EQ(DevicePixels(c.logical, c.scale120), c.shown) << c.device << " at " << c.scale120;
  }
  for (const int scale120 : {120, 150, 180, 210, 240, 209}) {
    for (int device = 1; device < 2000; ++device) {
      const int logical = LogicalPixels(device, scale120);
      ASSERT_GE(DevicePixels(logical, scale120), device) << device << " at " << scale120;
      ASSERT_LT(DevicePixels(logical - 1, scale120), device) << device << " at " << scale120;
    }
  }
}

// A window's own size shows a whole number of device pixels where that lies
// within twentieths of a scale: no compositor need resample it, wherever it
// places it. Not past the largest size it may have, and not for scales in
// finer steps (GNOME's 1.7391, 209/120), where the least size stays.
TEST(Scale, AWindowsOwnSizeIsAWholeNumberOfDevicePixels) {
  struct Case {
    int device, scale120, logical, shown;
  } const cases[] = {
      {442, 120, 442, 442}, {680, 180, 454, 681}, {578, 150, 464, 580}, {749, 210, 428, 749},
      {442, 240, 221, 442}, {663, 180, 442, 663}, {442, 144, 370, 444}, {442, 209, 254, 442},
      {8192, 180, 5461, 8192},  // 5462 would show 8193
  };
  for (const Case& c : cases) {
    const int logical = WindowLogicalPixels(c.device, c.scale120, 8192);
    EXPECT_EQ(logical, c.logical) << c.device << " at " << c.scale120;
    EXPECT_EQ(DevicePixels(logical, c.scale120), c.shown) << c.device << " at " << c.scale120;
  }
  for (const int scale120 : {150, 180, 210, 144, 132, 126}) {
    for (int device = 1; device < 2000; ++device) {
      const int logical = WindowLogicalPixels(device, scale120);
      ASSERT_GE(DevicePixels(logical, scale120), device) << device << " at " << scale120;
      ASSERT_EQ(static_cast<long long>(logical) * scale120 % 120, 0) << device << " at " << scale120;
      ASSERT_LT(logical - LogicalPixels(device, scale120), 120 / std::gcd(scale120, 120))
          << device << " at " << scale120;
    }
  }
  EXPECT_EQ(DevicePixels(WindowLogicalPixels(INT_MAX, 180), 180), INT_MAX);  // held, not wrapped
}

// Sizes and scales at the ends of what an int holds (a command line's, a
// compositor's) give the int nearest the true product, never a wrapped one.
TEST(Scale, ProductsBeyondAnIntAreHeldToIt) {
  struct Case {
    int logical, scale120, device;
  } const cases[] = {
      {INT_MAX, 120, INT_MAX}, {INT_MAX, 480, INT_MAX}, {17895698, 150, 22369623}, {20000000, 120, 20000000},
      {INT_MAX / 2, 360, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DevicePixels(c.logical, c.scale120), c.device) << c.logical << " at " << c.scale120;
  }
  EXPECT_EQ(LogicalPixels(INT_MAX, 120), INT_MAX);
  EXPECT_EQ(LogicalPixels(INT_MAX, 30), INT_MAX);
  EXPECT_EQ(LogicalPixels(17895698, 120), 17895698);
  EXPECT_EQ(LogicalPixels(22369623, 150), 17895698);
  EXPECT_GE(DevicePixels(LogicalPixels(22369623, 150), 150), 22369623);
}

// A configure that leaves the size to the client (0 x 0) gets the size the
// window had while it last floated: restored from maximised under weston,
// it is 442 x 384 again, not the maximised size; a size the user gave it
// while floating, or the program asked for, is the one it comes back to.
TEST(FloatingSize, ASizeLeftToTheClientIsTheLastFloatingOne) {
  struct Step {
    std::optional<LogicalSize> given;  // none: 0 x 0
    bool floating;
    std::optional<LogicalSize> asked;  // the program's own, before the configure
    LogicalSize expected;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"maximised, then restored",
       {{LogicalSize{1280, 744}, false, {}, {1280, 744}}, {{}, true, {}, {442, 384}}}},
      {"the first configure leaves the size to the client",
       {{{}, true, {}, {442, 384}}}},
      {"resized while floating, then maximised and restored",
       {{LogicalSize{600, 500}, true, {}, {600, 500}},
        {LogicalSize{1280, 744}, false, {}, {1280, 744}},
        {{}, true, {}, {600, 500}}}},
      {"maximised from the start with no size, then restored",
       {{{}, false, {}, {442, 384}}, {LogicalSize{1280, 744}, false, {}, {1280, 744}}, {{}, true, {}, {442, 384}}}},
      {"the program's own size while floating is kept, while maximised it is not",
       {{{}, true, LogicalSize{300, 200}, {300, 200}},
        {LogicalSize{1280, 744}, false, {}, {1280, 744}},
        {LogicalSize{1280, 744}, false, LogicalSize{700, 700}, {1280, 744}},
        {{}, true, {}, {300, 200}}}},
  };
  for (const auto& c : cases) {
    FloatingSize size({442, 384});
    int step = 0;
    for (const Step& s : c.steps) {
      if (s.asked) size.Asked(*s.asked);
      const LogicalSize got = size.Configured(s.given, s.floating);
      EXPECT_EQ(got, s.expected) << c.what << ", step " << step << ": " << got.width << " x " << got.height;
      ++step;
    }
  }
}

// Without the fractional protocol: the whole scale nearest the output's in
// ratio, the boundary between n and n + 1 their geometric mean.
TEST(Scale, TheWholeScaleNearestInRatio) {
  const struct {
    int scale120, whole;
  } cases[] = {{120, 1}, {150, 1}, {169, 1}, {170, 2}, {180, 2}, {210, 2}, {240, 2}, {293, 2},
               {294, 3}, {300, 3}, {360, 3}, {60, 1},  {0, 1},   {-5, 1},  {INT_MAX, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(NearestWholeScale(c.scale120), c.whole) << c.scale120;
  }
}

TEST(Scale, PixelsPerInchAndLineWidthFollowTheScale) {
  struct Case {
    int scale120, dpi, unit;
  } const cases[] = {{120, 96, 1}, {150, 120, 1}, {180, 144, 2}, {210, 168, 2}, {240, 192, 2}, {360, 288, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(PixelsPerInch(c.scale120), c.dpi) << c.scale120;
    EXPECT_EQ(LineUnit(c.scale120), c.unit) << c.scale120;
  }
}

}  // namespace
}  // namespace backend::wayland
