// SPDX-License-Identifier: MIT
// Image: PNG pictures from the application's resource folder.
#include "base/Access.h"
#include "draw/Bitmap.h"
#include "draw/PictureStore.h"
#include "lifecycle/RunningApplication.h"
#include "lifecycle/Runtime.h"

#include <osp/Media.h>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;

namespace Osp::Media {

// A new Image decodes nothing until Construct() has succeeded. The decoding is done by the running
// runtime's picture store, so DecodeN also needs a running session.
Image::Image() = default;
Image::~Image() = default;

result Image::Construct() {
    if (constructed_) return E_INVALID_STATE;
    constructed_ = true;
    return E_SUCCESS;
}

// Every failure gives null, with no reason told. On success the caller gets a newly allocated
// Bitmap holding the picture and its path.
Bitmap* Image::DecodeN(const String& path, BitmapPixelFormat pixelFormat) const {
    osp::rt::Runtime* rt = osp::rt::running_runtime();
    osp::rt::PictureStore* store = rt ? &rt->pictures() : nullptr;
    if (!constructed_ || !store) return nullptr;
    // Both limits are themselves refused. The format is only checked here; decode() is not told
    // it.
    if (pixelFormat <= BITMAP_PIXEL_FORMAT_MIN || pixelFormat >= BITMAP_PIXEL_FORMAT_MAX) return nullptr;
    const std::string appPath = path.ToUtf8();
    osp::rt::SharedPicture picture = store->decode(appPath);
    if (!picture) return nullptr;
    auto* bitmap = new Bitmap();
    auto* bi = Access::impl(*bitmap);
    bi->picture = std::move(picture);
    bi->path = appPath;
    return bitmap;
}

}  // namespace Osp::Media
