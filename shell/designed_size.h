// The main form's client area as designed (its layout says the same): where
// the figure is seen at the designed scale. Tools that render frames as the
// window shows them use it too.
#pragma once

inline constexpr int kDesignedClientWidth = 442;
inline constexpr int kDesignedClientHeight = 384;
