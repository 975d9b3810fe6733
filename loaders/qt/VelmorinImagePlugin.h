// The Qt image-format plug-in: AMP, CMP, CP2, GMP and FMP pictures for every Qt program, by
// their extensions and by their content.
#pragma once

#include <QImageIOPlugin>

class VelmorinImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "velmorin.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
