// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a picture into the form the program embeds: its width, height and pixel format, then its
// pixels row by row, as 32-bit words in the byte order of the machine that builds.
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
    // The formats that a pixmap holds on the raster back end, so that making the pixmap at start is a
    // copy of the bytes instead of a conversion of every pixel.
    const QImage picture = read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32);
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
