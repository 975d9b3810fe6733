// The Qt image plug-in as Qt programs use it, through QImageReader (QT_PLUGIN_PATH names the
// build's plug-in folder): every sample by its name and by its content, against the native
// decode (its PNG read by Qt's own reader); the size and a smaller size from the header; and
// every hostile input, where each refusal is a false read with the core's message as a warning.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <string>

#include "LoaderFixtures.h"

namespace {

using loadertests::Bytes;

std::string gWarning;  // the last warning Qt was given

void Keep(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) gWarning = message.toStdString();
}

class QtReader : public ::testing::Test {
protected:
    void SetUp() override {
        gWarning.clear();
        previous_ = qInstallMessageHandler(Keep);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_ = nullptr;
};

QString Path(const std::string& path) { return QString::fromStdString(path); }

// Pixels that differ, as RGB; -1 when the sizes differ.
long Differences(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage ra = a.convertToFormat(QImage::Format_RGB32), rb = b.convertToFormat(QImage::Format_RGB32);
    long differ = 0;
    for (int y = 0; y < ra.height(); ++y)
        for (int x = 0; x < ra.width(); ++x)
            if (qRed(ra.pixel(x, y)) != qRed(rb.pixel(x, y)) || qGreen(ra.pixel(x, y)) != qGreen(rb.pixel(x, y)) ||
                qBlue(ra.pixel(x, y)) != qBlue(rb.pixel(x, y)))
                ++differ;
    return differ;
}

TEST_F(QtReader, EverySampleByNameAndByContentIsTheNativeDecode) {
    ASSERT_FALSE(loadertests::Samples().empty());
    for (const loadertests::Sample& s : loadertests::Samples()) {
        SCOPED_TRACE(s.path);
        const QImage native(Path(s.png));
        ASSERT_FALSE(native.isNull());
        QImageReader byName(Path(s.path));
        EXPECT_TRUE(byName.canRead()) << byName.errorString().toStdString();
        EXPECT_EQ(byName.size(), native.size());  // from the header
        const QImage image = byName.read();
        ASSERT_FALSE(image.isNull()) << gWarning;
        EXPECT_EQ(Differences(image, native), 0);
        EXPECT_FALSE(image.hasAlphaChannel());

        // The bytes alone, as a program that holds them in memory asks.
        QByteArray bytes;
        {
            const Bytes b = loadertests::ReadFile(s.path);
            bytes = QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader byContent(&buffer);
        EXPECT_EQ(byContent.format().toStdString().empty(), false);
        const QImage fromMemory = byContent.read();
        ASSERT_FALSE(fromMemory.isNull()) << gWarning;
        EXPECT_EQ(Differences(fromMemory, native), 0);
    }
}

TEST_F(QtReader, CmpAndCp2KeptAsBmpOpenByTheirContent) {
    const std::vector<loadertests::Sample> kept = loadertests::KeptAsBmp();
    ASSERT_FALSE(kept.empty());
    for (const loadertests::Sample& s : kept) {
        SCOPED_TRACE(s.path);
        const QImage picture(Path(s.path));
        ASSERT_FALSE(picture.isNull()) << gWarning;
        EXPECT_EQ(Differences(picture, QImage(Path(s.png))), 0);
    }
}

TEST_F(QtReader, TheSizeAndSmallerSizesComeFromTheHeader) {
    // 34 Mpixel with no pixels: its size is read from the header; a smaller size is refused by
    // the thumbnailers' limit, with the core's words.
    const std::string big = loadertests::TempPath("six-thousand.cp2");
    loadertests::WriteFile(big, loadertests::Cp2Header(6000, 6000));
    QImageReader reader(Path(big));
    EXPECT_EQ(reader.size(), QSize(6000, 6000));
    reader.setScaledSize(QSize(128, 128));
    EXPECT_TRUE(reader.read().isNull());
    EXPECT_NE(gWarning.find("6000 x 6000 is 34 Mpixel, above the limit of 32 Mpixel"), std::string::npos) << gWarning;

    const loadertests::Sample& s = loadertests::Samples().front();
    QImageReader small(Path(s.path));
    small.setScaledSize(QSize(40, 30));
    const QImage image = small.read();
    ASSERT_FALSE(image.isNull()) << gWarning;
    EXPECT_EQ(image.size(), QSize(40, 30));
}

TEST_F(QtReader, ACutPictureIsShownWithWhatItLacks) {
    const std::string path = loadertests::TempPath("CUT.CMP");
    loadertests::WriteFile(path, loadertests::CutCmp());
    const QImage image(Path(path));
    ASSERT_FALSE(image.isNull()) << gWarning;
    EXPECT_EQ(image.text(QStringLiteral("velmorin-shortfall")).toStdString(), "its data ends early (113 of 120 bytes present)");
}

TEST_F(QtReader, ArchivesAreNotPictures) {
    const std::string path = loadertests::TempPath("ARCHIVE.CLA");
    loadertests::WriteFile(path, loadertests::OneEntryArchive());
    QImageReader byContent(Path(path));
    EXPECT_FALSE(byContent.canRead());
    QImageReader asCp2(Path(path), "cp2");
    EXPECT_TRUE(asCp2.read().isNull());
    EXPECT_EQ(asCp2.error(), QImageReader::InvalidDataError);
    EXPECT_NE(gWarning.find("an archive, not a picture"), std::string::npos) << gWarning;
}

TEST_F(QtReader, HostileInputsAreRefusedOrDecodedNeverMore) {
    size_t decoded = 0, refused = 0;
    for (const loadertests::Hostile& h : loadertests::HostileInputs()) {
        SCOPED_TRACE(h.name);
        QByteArray bytes(reinterpret_cast<const char*>(h.bytes.data()), int(h.bytes.size()));
        for (const QSize& size : {QSize(), QSize(16, 16)}) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "cp2");  // our plug-in, whatever the bytes
            if (size.isValid()) reader.setScaledSize(size);
            gWarning.clear();
            (void)reader.size();
            const QImage image = reader.read();
            if (!image.isNull()) {
                EXPECT_GT(image.width(), 0);
                ++decoded;
            } else {
                EXPECT_FALSE(gWarning.empty()) << "a refusal without the core's message";
                ++refused;
            }
        }
        // By content: ours or another reader's, never a crash.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        (void)QImageReader(&buffer).read();
    }
    std::printf("hostile inputs through the plug-in: %zu decoded, %zu refused\n", decoded, refused);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(decoded, 0u);
}

}  // namespace
