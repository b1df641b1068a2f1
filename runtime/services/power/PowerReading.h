// SPDX-License-Identifier: MIT
// The reading the time-left estimate is computed from is the battery
// source's own (one reading per wake for everything); kept apart from the
// reading itself so that the estimate is pure logic, fed readings and times
// by its tests.
#pragma once

#include "battery/PowerReading.h"
