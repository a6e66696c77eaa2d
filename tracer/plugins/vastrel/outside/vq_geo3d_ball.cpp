#include "vq_geo3d_ball.h"

#include <cstdlib>

#include "vq_guarded.h"

// Callers fill the ball themselves; it starts defined all the same, so a forgotten field is 0.
extern "C" Geo3d_Ball *New_Geo3d_Ball(void) noexcept
{
  auto *ball = static_cast<Geo3d_Ball *>(Guarded_Malloc(sizeof(Geo3d_Ball), "New_Geo3d_Ball"));
  Default_Geo3d_Ball(ball);
  return ball;
}

extern "C" void Default_Geo3d_Ball(Geo3d_Ball *ball) noexcept
{
  ball->r = 0.0;
  ball->center[0] = 0.0;
  ball->center[1] = 0.0;
  ball->center[2] = 0.0;
}

extern "C" void Delete_Geo3d_Ball(Geo3d_Ball *ball) noexcept { free(ball); }

extern "C" void Kill_Geo3d_Ball(Geo3d_Ball *ball) noexcept { free(ball); }
