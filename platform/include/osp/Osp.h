// SPDX-License-Identifier: MIT
// Everything an application sees of the platform.
#pragma once

#include <osp/App.h>
#include <osp/Base.h>
#include <osp/Collection.h>
#include <osp/Controls.h>
#include <osp/Graphics.h>
#include <osp/Media.h>
#include <osp/Runtime.h>
#include <osp/System.h>
#include <osp/Ui.h>
