// Image: PNG pictures from the application's resource folder.
#include "controls/Impl.h"
#include "draw/Png.h"
#include "lifecycle/Host.h"

#include <osp/Media.h>

using namespace Osp::Base;
using namespace Osp::Graphics;
using osp::rt::Access;
using osp::rt::Host;

namespace Osp::Media {

// Turns a resource path into a newly allocated Bitmap by mapping it under the host's resource
// folder and decoding the PNG found there, once Construct has succeeded and while a Host is
// current.
Image::Image() = default;
Image::~Image() = default;

result Image::Construct() {
    if (constructed_) return E_INVALID_STATE;
    constructed_ = true;
    return E_SUCCESS;
}

Bitmap* Image::DecodeN(const String& path, BitmapPixelFormat pixelFormat) const {
    Host* rt = Host::current();
    if (!constructed_ || !rt) return nullptr;
    // Both bounds are exclusive, so the MIN and MAX values themselves are refused.
    if (pixelFormat <= BITMAP_PIXEL_FORMAT_MIN || pixelFormat >= BITMAP_PIXEL_FORMAT_MAX) return nullptr;
    const std::string appPath = path.ToUtf8();
    std::string file;
    if (!osp::rt::map_res_path(rt->config.resDir, appPath, file)) return nullptr;
    auto* bitmap = new Bitmap();
    auto* bi = Access::impl(*bitmap);
    if (!osp::rt::decode_png_file(file, bi->picture)) {
        // The caller never sees a bitmap without a picture, so it is freed here.
        delete bitmap;
        return nullptr;
    }
    bi->path = appPath;
    return bitmap;
}

} // namespace Osp::Media
