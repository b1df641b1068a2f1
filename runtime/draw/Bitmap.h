// SPDX-License-Identifier: MIT
// The runtime side of Osp::Graphics::Bitmap: a reference to a picture that
// nobody changes once made, so bitmaps, the composer and the screen's
// record of what was drawn share it instead of copying its pixels.
#pragma once

#include "draw/Png.h"

#include <memory>
#include <string>

namespace osp::rt {

using SharedPicture = std::shared_ptr<const Picture>;

class BitmapImpl {
public:
    SharedPicture picture;  // null until constructed or decoded
    std::string path;       // the application path it was decoded from, if any

    bool empty() const { return !picture || picture->empty(); }
    int width() const { return picture ? picture->width : 0; }
    int height() const { return picture ? picture->height : 0; }
};

}  // namespace osp::rt
