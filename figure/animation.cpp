/*
 * Computes a whole frame on the stack, then writes it in array order.
 */
#include "figure/animation.h"

void Draw(const AnimationState& state, FigureWindow& window) {
  Frame frame;
  ComputeFrame(state.RotationAngle, state.BendPhase, frame);
  for (const PixelWrite& write : frame) window.WritePixel(write.x, write.y, write.color);
}
