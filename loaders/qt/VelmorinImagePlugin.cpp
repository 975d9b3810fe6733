/*
 * Claims pictures for Qt by format name or, when no name is given, by peeked content, and makes
 * their handlers.
 */
#include "VelmorinImagePlugin.h"

#include "VelmorinImageHandler.h"

namespace {

bool IsOurFormat(const QByteArray& format) {
    const QByteArray f = format.toLower();
    return f == "amp" || f == "cmp" || f == "cp2" || f == "gmp" || f == "fmp";
}

}  // namespace

QImageIOPlugin::Capabilities VelmorinImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const {
    if (IsOurFormat(format)) return CanRead;
    // An unknown name is refused without looking at the content; only an empty one leads to the
    // peek.
    if (!format.isEmpty() || device == nullptr || !device->isReadable()) return {};
    return VelmorinImageHandler::canRead(device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler* VelmorinImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new VelmorinImageHandler;
    handler->setDevice(device);
    // The name is only a label here: the handler's read decodes by content.
    handler->setFormat(format.isEmpty() ? QByteArray("cp2") : format);
    return handler;
}
