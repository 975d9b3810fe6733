// The device is read whole (the plug-in decodes a whole file), but no further than one byte past
// the core's read limit, so that the core refuses a larger file with its own words. The size
// and a smaller ScaledSize are answered from the header: a smaller size is decoded under the
// thumbnailers' limits and scaled down by Qt's smooth filter. The core's message of a refusal
// goes to Qt's warning channel, since QImageIOHandler has none of its own.
#include "VelmorinImageHandler.h"

#include <QFile>
#include <QImage>
#include <QVariant>
#include <QtGlobal>

#include <cstdint>
#include <new>
#include <vector>

#include "LoaderCore.h"

namespace {

QByteArray Head(QIODevice* device) { return device->peek(qint64(loaders::kHeadBytes)); }

bool Describe(QIODevice* device, vel_info* info, vel_error* error) {
    if (device == nullptr) return false;
    const QByteArray head = Head(device);
    return loaders::DescribeBytes(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), info,
                                  error) == VEL_OK;
}

void Warn(QIODevice* device, const char* message) {
    const auto* file = qobject_cast<QFile*>(device);
    const QByteArray name = file != nullptr ? QFile::encodeName(file->fileName()) : QByteArray("picture");
    qWarning("%s: %s", name.constData(), message);
}

// The device's bytes from where it stands, up to `keep`.
std::vector<uint8_t> ReadUpTo(QIODevice* device, uint64_t keep) {
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (bytes.size() < keep) {
        const uint64_t want = keep - bytes.size() < sizeof chunk ? keep - bytes.size() : sizeof chunk;
        const qint64 got = device->read(chunk, qint64(want));
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

}  // namespace

bool VelmorinImageHandler::canRead(QIODevice* device) {
    if (device == nullptr) return false;
    vel_info info;
    vel_error error{};
    Describe(device, &info, &error);
    return info.kind == VEL_KIND_PICTURE;
}

bool VelmorinImageHandler::canRead() const { return canRead(device()); }

bool VelmorinImageHandler::read(QImage* image) {
    vel_info info;
    vel_error error{};
    if (!Describe(device(), &info, &error)) {
        Warn(device(), error.message);
        return false;
    }
    const bool scaled = scaledSize_.isValid() && scaledSize_ != QSize(info.width, info.height);
    const bool smaller = scaled && (scaledSize_.width() < info.width || scaledSize_.height() < info.height);
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadUpTo(device(), loaders::LimitsFor(smaller).max_read_bytes + 1);
    } catch (const std::bad_alloc&) {
        Warn(device(), "no memory for the file");
        return false;
    }
    const loaders::ImageHolder decoded = loaders::DecodeBytes(bytes.data(), bytes.size(), smaller, &error);
    if (!decoded) {
        Warn(device(), error.message);
        return false;
    }
    const int w = vel_image_width(decoded.get()), h = vel_image_height(decoded.get());
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull()) {
        Warn(device(), "no memory for the picture");
        return false;
    }
    size_t stride = 0;
    const uint8_t* rows = vel_image_pixels(decoded.get(), &stride);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rows + size_t(y) * stride;
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x, s += 4) d[x] = qRgb(s[0], s[1], s[2]);
    }
    if (scaled) out = out.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const char* shortfall = vel_image_shortfall(decoded.get());
    if (shortfall[0] != '\0') out.setText(QStringLiteral("velmorin-shortfall"), QString::fromUtf8(shortfall));
    *image = out;
    return true;
}

QVariant VelmorinImageHandler::option(ImageOption option) const {
    if (option == Size) {
        vel_info info;
        vel_error error{};
        if (Describe(device(), &info, &error)) return QSize(info.width, info.height);
        return {};
    }
    if (option == ScaledSize) return scaledSize_;
    if (option == ImageFormat) return QImage::Format_RGB32;
    return {};
}

void VelmorinImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool VelmorinImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ScaledSize || option == ImageFormat;
}
