// parabola-frames as its users run it: arguments, listing, PNG and errors.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "figure/frame.h"
#include "figure/raster.h"
#include "shell/designed_size.h"
#include "tools/parabola-frames/arguments.h"
#include "tools/parabola-frames/atomic_file.h"

namespace fs = std::filesystem;

namespace {

// An empty optional in the table means the text is refused. Comparing optionals keeps a refusal
// apart from a parsed 0. The entries stand on both sides of each limit: 2147483647 is accepted and
// 2147483648 refused, -2147483648 accepted and -2147483649 refused.
TEST(ParseInt32, AcceptsExactlyTheDecimal32BitIntegers) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+17", 17},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"-", {}},
      {"+", {}},
      {"+-1", {}},
      {" 1", {}},
      {"1 ", {}},
      {"1.5", {}},
      {"0x10", {}},
      {"1e3", {}},
      {"ten", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
}

// What one run left behind. exitCode is -1 if the shell did not exit normally, which matches none
// of the codes the tests expect.
struct ToolRun {
  int exitCode;
  std::string out, err;
};

// Gives each test a scratch folder of its own. The process id and the test's name are both in the
// folder's name, so tests running at the same time in separate processes do not see each other's
// files.
class FramesTool : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("frames_tool_" + std::to_string(getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Rights come back first, because entries cannot be deleted from a folder without write and
    // search permission. Only the top folder is treated, so a test that locks a subfolder has to
    // unlock it itself.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  // `setup`: shell commands run first, in the shell that starts the tool.
  ToolRun Invoke(const std::string& args, const std::string& setup = "") {
    // These two names are the ones OnlyStdioFilesIn lets pass. Each call overwrites both files, so
    // they hold the output of the last run only.
    const fs::path out = dir / "stdout", err = dir / "stderr";
    // `setup` is joined directly to the command and has to end with its own separator, such as ";
    // ". `args` is not quoted: the shell splits it at spaces, so the paths put into it must hold
    // no spaces or shell characters.
    const std::string command =
        setup + std::string(PARABOLA_FRAMES_EXE) + " " + args + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    // A missing or empty file gives an empty string: when there is nothing to insert, only the
    // failbit of `s` is set, and str() still works.
    s << in.rdbuf();
    return s.str();
  }
  // Whether the folder holds nothing but the captured output (and folders).
  bool OnlyStdioFilesIn(const fs::path& d) {
    // Looks at one level only. A subfolder is let pass whatever it holds, so a test that cares
    // about its contents checks it separately.
    for (const auto& entry : fs::directory_iterator(d)) {
      const auto name = entry.path().filename();
      if (name != "stdout" && name != "stderr" && !entry.is_directory()) return false;
    }
    return true;
  }

  fs::path dir;
};

TEST_F(FramesTool, ListsEveryWriteInFrameOrder) {
  const ToolRun plain = Invoke("45 -1000000007");
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  std::ostringstream expected;
  // The expected listing comes from MakeFrame called in the test itself, and the whole text is
  // compared, so a missing, extra or reordered write fails. The negative phase also requires that
  // a number beginning with '-' is not taken for an option.
  for (const PixelWrite& w : MakeFrame(45, -1000000007)) {
    expected << w.x << ' ' << w.y << ' ' << w.color << '\n';
  }
  EXPECT_EQ(plain.out, expected.str());
}

// The version is spelled out here rather than taken from the constant the tool prints, so a change
// of version has to be made here as well.
TEST_F(FramesTool, TellsItsVersionAndUsage) {
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"--version", "parabola-frames 1.0.0\n"},
      {"--help", std::string(kUsage) + "\n"},
      {"-h", std::string(kUsage) + "\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Invoke(c.args);
    EXPECT_EQ(run.exitCode, 0) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_EQ(run.err, "") << c.args;
  }
}

TEST_F(FramesTool, RestingFrameStartsAtTheCentre) {
  const ToolRun run = Invoke("0 0");
  ASSERT_EQ(run.exitCode, 0);
  // Pixels written more than once must be listed each time: red (255) and green (32768) alternate
  // at 200,200, and a listing reduced to the final colours would fail.
  EXPECT_TRUE(run.out.starts_with("200 200 255\n200 200 32768\n200 200 255\n200 200 32768\n"));
  // The leading newline makes this match a whole last line; without it a line such as "10 200 255"
  // would pass too.
  EXPECT_TRUE(run.out.ends_with("\n0 200 255\n"));
}

TEST_F(FramesTool, BadArgumentsAreRefusedWithUsage) {
  const struct {
    const char* args;
    const char* complaint;
  } cases[] = {
      {"", "missing"},
      {"5", "missing"},
      {"1 2 3", "too many"},
      {"1 2.5", "BEND_PHASE '2.5'"},
      {"2147483648 0", "ROTATION_ANGLE '2147483648'"},
      {"--png", "--png needs a file name"},
      {"--png out.png 1", "missing"},
      {"--svg x 1 2", "unknown option '--svg'"},
      {"--version 1 2", "unknown option '--version'"},
      {"--help 1 2", "unknown option '--help'"},
      {"--gif", "--gif needs a file name"},
      {"--gif --ticks 3", "--gif needs a file name, not the option '--ticks' (a file of that name is ./--ticks)"},
      {"--png --from 1 2", "--png needs a file name, not the option '--from'"},
      {"--gif x.gif --ticks 0", "--ticks '0' is not a number of ticks (1 or more)"},
      {"--gif x.gif --ticks", "--ticks needs a number"},
      {"--gif x.gif --from -1", "--from '-1' is not a tick count (0 or more)"},
      {"--gif x.gif --from 1.5", "--from '1.5' is not a tick count"},
      {"--gif x.gif --from 2147483648", "--from '2147483648' is too large (2147483647 at most)"},
      {"--gif x.gif --ticks 99999999999", "--ticks '99999999999' is too large (2147483647 at most)"},
      {"--gif x.gif --ticks -99999999999", "--ticks '-99999999999' is not a number of ticks (1 or more)"},
      {"--gif x.gif --from 2 --from 3", "--from is given twice"},
      {"--gif x.gif 10 50", "unknown argument '10' after --gif"},
      {"--gif x.gif --speed 3", "unknown argument '--speed' after --gif"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Invoke(c.args);
    // Code 2 is for wrong usage only; a file that cannot be written gives 1, as the tests further
    // down require.
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    // The complaint is looked for anywhere in the error text, so the table can give just the
    // telling part of a message.
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find("usage: parabola-frames"), std::string::npos) << c.args;
    EXPECT_TRUE(OnlyStdioFilesIn(dir)) << c.args;
  }
}

TEST_F(FramesTool, PngShowsTheClientArea) {
  const fs::path png = dir / "frame.png";
  const ToolRun run = Invoke("--png " + png.string() + " 30 77");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  // libpng's simplified interface wants the structure zeroed and its version set before the first
  // call, or it refuses to read.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.string().c_str())) << image.message;
  constexpr int kWidth = kDesignedClientWidth, kHeight = kDesignedClientHeight;
  // The braces compile without a narrowing error only because kWidth is a constant whose value
  // fits; the comparison is then unsigned on both sides.
  ASSERT_EQ(image.width, unsigned{kWidth});
  ASSERT_EQ(image.height, unsigned{kHeight});
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which works out the buffer from it: three bytes a pixel, in the order red, green, blue.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));

  // The picture to expect is built write by write over the button-face background. Later writes
  // cover earlier ones, so the order of MakeFrame's list matters here.
  Raster expected(kWidth, kHeight, kDefaultButtonFace);
  for (const PixelWrite& w : MakeFrame(30, 77)) expected.WritePixel(w.x, w.y, w.color);
  int mismatches = 0, figurePixels = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Rows follow each other without padding: pixel x = 2, y = 1 starts at byte (kWidth + 2) *
      // 3.
      const png_byte* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      const TColor c = expected.At(x, y);
      // Counts differing pixels instead of checking each with EXPECT, so a wrong picture gives one
      // failure and not thousands.
      mismatches += p[0] != RedOf(c) || p[1] != GreenOf(c) || p[2] != BlueOf(c);
      figurePixels += c != kDefaultButtonFace;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Without this, an empty frame would pass, since the expected picture comes from the same
  // MakeFrame and would be blank as well.
  EXPECT_GT(figurePixels, 700);
  // The shell created the stdout file under the same umask, so it shows whether others may read an
  // ordinary new file. The PNG must agree with it.
  EXPECT_EQ(fs::status(png).permissions() & fs::perms::others_read,
            fs::status(dir / "stdout").permissions() & fs::perms::others_read);
}

// Reads a PNG the tool made into an RGB byte array of the designed size.
std::vector<png_byte> ReadPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Failure gives an empty array, which cannot equal a canvas of the designed size, so the
  // caller's comparison fails instead of passing unnoticed.
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// The GIF read back frame by frame, each drawn over the last as a viewer
// does, equals what --png renders for the same states, and it loops.
TEST_F(FramesTool, GifShowsTheTicksAsThePngsDo) {
  const fs::path gifPath = dir / "turn.gif";
  const ToolRun run = Invoke("--gif " + gifPath.string() + " --from 40 --ticks 6");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");

  int error = 0;
  GifFileType* gif = DGifOpenFileName(gifPath.string().c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  // Reads all images at once into SavedImages; the extension blocks that stand before an image are
  // stored with that image.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  ASSERT_EQ(gif->SWidth, kDesignedClientWidth);
  ASSERT_EQ(gif->SHeight, kDesignedClientHeight);
  ASSERT_EQ(gif->ImageCount, 6);
  // The looping request is an application extension with the 11-byte name NETSCAPE2.0. It is
  // looked for among the blocks ahead of the first image.
  bool loops = false;
  for (int i = 0; i < gif->SavedImages[0].ExtensionBlockCount; ++i) {
    const ExtensionBlock& block = gif->SavedImages[0].ExtensionBlocks[i];
    loops = loops || (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                      std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0);
  }
  EXPECT_TRUE(loops);

  // Lives across all frames and is never cleared, so a pixel a frame leaves out keeps the colour
  // of the frame before.
  std::vector<png_byte> canvas(static_cast<std::size_t>(gif->SWidth) * gif->SHeight * 3, 0);
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& frame = gif->SavedImages[k];
    GraphicsControlBlock control{};
    // This call fails for a frame without a graphics control block, so every frame must carry its
    // own delay.
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, k, &control), GIF_OK);
    // GIF delays are in hundredths of a second, so 10 is 100 ms.
    EXPECT_EQ(control.DelayTime, 10) << "frame " << k;
    // A frame's own colour table, if it has one, takes precedence over the one shared by the whole
    // file.
    const ColorMapObject* palette = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = frame.RasterBits[y * d.Width + x];
        // giflib sets TransparentColor to -1 for a frame without transparency; no index from a
        // byte equals that, so every pixel is then drawn.
        if (index == control.TransparentColor) continue;
        // Moves from the frame's rectangle to the canvas: with Left 10 and Top 20, the frame's
        // pixel x = 1, y = 2 lands in column 11, row 22. RasterBits is indexed by the rectangle's
        // width, the canvas by the screen's.
        png_byte* p = &canvas[(static_cast<std::size_t>(d.Top + y) * gif->SWidth + d.Left + x) * 3];
        p[0] = palette->Colors[index].Red, p[1] = palette->Colors[index].Green, p[2] = palette->Colors[index].Blue;
      }
    }
    // `--from 40` makes the first frame the state after tick 41. A tick adds 1 to the angle and 5
    // to the phase, so k = 0 is compared with "41 205" and k = 5 with "46 230".
    const int tick = 41 + k;
    const fs::path png = dir / "frame.png";
    ASSERT_EQ(Invoke("--png " + png.string() + " " + std::to_string(tick) + " " + std::to_string(5 * tick)).exitCode,
              0);
    EXPECT_TRUE(canvas == ReadPng(png)) << "the GIF's frame after tick " << tick;
    fs::remove(png);
  }
  DGifCloseFile(gif, &error);
}

// A file that cannot be written is no usage error: one line naming the file
// and the reason, exit code 1, and nothing left behind.
TEST_F(FramesTool, UnwritableFileIsAnOutputErrorAndLeavesNoFile) {
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  // Without write permission no entry can be created in the folder, not even a temporary one,
  // though it can still be listed.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    const char* name;
    fs::path target;
    const char* setup;  // for the shell that starts the tool
    const char* reason;
  } cases[] = {
      {"missing directory", dir / "no-such-dir" / "f.png", "", "No such file or directory"},
      {"target is a directory", locked, "", "Is a directory"},
      {"read-only directory", locked / "f.png", "", "Permission denied"},
      // The disk fills up after a few hundred bytes of the file.
      {"no room for the file", locked.parent_path() / "f.png", "trap '' XFSZ; ulimit -f 1; ", "File too large"},
  };
  for (const auto& c : cases) {
    for (const std::string& form : {"--png " + c.target.string() + " 0 0", "--gif " + c.target.string()}) {
      // In the case without room, the ignored XFSZ signal stays ignored in the tool, so passing
      // the size limit makes a write fail with "File too large" instead of killing the process.
      const ToolRun run = Invoke(form, c.setup);
      // root may write into a read-only directory; then the file must be whole.
      if (run.exitCode == 0 && std::string(c.name) == "read-only directory") {
        EXPECT_EQ(geteuid(), 0u) << c.name;
        EXPECT_GT(fs::file_size(c.target), 0u) << c.name;
        // The next form and the check after the loop both expect the folder to be empty.
        fs::remove(c.target);
        continue;
      }
      EXPECT_EQ(run.exitCode, 1) << form;
      // Compares the whole text, so usage help or a second line would fail.
      EXPECT_EQ(run.err, "parabola-frames: cannot write '" + c.target.string() + "': " + c.reason + "\n") << form;
      EXPECT_TRUE(fs::is_empty(locked) || c.target == locked) << form;
      EXPECT_TRUE(OnlyStdioFilesIn(dir)) << form;
    }
  }
  // TearDown restores rights on the top folder only; anything inside a folder still locked could
  // not be deleted.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(locked));
  // The tool must not create missing parent folders.
  EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
}

// What a path may be when the tool is asked to write it: only a regular file
// (or nothing) is replaced, through any symbolic links; anything else is
// refused, untouched, with the reason.
TEST_F(FramesTool, OnlyRegularFilesAreReplacedAndLinksAreWrittenThrough) {
  const bool root = geteuid() == 0;
  // `make` is a std::function because one case captures `this`, which a plain function pointer
  // cannot hold. The two flags pick the cases by user: root passes permission checks, so the
  // unwritable file is tried only without root.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;  // makes the path to write
    const char* refusal;                        // empty: written
    bool asRoot, asUser;                        // where the case can be made
  } cases[] = {
      {"nothing yet", [](const fs::path&) {}, "", true, true},
      {"a regular file", [](const fs::path& p) { std::ofstream(p) << "old"; }, "", true, true},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }, "not a regular file but a FIFO",
       true, true},
      // A copy of /dev/full, which only root can make.
      {"a device", [](const fs::path& p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); },
       "not a regular file but a character device", true, false},
      {"a socket",
       [](const fs::path& p) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path has to fit into sun_path, which is short (about 100 bytes); snprintf ends it
         // with a zero byte even if it has to cut it.
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         // Closing the descriptor does not remove the socket's entry, so the path is still a
         // socket when the tool runs.
         close(fd);
       },
       "not a regular file but a socket", true, true},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory", true, true},
      {"a file one may not write",
       [](const fs::path& p) {
         // The unnamed stream is closed at the end of this statement, so the text is in the file
         // before its permissions change.
         std::ofstream(p) << "old";
         fs::permissions(p, fs::perms::owner_read);
       },
       "Permission denied", false, true},
      {"a link to a device",
       [this](const fs::path& p) {
         // The link leads to a FIFO, which can be made without root. The refusal expected names
         // the kind of the target, not the link.
         ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
         fs::create_symlink(dir / "fifo", p);
       },
       "not a regular file but a FIFO", true, true},
  };
  for (const auto& c : cases) {
    if (!(root ? c.asRoot : c.asUser)) continue;
    for (const std::string option : {"--png", "--gif"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      const fs::path target = dir / "out";
      c.make(target);
      struct stat before {};
      // lstat looks at a link itself, not at its target. If there is nothing at the path it fails
      // and `before` stays zero, which does no harm: the values are read only for refused paths.
      lstat(target.c_str(), &before);
      const ToolRun run = Invoke(option + " " + target.string() + (option == "--png" ? " 0 0" : " --ticks 2"));
      if (std::string(c.refusal).empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        // The size tells a real picture from the three bytes of "old".
        EXPECT_GT(fs::file_size(target), 100u);
      } else {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "parabola-frames: cannot write '" + target.string() + "': " + c.refusal + "\n");
        struct stat after {};
        lstat(target.c_str(), &after);
        // The mode holds the file type and the permissions; the inode shows whether another file
        // was put in its place.
        EXPECT_EQ(after.st_mode, before.st_mode) << "the path is not what it was";
        EXPECT_EQ(after.st_ino, before.st_ino) << "the path is not what it was";
      }
      fs::remove_all(target);
      // Removing a link leaves its target, so the FIFO goes separately; otherwise mkfifo would
      // fail on the second option. remove_all accepts a path that does not exist.
      fs::remove_all(dir / "fifo");
      EXPECT_TRUE(OnlyStdioFilesIn(dir));
    }
  }
}

TEST_F(FramesTool, ALinkIsWrittenThroughAndAReplacedFileKeepsItsPermissions) {
  const fs::path real = dir / "real.png", link = dir / "link.png", dangling = dir / "dangling.png";
  std::ofstream(real) << "old";
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so there a match
  // means the permissions were carried over.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A relative target counts from the link's folder, not from the working directory of the tool.
  fs::create_symlink("real.png", link);  // relative, as links often are
  fs::create_symlink(dir / "new.png", dangling);
  for (const fs::path& path : {link, dangling}) {
    const ToolRun run = Invoke("--png " + path.string() + " 0 0");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Renaming a finished file over the path itself would have replaced the link with a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(path)) << path << " is no link any more";
  }
  EXPECT_GT(fs::file_size(real), 100u);
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_GT(fs::file_size(dir / "new.png"), 100u);
}

// Interrupted while it writes a long animation, the tool leaves nothing.
TEST_F(FramesTool, AnInterruptedAnimationLeavesNoFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string gif = (dir / "long.gif").string();
    const char* argv[] = {PARABOLA_FRAMES_EXE, "--gif", gif.c_str(), "--ticks", "100000000", nullptr};
    pid_t pid = 0;
    // Started without a shell in between, so `pid` is the tool itself and the signal reaches it
    // directly.
    ASSERT_EQ(posix_spawn(&pid, PARABOLA_FRAMES_EXE, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Until the temporary file is there and growing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        writing = writing || (entry.path().filename().string().starts_with("long.gif.") && entry.file_size() > 10000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Not an ASSERT: leaving the test here would leave the child running, neither stopped nor
    // waited for.
    EXPECT_TRUE(writing);
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The tool must end by the signal itself. Cleaning up and then exiting with a code would fail,
    // since the caller could not see that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(OnlyStdioFilesIn(dir));
  }
}

// A signal the caller ignores (nohup, a shell's `&` job, `trap ''`) does not
// interrupt the tool: it writes on, and another signal still interrupts it.
TEST_F(FramesTool, ASignalTheCallerIgnoresDoesNotInterrupt) {
  const std::string gif = (dir / "long.gif").string();
  // The temporary file's size, once it is there (0 before).
  auto written = [&] {
    std::uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with("long.gif.")) size = entry.file_size();
    return size;
  };
  auto waitUntil = [](const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more after the loop, so a condition that came true during the last sleep still
    // counts.
    return condition();
  };
  // Each signal takes one turn as the ignored one, paired with a different one that must still
  // work.
  for (const auto& [ignored, other] : {std::pair{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}}) {
    SCOPED_TRACE(ignored);
    // Ignored here, so ignored in the child from its start.
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(ignored, &ignore, &saved);
    const char* argv[] = {PARABOLA_FRAMES_EXE, "--gif", gif.c_str(), "--ticks", "100000000", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PARABOLA_FRAMES_EXE, nullptr, nullptr, const_cast<char**>(argv), environ);
    // Restored before the ASSERT, so that a failed start does not leave the test process itself
    // ignoring the signal.
    sigaction(ignored, &saved, nullptr);
    ASSERT_EQ(spawned, 0);
    EXPECT_TRUE(waitUntil([&] { return written() > 10000; }));
    kill(pid, ignored);
    // Read after the signal is sent, so what was written earlier does not count as writing on.
    const std::uintmax_t atSignal = written();
    EXPECT_TRUE(waitUntil([&] { return written() > atSignal + 100000; })) << "the tool stopped writing";
    int status = 0;
    // With WNOHANG, 0 means the child is still running; the process id would mean it has ended.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the tool ended, status " << status;
    kill(pid, other);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == other) << "status " << status;
    EXPECT_TRUE(OnlyStdioFilesIn(dir));
  }
}

// What escapes the writer (out of memory, say) goes on to the caller, and
// the temporary file goes; a file it was to replace is left as it was.
TEST_F(FramesTool, AnExceptionWhileWritingLeavesTheOldFileAndNoTemporary) {
  const fs::path file = dir / "kept.png";
  std::ofstream(file) << "old";
  EXPECT_THROW(WriteFileAtomically(file.string(),
                                   [](int fd) -> std::optional<std::string> {
                                     // Something is written before the throw, so the temporary
                                     // file is not empty when it has to be removed. The callback
                                     // closes the descriptor itself.
                                     [[maybe_unused]] const ssize_t n = ::write(fd, "new", 3);
                                     close(fd);
                                     throw std::bad_alloc();
                                   }),
               std::bad_alloc);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  // The dot at the end of the prefix leaves out kept.png itself and matches only names that go on
  // after it.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with("kept.png.")) << entry.path();
}

// Short of memory (a virtual memory limit from 6 MB up in quarter-megabyte
// steps, until the animation fits), the tool ends with the output's exit
// code and a message, and leaves no file; limits too small to load it at
// all are passed over.
TEST_F(FramesTool, OutOfMemoryIsAnOutputErrorAndLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#else
  const fs::path gif = dir / "a.gif";
  int outOfMemory = 0;
  bool fitted = false;
  // The limits are in kilobytes. The loop stops at the first one under which the animation is
  // written.
  for (int limit = 6000; limit <= 64000 && !fitted; limit += 250) {
    SCOPED_TRACE(limit);
    // `exec` puts the tool in the shell's place, so the status is the tool's own and a death by
    // signal shows as one, not as a shell's exit code.
    const std::string command = "ulimit -v " + std::to_string(limit) + "; exec '" PARABOLA_FRAMES_EXE "' --gif '" +
                                gif.string() + "' --ticks 2 2>'" + (dir / "stderr.txt").string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "stderr.txt");
    const std::string message(std::istreambuf_iterator<char>(in), {});
    // Removed before the folder is checked, since stderr.txt is not one of the names
    // OnlyStdioFilesIn lets pass.
    fs::remove(dir / "stderr.txt");
    // Just above what the loader needs, the C++ runtime may have found no
    // memory for its emergency pool as it started: then no exception can be
    // thrown at all, and it ends the process (SIGABRT) before any program
    // could say anything. (Debian's build flags put 6000 KB there.)
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT &&
        message.find("terminate called without an active exception") != std::string::npos)
      continue;
    // Any other death by a signal, such as a crash on a failed allocation, fails here.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << message;
    const int code = WEXITSTATUS(status);
    if (code == 127) continue;  // the loader could not map the libraries
    if (code == 0) {
      fitted = fs::exists(gif);
      EXPECT_TRUE(fitted);
      continue;
    }
    EXPECT_EQ(code, 1) << message;
    EXPECT_EQ(message, "parabola-frames: out of memory\n");
    EXPECT_TRUE(OnlyStdioFilesIn(dir));
    ++outOfMemory;
  }
  EXPECT_TRUE(fitted);
  EXPECT_GT(outOfMemory, 0) << "no limit between loading and fitting: the test showed nothing";
#endif
}

}  // namespace
