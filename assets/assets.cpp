// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the windows show, embedded in the program.
#include "assets/assets.h"

#include <iterator>
#include <QDir>
#include <QPixmap>
#include <QResource>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace quilmet::assets {

namespace {

// Returns an embedded picture: its width, height and pixel format, then its pixels row by row, as
// the build stores it uncompressed; the picture uses the stored bytes where they are, without a copy.
QImage storedPicture(const QString& path)
{
    const QResource resource(path);
    const auto* bytes = resource.data();
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() < 12)
        return QImage();
    const int width = int(qFromLittleEndian<quint32>(bytes));
    const int height = int(qFromLittleEndian<quint32>(bytes + 4));
    const auto format = QImage::Format(qFromLittleEndian<quint32>(bytes + 8));
    if (resource.size() != 12 + qint64(width) * height * 4)
        return QImage();
    return QImage(bytes + 12, width, height, width * 4, format);
}

} // namespace

QImage banner(qreal devicePixelRatio)
{
    struct Drawing
    {
        qreal scale;
        QString path;
    };
    static const Drawing drawings[] = {{1, u":/assets/banner.pixels"_s},
                                       {1.5, u":/scaled/banner@1.5x.png"_s},
                                       {2, u":/scaled/banner@2x.png"_s}};
    const Drawing* chosen = std::end(drawings) - 1;
    for (const Drawing& drawing : drawings) {
        if (drawing.scale >= devicePixelRatio) {
            chosen = &drawing;
            break;
        }
    }
    if (chosen->scale == 1)
        return storedPicture(chosen->path);
    QImage picture(chosen->path);
    picture.setDevicePixelRatio(chosen->scale);
    return picture;
}

QIcon windowIcon(IconSizes sizes)
{
    QIcon icon;
    const QString folder = u":/window-icon/"_s;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        icon.addPixmap(QPixmap::fromImage(storedPicture(folder + name)));
    if (sizes == IconSizes::UpTo64)
        return icon;
    // Read when a window system first asks for them.
    for (const int size : {128, 256})
        icon.addFile(u":/scaled/icon-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

} // namespace quilmet::assets
