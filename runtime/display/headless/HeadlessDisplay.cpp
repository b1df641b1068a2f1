#include "display/headless/HeadlessDisplay.h"
