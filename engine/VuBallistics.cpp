#include "VuBallistics.h"

#include <cmath>

namespace
{
struct Needle
{
    float position, velocity, timeStep;

    // Semi-implicit Euler: velocity first, then position from the new velocity.
    inline void step (float x) noexcept
    {
        float a = std::abs (x) * vuDriveGain;
        a = (a - position) * vuStiffness;
        a = a - velocity * vuDamping;
        velocity = velocity + a * timeStep;
        position = position + velocity * timeStep;
    }

    // A state that is no longer finite restarts the needle from rest.
    void storeTo (float& positionOut, float& velocityOut) const noexcept
    {
        const bool finite = std::isfinite (position) && std::isfinite (velocity);
        positionOut = finite ? position : 0.0f;
        velocityOut = finite ? velocity : 0.0f;
    }
};
} // namespace

void runVuBallistics (const float* samples, int numSamples, float timeStep, float& position, float& velocity) noexcept
{
    if (numSamples <= 0)
        return;

    Needle needle { position, velocity, timeStep };

    for (int i = 0; i < numSamples; ++i)
        needle.step (samples[i]);

    needle.storeTo (position, velocity);
}

void runVuBallisticsStereo (const float* left, const float* right, int numSamples, float timeStep,
                            float& positionL, float& velocityL, float& positionR, float& velocityR) noexcept
{
    if (numSamples <= 0)
        return;

    Needle l { positionL, velocityL, timeStep };
    Needle r { positionR, velocityR, timeStep };

    // The two needles are independent chains; stepping them together lets them overlap.
    for (int i = 0; i < numSamples; ++i)
    {
        l.step (left[i]);
        r.step (right[i]);
    }

    l.storeTo (positionL, velocityL);
    r.storeTo (positionR, velocityR);
}
