#include "VuBallistics.h"
