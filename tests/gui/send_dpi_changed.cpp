// send-dpi-changed: tells a window that the screen under it now has DPI
// pixels per inch, as Windows does when the window is dragged to a screen of
// another density: WM_DPICHANGED with the new density and a suggested
// window rectangle whose client area is the old one scaled by new/old,
// at the same top-left corner.
//
//   send-dpi-changed TITLE FROM TO     (FROM: the density the window has now)
//
// The message carries a pointer to the rectangle. Sent from another process,
// the rectangle lies at one address in both: this process's and the
// window's, so the window reads it whether or not the system copies it over.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "send-dpi-changed: %s (error %lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: send-dpi-changed TITLE FROM TO\n");
    return 2;
  }
  // Aware of the density itself, this process sees the window's rectangles
  // in device pixels, as the window does (else a system may scale them to 96
  // pixels per inch for it, as Wine 10 does).
  SetProcessDPIAware();
  const int from = std::atoi(argv[2]), to = std::atoi(argv[3]);
  if (from <= 0 || to <= 0) return Fail("FROM and TO are pixels per inch");
  HWND window = FindWindowA(nullptr, argv[1]);
  if (window == nullptr) return Fail("no such window");

  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  const int width = MulDiv(client.right, to, from), height = MulDiv(client.bottom, to, from);
  const int frameWidth = (frame.right - frame.left) - client.right;
  const int frameHeight = (frame.bottom - frame.top) - client.bottom;
  const RECT suggested{frame.left, frame.top, frame.left + width + frameWidth, frame.top + height + frameHeight};

  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) return Fail("cannot open the window's process");
  void* there = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (there == nullptr) return Fail("cannot allocate in the window's process");
  if (!WriteProcessMemory(process, there, &suggested, sizeof suggested, nullptr)) return Fail("cannot write there");
  void* here = VirtualAlloc(there, sizeof suggested, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (here != there) return Fail("the address is taken in this process");
  *static_cast<RECT*>(here) = suggested;

  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(here));
  VirtualFreeEx(process, there, 0, MEM_RELEASE);
  CloseHandle(process);
  std::printf("%d x %d\n", width, height);
  return 0;
}
