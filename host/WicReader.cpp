// PNG, JPEG, GIF, WebP and TIFF on Windows through the Windows Imaging Component: the
// system's own decoders, kept up to date with it (Wine's under Wine). The file goes in from
// memory; its first frame is converted to 32-bit BGRA (straight alpha) and blended (a GIF's
// onto its logical screen). The frame's size is checked before its pixels are asked for. Which formats there are depends on the
// system: WebP, for one, is an optional codec on Windows 10 and has no decoder in Wine.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "PictureReaders.h"
#include "WicCom.h"

namespace host::readers {

namespace {

using host::Com;
using host::ComScope;

std::string Describe(HRESULT hr) {
    switch (hr) {
        case WINCODEC_ERR_COMPONENTNOTFOUND: return "this system has no decoder for it";
        case WINCODEC_ERR_UNKNOWNIMAGEFORMAT: return "not a format this system decodes";
        case WINCODEC_ERR_BADHEADER: return "damaged header";
        case WINCODEC_ERR_BADIMAGE: return "damaged data";
        case WINCODEC_ERR_FRAMEMISSING: return "it holds no picture";
        case WINCODEC_ERR_STREAMREAD: return "the data ends early";
        case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT: return "a pixel format this system cannot convert";
        case E_OUTOFMEMORY: return "out of memory";
        default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A 16-bit metadata value (VT_UI2); false when the system does not give it.
bool Ui2(IWICMetadataQueryReader* reader, const wchar_t* name, UINT& value) {
    PROPVARIANT v;
    PropVariantInit(&v);
    const bool ok = SUCCEEDED(reader->GetMetadataByName(name, &v)) && v.vt == VT_UI2;
    if (ok) value = v.uiVal;
    PropVariantClear(&v);
    return ok;
}

// Where a frame sits: WIC hands over a GIF frame alone, so its logical screen and its place on
// it come from the metadata (as the Linux reader places it: a screen of 0 is the frame's extent).
struct Placement {
    UINT canvasWidth, canvasHeight, left = 0, top = 0;
};

Placement Place(IWICBitmapDecoder* decoder, IWICBitmapFrameDecode* frame, PictureFormat format, UINT width,
                UINT height) {
    Placement p{width, height};
    if (format != PictureFormat::Gif) return p;
    Com<IWICMetadataQueryReader> screen, image;
    UINT sw = 0, sh = 0;
    if (SUCCEEDED(frame->GetMetadataQueryReader(&image.p))) {
        Ui2(image.p, L"/imgdesc/Left", p.left);
        Ui2(image.p, L"/imgdesc/Top", p.top);
    }
    if (SUCCEEDED(decoder->GetMetadataQueryReader(&screen.p)) && Ui2(screen.p, L"/logscrdesc/Width", sw) &&
        Ui2(screen.p, L"/logscrdesc/Height", sh) && sw > 0 && sh > 0) {
        p.canvasWidth = sw, p.canvasHeight = sh;
    } else {
        p.canvasWidth = p.left + width, p.canvasHeight = p.top + height;
    }
    return p;
}

bool Fail(PictureFormat format, const char* step, HRESULT hr, std::string& error) {
    error = std::string("cannot decode the ") + FormatName(format) + ": " + Describe(hr) + " (" + step + ")";
    return false;
}

}  // namespace

bool ReadWithWic(const Request& in, PictureFormat format, RgbPicture& picture, std::string& error) {
    if (in.size > MAXDWORD) {
        error = std::string("cannot decode the ") + FormatName(format) + ": the file is too large";
        return false;
    }
    ComScope com;
    if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) return Fail(format, "COM", com.hr, error);
    Com<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  factory.Out());
    if (FAILED(hr)) return Fail(format, "imaging component", hr, error);
    Com<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(&stream.p))) return Fail(format, "stream", hr, error);
    // WIC only reads the bytes; the call wants them writable.
    if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(in.data), static_cast<DWORD>(in.size))))
        return Fail(format, "stream", hr, error);
    Com<IWICBitmapDecoder> decoder;
    if (FAILED(hr = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.p)))
        return Fail(format, "decoder", hr, error);
    Com<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, &frame.p))) return Fail(format, "first frame", hr, error);
    UINT width = 0, height = 0;
    if (FAILED(hr = frame->GetSize(&width, &height))) return Fail(format, "size", hr, error);
    if (!FitsLimits(width, height, in.limits, error)) return false;
    const Placement place = Place(decoder.p, frame.p, format, width, height);
    if (!FitsLimits(place.canvasWidth, place.canvasHeight, in.limits, error)) return false;
    Com<IWICFormatConverter> converter;
    if (FAILED(hr = factory->CreateFormatConverter(&converter.p))) return Fail(format, "converter", hr, error);
    if (FAILED(hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom)))
        return Fail(format, "converter", hr, error);
    const size_t stride = size_t{width} * 4;
    if (stride * height > UINT_MAX) {
        error = std::string("cannot decode the ") + FormatName(format) + ": out of memory (the picture is too large)";
        return false;
    }
    std::vector<uint8_t> bgra(stride * height);
    if (FAILED(hr = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bgra.size()),
                                          bgra.data())))
        return Fail(format, "pixels", hr, error);
    StartPicture(place.canvasWidth, place.canvasHeight, in.background, picture);
    if (place.left >= place.canvasWidth) return true;
    const size_t shown = std::min<size_t>(width, place.canvasWidth - place.left);
    for (size_t y = 0; y < height && place.top + y < place.canvasHeight; ++y)
        Blend(&bgra[y * stride], shown, Channels::Bgra, in.background,
              &picture.rgb[((place.top + y) * place.canvasWidth + place.left) * 3]);
    return true;
}

}  // namespace host::readers
