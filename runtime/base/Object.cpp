// SPDX-License-Identifier: MIT
#include <osp/Base.h>

namespace Osp::Base {

Object::~Object() = default;

}  // namespace Osp::Base
