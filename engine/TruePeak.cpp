#include "TruePeak.h"
