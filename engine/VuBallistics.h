#pragma once

// Second-order moving-coil model: position'' = 196 (1.1107 |x| - position) - 22.96 position'.
constexpr float vuDriveGain = 1.1107f;
constexpr float vuStiffness = 196.0f;
constexpr float vuDamping = 22.96f;

// Moves one needle through a block; position and velocity are read and written back.
void runVuBallistics (const float* samples, int numSamples, float timeStep,
                      float& position, float& velocity) noexcept;

// Both needles of a stereo block in one pass; each gives exactly what runVuBallistics gives.
void runVuBallisticsStereo (const float* left, const float* right, int numSamples, float timeStep,
                            float& positionL, float& velocityL, float& positionR, float& velocityR) noexcept;
