// The Qt image handler: reads a picture from its device into a QImage through libvelmorin, and
// answers the size from the header alone.
#pragma once

#include <QImageIOHandler>
#include <QSize>

class VelmorinImageHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether the device's head is a picture of ours (the device is only peeked at). A picture
    // whose header the core refuses is still ours, so that its reader hears why.
    static bool canRead(QIODevice* device);

private:
    QSize scaledSize_;
};
