// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a picture into the form the program embeds: its width, height and pixel format, then its
// RGBA bytes row by row (the alpha byte 255 in an opaque picture).
#include <cstdio>
#include <QFile>
#include <QImage>
#include <QtEndian>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s picture.png output\n", argv[0]);
        return 2;
    }
    const QImage read(QString::fromLocal8Bit(argv[1]));
    const QImage picture =
        read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (read.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QByteArray bytes(12, '\0');
    qToLittleEndian<quint32>(quint32(picture.width()), bytes.data());
    qToLittleEndian<quint32>(quint32(picture.height()), bytes.data() + 4);
    qToLittleEndian<quint32>(quint32(picture.format()), bytes.data() + 8);
    for (int y = 0; y < picture.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)), picture.width() * 4);
    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() || !output.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
