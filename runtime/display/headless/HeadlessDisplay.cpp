// SPDX-License-Identifier: MIT
#include "display/headless/HeadlessDisplay.h"
