// font-cell: prints the height of "0" in a font of a given height, as a
// device context like the screen's measures it: the cell a form's layout is
// scaled by. The font is made as the Windows window makes the form's (the
// default character set, quality and pitch), so that the font mapper picks
// the same face, a bitmap one where it would.
//
//   font-cell NAME HEIGHT     (HEIGHT as CreateFont takes it: negative, the em)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: font-cell NAME HEIGHT\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::wstring wide(name.begin(), name.end());  // the names asked for are ASCII
  HDC screen = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(std::atoi(argv[2]), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           wide.c_str());
  if (screen == nullptr || font == nullptr) {
    std::fprintf(stderr, "font-cell: no device context or font (error %lu)\n", GetLastError());
    return 1;
  }
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{};
  GetTextExtentPoint32W(screen, L"0", 1, &size);
  SelectObject(screen, old);
  DeleteObject(font);
  DeleteDC(screen);
  std::printf("%ld\n", size.cy);
  return 0;
}
