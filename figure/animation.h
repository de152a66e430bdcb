// The animation state and its two operations, draw and tick, over any window
// that can write a pixel and repaint itself.
#pragma once

#include <concepts>
#include <cstdint>

#include "figure/frame.h"

// What the figure needs of a window.
class FigureWindow {
 public:
  // Sets one pixel of the client area; points outside it change nothing.
  virtual void WritePixel(std::int32_t x, std::int32_t y, TColor color) = 0;
  // Erases the whole client area to the background before returning.
  virtual void Repaint() = 0;

 protected:
  ~FigureWindow() = default;
};

// Zero when the program starts; only a tick changes it, and it is never
// reduced: the trigonometry alone makes the figure periodic.
struct AnimationState {
  std::int32_t RotationAngle = 0;  // direction of the main diameter, degrees
  std::int32_t BendPhase = 0;      // phase of the parabola's bend, degrees
};

inline constexpr std::int32_t kRotationStep = 1;
inline constexpr std::int32_t kBendStep = 5;

// Writes the frame of the current state over whatever the window shows,
// without clearing first and without changing the state.
void Draw(const AnimationState& state, FigureWindow& window);

// One animation step: the bend moves five degrees of phase on and the figure
// one degree further (both wrapping), the window is repainted, and `draw` is
// called to write the new frame. The form passes its click handler as `draw`.
template <std::invocable DrawStep>
void Tick(AnimationState& state, FigureWindow& window, DrawStep&& draw) {
  state.BendPhase = WrappingAdd(state.BendPhase, kBendStep);
  state.RotationAngle = WrappingAdd(state.RotationAngle, kRotationStep);
  window.Repaint();
  draw();
}

inline void Tick(AnimationState& state, FigureWindow& window) {
  Tick(state, window, [&] { Draw(state, window); });
}
