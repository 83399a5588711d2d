#include "LoudnessMeter.h"
