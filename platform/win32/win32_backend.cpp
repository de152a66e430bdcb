// The component layer's backend for Windows, on USER and GDI.
//
// How it meets the seam (see platform/backend.h), as on the system the
// program was designed for:
// - pixels under controls: the form has WS_CLIPCHILDREN, so SetPixel
//   through a device context kept for the window's life (CS_OWNDC) never
//   touches the button's window (the core's canvas leaves it alone too).
// - synchronous repaint: InvalidateRect with erase and UpdateWindow; the
//   erase fills the client area with the form's brush, and the form paints
//   nothing else.
// - exposed areas: whatever Windows has the form repaint shows the form
//   colour; no CS_HREDRAW or CS_VREDRAW, so growing erases only new strips.
//   (Wine keeps window contents and puts the figure back instead.)
// - resizing: WS_OVERLAPPEDWINDOW, no size limits.
// - merged ticks: SetTimer on a hidden window per timer; WM_TIMER is made
//   only when no other message waits, so late ticks merge.
// - keys: the standard BUTTON (primary mouse button, Space without Alt,
//   which opens the system menu); Enter added here as ButtonClicksWith
//   says (Alt+Enter comes as a system key and never reaches it).
// - show commands: GetStartupInfoA: 3 maximises the form, 7 minimises the
//   application (which hides the form), anything else shows it normally.
// - minimising: the form minimises the application, which hides the form
//   until it is restored. Under Wine the form is minimised instead of
//   hidden, so that a window manager that brings the form's own X window
//   back (activated, mapped) brings it back whole.
// - the event loop: its own (GetMessage).
// - session end: WM_ENDSESSION on the application window shuts the program
//   down there and exits, as Windows may end the process once it returns.
// - DPI: the screen's LOGPIXELSY when the layout loads; the manifest
//   declares the program aware per monitor (PerMonitorV2), so no screen
//   stretches its pixels. On a screen of another density (WM_DPICHANGED)
//   the window takes the rectangle Windows suggests, its client area gains
//   or loses device pixels as in a resize, the button keeps its rectangle
//   and font (the layout was made once, at load), and the core hears the
//   new density. Message boxes follow the same awareness.
// - the icon: the resource the core names, loaded by the system; the form
//   colour: the desktop's COLOR_BTNFACE.
// - command line: none (a GUI program has no standard output for --help).
// - error boxes: MessageBox, owned by the active window; they nest.
// - failures: class registration, the application window, every form,
//   button and timer window is checked; Open reports the first two, and the
//   others come back as empty peers for the core to raise.
// - the application: a window of no size that carries the title and the
//   taskbar button, owns the main form and hears the session end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/shared/button_keys.h"

namespace backend {
namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";
constexpr wchar_t kFormClass[] = L"TForm";
constexpr wchar_t kTimerClass[] = L"TTimerWindow";
constexpr UINT_PTR kTimerId = 1;

HINSTANCE gInstance = nullptr;
HWND gApplicationWindow = nullptr;
HWND gMainFormWindow = nullptr;  // the form shown first
HICON gIcon = nullptr;
ShowCommand gShow = ShowCommand::Normal;
EventLoop* gSessionLoop = nullptr;  // see SetSessionEndHandler
bool gUnderWine = false;            // Wine on X11: see FormWindow's WM_SYSCOMMAND

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The object behind a window, kept in its user data.
template <class T>
T* Owner(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Attach(HWND window, LPARAM createParams) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createParams);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

HFONT CreateFormFont(const FontSpec& font) {
  return CreateFontW(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(font.name).c_str());
}

// The application window: the taskbar button, the owner of the main form,
// and the one that hears the session end.
LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // the program always agrees to end with the session
    case WM_ENDSESSION:
      // Windows may end the process as soon as this returns: shut down here.
      if (wParam) ExitProcess(static_cast<UINT>(gSessionLoop != nullptr ? gSessionLoop->Shutdown() : 0));
      return 0;
    case WM_SYSCOMMAND:
      // Close on the taskbar button closes the main form.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (gMainFormWindow != nullptr) PostMessageW(gMainFormWindow, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        if (gMainFormWindow != nullptr && IsWindowVisible(gMainFormWindow)) SetFocus(gMainFormWindow);
      }
      return 0;
    case WM_SIZE:
      // The main form goes and comes back with the minimised application;
      // one that was minimised itself (see FormWindow) comes back restored.
      if (gMainFormWindow == nullptr) return 0;
      if (wParam == SIZE_MINIMIZED && IsWindowVisible(gMainFormWindow) && !IsIconic(gMainFormWindow)) {
        ShowWindow(gMainFormWindow, gUnderWine ? SW_SHOWMINNOACTIVE : SW_HIDE);
      }
      if (wParam == SIZE_RESTORED) {
        if (IsIconic(gMainFormWindow)) {
          ShowWindow(gMainFormWindow, SW_RESTORE);
        } else if (!IsWindowVisible(gMainFormWindow)) {
          ShowWindow(gMainFormWindow, SW_SHOW);
        }
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A standard push button. Space clicks it by itself; Enter is added here, as
// the form's buttons take it.
class PushButton final : public ButtonPeer {
 public:
  PushButton(HWND parent, std::function<void()> onClick) : onClick_(std::move(onClick)) {
    handle_ = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, parent,
                              nullptr, gInstance, nullptr);
    if (handle_ == nullptr) return;
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    buttonProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PushButton::Proc)));
  }
  ~PushButton() override {
    if (handle_ != nullptr) DestroyWindow(handle_);
    if (font_ != nullptr) DeleteObject(font_);
  }

  void SetBounds(int left, int top, int width, int height) override {
    MoveWindow(handle_, left, top, width, height, TRUE);
  }
  void SetCaption(const std::string& utf8) override { SetWindowTextW(handle_, Wide(utf8).c_str()); }
  void SetFont(const FontSpec& font) override {
    HFONT old = font_;
    font_ = CreateFormFont(font);
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    if (old != nullptr) DeleteObject(old);
  }

  HWND handle() const { return handle_; }
  void Clicked() { onClick_(); }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = Owner<PushButton>(window);
    if (message == WM_KEYDOWN && wParam == VK_RETURN &&
        ButtonClicksWith(ButtonKey::Enter, {.shift = GetKeyState(VK_SHIFT) < 0,
                                            .control = GetKeyState(VK_CONTROL) < 0,
                                            .alt = GetKeyState(VK_MENU) < 0})) {
      self->Clicked();
      return 0;
    }
    if (message == WM_CHAR && wParam == L'\r') return 0;  // no beep for the Enter just handled
    return CallWindowProcW(self->buttonProc_, window, message, wParam, lParam);
  }

  HWND handle_ = nullptr;
  WNDPROC buttonProc_ = nullptr;
  HFONT font_ = nullptr;
  std::function<void()> onClick_;
};

class FormWindow final : public FormPeer {
 public:
  explicit FormWindow(FormEvents events)
      : onClose_(std::move(events.close)), onPixelsPerInchChanged_(std::move(events.pixelsPerInchChanged)) {
    // Where a new window goes is the system's choice; the size follows the
    // client size once the layout gives it.
    handle_ = CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, gApplicationWindow, nullptr, gInstance, this);
    if (handle_ == nullptr) return;
    dc_ = GetDC(handle_);  // the class has its own DC: it may be kept
    if (gIcon != nullptr) SendMessageW(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gIcon));
  }
  ~FormWindow() override {
    if (handle_ != nullptr) DestroyWindow(handle_);
    if (brush_ != nullptr) DeleteObject(brush_);
  }

  void SetCaption(const std::string& utf8) override { SetWindowTextW(handle_, Wide(utf8).c_str()); }
  void SetClientSize(int width, int height) override {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(handle_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(handle_, GWL_EXSTYLE)));
    SetWindowPos(handle_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void SetColor(TColor rgb) override {
    if (brush_ != nullptr) DeleteObject(brush_);
    brush_ = CreateSolidBrush(rgb);
    InvalidateRect(handle_, nullptr, TRUE);
  }

  void Show(ShowCommand command) override {
    // The application window is the taskbar button: shown, but of no size.
    if (command != ShowCommand::Minimized) ShowWindow(gApplicationWindow, SW_SHOWNOACTIVATE);
    if (gMainFormWindow == nullptr) gMainFormWindow = handle_;
    switch (command) {
      case ShowCommand::Maximized:
        ShowWindow(handle_, SW_SHOWMAXIMIZED);
        break;
      case ShowCommand::Minimized:
        // The application minimises itself, which hides the form until the
        // application is restored.
        ShowWindow(gApplicationWindow, SW_SHOWMINNOACTIVE);
        break;
      case ShowCommand::Normal:
        ShowWindow(handle_, SW_SHOWNORMAL);
        break;
    }
    UpdateWindow(handle_);
  }

  void Repaint() override {
    InvalidateRect(handle_, nullptr, TRUE);
    UpdateWindow(handle_);
  }

  void WritePixel(int x, int y, TColor rgb) override { SetPixel(dc_, x, y, rgb); }

  HWND handle() const { return handle_; }

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) Attach(window, lParam);
    auto* self = Owner<FormWindow>(window);
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, self->brush_);
        return 1;
      }
      case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);  // the form draws nothing of its own
        EndPaint(window, &paint);
        return 0;
      }
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
          if (auto* button = Owner<PushButton>(reinterpret_cast<HWND>(lParam))) button->Clicked();
        }
        return 0;
      case WM_ACTIVATE:
      case WM_SETFOCUS:
        // The button is the form's only control that takes the focus.
        if (message == WM_SETFOCUS || LOWORD(wParam) != WA_INACTIVE) {
          if (HWND button = GetWindow(window, GW_CHILD); button != nullptr) SetFocus(button);
        }
        return 0;
      case WM_SYSCOMMAND:
        // Minimising the main form minimises the application, which hides it.
        // Under Wine, a window manager may bring back the form's own X window
        // behind the system's back (activated, mapped), where a hidden form
        // would show nothing: there the form is minimised itself and stays
        // so while the application is, and the system restores it whole
        // whichever way it comes back.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
          ShowWindow(gApplicationWindow, SW_MINIMIZE);
          return 0;
        }
        // The form restored by itself brings the application back too.
        if ((wParam & 0xFFF0) == SC_RESTORE && IsIconic(window)) {
          DefWindowProcW(window, message, wParam, lParam);
          if (IsIconic(gApplicationWindow)) ShowWindow(gApplicationWindow, SW_SHOWNOACTIVATE);
          return 0;
        }
        break;
      case WM_SHOWWINDOW:
        if (gUnderWine && wParam == FALSE && lParam == SW_PARENTCLOSING) return 0;
        break;
      case WM_DPICHANGED: {
        // Moved to a screen of another density, or its scale changed: the
        // suggested rectangle keeps the window where the user put it.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (self->onPixelsPerInchChanged_) self->onPixelsPerInchChanged_(HIWORD(wParam));
        return 0;
      }
      case WM_CLOSE:
        self->onClose_();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  HWND handle_ = nullptr;
  HDC dc_ = nullptr;
  HBRUSH brush_ = nullptr;
  std::function<void()> onClose_;
  std::function<void(int)> onPixelsPerInchChanged_;
};

// A system timer on a hidden window of its own; WM_TIMER is made only when
// no other message waits, so late ticks merge instead of queueing.
class SystemTimer final : public TimerPeer {
 public:
  explicit SystemTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {
    handle_ = CreateWindowExW(0, kTimerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, gInstance, this);
  }
  ~SystemTimer() override {
    if (handle_ != nullptr) DestroyWindow(handle_);  // ends the system timer with it
  }

  HWND handle() const { return handle_; }
  bool Start(unsigned milliseconds) override { return SetTimer(handle_, kTimerId, milliseconds, nullptr) != 0; }
  void Stop() override { KillTimer(handle_, kTimerId); }

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) Attach(window, lParam);
    if (message == WM_TIMER && wParam == kTimerId) {
      if (auto* self = Owner<SystemTimer>(window)) self->onTick_();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

 private:
  HWND handle_ = nullptr;
  std::function<void()> onTick_;
};

bool RegisterClasses() {
  WNDCLASSW application{};
  application.lpfnWndProc = ApplicationProc;
  application.hInstance = gInstance;
  application.hIcon = gIcon;
  application.lpszClassName = kApplicationClass;
  if (RegisterClassW(&application) == 0) return false;

  // CS_OWNDC: the canvas keeps its device context. No CS_HREDRAW or
  // CS_VREDRAW: growing the window erases only the new strips.
  WNDCLASSW form{};
  form.style = CS_OWNDC | CS_DBLCLKS;
  form.lpfnWndProc = FormWindow::Proc;
  form.hInstance = gInstance;
  form.hIcon = gIcon;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.lpszClassName = kFormClass;
  if (RegisterClassW(&form) == 0) return false;

  WNDCLASSW timer{};
  timer.lpfnWndProc = SystemTimer::Proc;
  timer.hInstance = gInstance;
  timer.lpszClassName = kTimerClass;
  return RegisterClassW(&timer) != 0;
}

// The system's reason for the last failure, in one line.
std::string LastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return Utf8(message);
}

// Each peer is handed out only once the system has made its window.
template <class Peer>
std::unique_ptr<Peer> Made(std::unique_ptr<Peer> peer) {
  return peer->handle() != nullptr ? std::move(peer) : nullptr;
}

class Win32Backend final : public Backend {
 public:
  std::optional<std::string> ExecutablePath(const char* argv0) override {
    // argv[0] comes in the ANSI code page; the system's own name for the
    // file keeps every character.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return argv0;
      if (length < path.size()) {
        path.resize(length);
        return Utf8(path);
      }
      path.resize(path.size() * 2);
    }
  }

  std::optional<std::string> Open(int, char**, const std::string&) override {
    gInstance = GetModuleHandleW(nullptr);
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      gUnderWine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }
    // The show command the process was started with.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    gShow = show == SW_SHOWMAXIMIZED     ? ShowCommand::Maximized
            : show == SW_SHOWMINNOACTIVE ? ShowCommand::Minimized
                                         : ShowCommand::Normal;
    if (!RegisterClasses()) return "cannot register the window classes: " + LastErrorText();
    // The application window owns every form and is the taskbar button:
    // shown later at no size, a button without a window to see.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
    gApplicationWindow = CreateWindowExW(0, kApplicationClass, L"",
                                         WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0,
                                         0, nullptr, nullptr, gInstance, nullptr);
    if (gApplicationWindow == nullptr) return "cannot create the application window: " + LastErrorText();
    return std::nullopt;
  }

  void SetApplicationTitle(const std::string& title) override {
    SetWindowTextW(gApplicationWindow, Wide(title).c_str());
  }

  // The system loads the icon resource itself, in the sizes it needs.
  void SetApplicationIcon(std::string_view name, const std::vector<PixelImage>&) override {
    gIcon = LoadIconW(gInstance, Wide(std::string(name)).c_str());
    if (gIcon == nullptr) return;
    SetClassLongPtrW(gApplicationWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(gIcon));
  }

  ShowCommand StartupShowCommand() override { return gShow; }

  int ScreenPixelsPerInch() override {
    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsPerInch;
  }

  int TextHeight(const FontSpec& font) override {
    HDC screen = GetDC(nullptr);
    HFONT handle = CreateFormFont(font);
    HGDIOBJ old = SelectObject(screen, handle);
    SIZE size{};
    GetTextExtentPoint32W(screen, L"0", 1, &size);
    SelectObject(screen, old);
    DeleteObject(handle);
    ReleaseDC(nullptr, screen);
    return size.cy;
  }

  TColor ButtonFace() override { return GetSysColor(COLOR_BTNFACE); }

  std::optional<std::string_view> ResourceData(std::string_view name) override {
    const std::string key(name);
    HRSRC resource = FindResourceA(nullptr, key.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (resource == nullptr) return std::nullopt;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr) return std::nullopt;
    return std::string_view(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource));
  }

  std::unique_ptr<FormPeer> CreateFormPeer(FormEvents events) override {
    return Made(std::make_unique<FormWindow>(std::move(events)));
  }
  std::unique_ptr<ButtonPeer> CreateButtonPeer(FormPeer& parent, std::function<void()> onClick) override {
    return Made(std::make_unique<PushButton>(static_cast<FormWindow&>(parent).handle(), std::move(onClick)));
  }
  std::unique_ptr<TimerPeer> CreateTimerPeer(std::function<void()> onTick) override {
    return Made(std::make_unique<SystemTimer>(std::move(onTick)));
  }

  void SetSessionEndHandler(EventLoop* loop) override { gSessionLoop = loop; }

  bool RunMessageLoop(EventLoop& loop) override {
    MSG message;
    while (!loop.Terminated() && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return true;
  }

  void ShowErrorBox(const std::string& caption, const std::string& text) override {
    HWND owner = GetActiveWindow();
    MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONERROR);
  }
};

}  // namespace

Backend& System() {
  static Win32Backend backend;
  return backend;
}

}  // namespace backend
