#include "TestUtilities.h"
