// SPDX-License-Identifier: MIT
// Osp::Media: picture decoding.
#pragma once

#include <osp/Base.h>
#include <osp/Graphics.h>

namespace Osp {
namespace Media {

class Image : public Osp::Base::Object {
public:
    Image();
    ~Image() override;

    Osp::Base::result Construct();
    // A new bitmap of the PNG file at a "/Res/..." path, owned by the caller, or
    // null when the path is outside "/Res/" or the file cannot be decoded.
    Osp::Graphics::Bitmap* DecodeN(const Osp::Base::String& path, Osp::Graphics::BitmapPixelFormat pixelFormat) const;

private:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    bool constructed_ = false;
};

}  // namespace Media
}  // namespace Osp
