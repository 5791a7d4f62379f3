#include "core/PictureType.h"

#include <QFile>

namespace zvrd {

PictureType pictureType(const QByteArray& firstBytes) {
    if (firstBytes.startsWith("\x89PNG\r\n\x1a\n"))
        return PictureType::Png;
    if (firstBytes.startsWith("\xff\xd8\xff"))
        return PictureType::Jpeg;
    if (firstBytes.startsWith("GIF87a") || firstBytes.startsWith("GIF89a"))
        return PictureType::Gif;
    if (firstBytes.size() >= 12 && firstBytes.startsWith("RIFF") && firstBytes.mid(8, 4) == "WEBP")
        return PictureType::Webp;
    return PictureType::None;
}

QString pictureExtension(PictureType type) {
    switch (type) {
    case PictureType::Png:
        return QStringLiteral("png");
    case PictureType::Jpeg:
        return QStringLiteral("jpg");
    case PictureType::Gif:
        return QStringLiteral("gif");
    case PictureType::Webp:
        return QStringLiteral("webp");
    case PictureType::None:
        break;
    }
    return QString();
}

QString pictureMimeType(PictureType type) {
    switch (type) {
    case PictureType::Png:
        return QStringLiteral("image/png");
    case PictureType::Jpeg:
        return QStringLiteral("image/jpeg");
    case PictureType::Gif:
        return QStringLiteral("image/gif");
    case PictureType::Webp:
        return QStringLiteral("image/webp");
    case PictureType::None:
        break;
    }
    return QString();
}

PictureType pictureTypeOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PictureType::None;
    return pictureType(file.read(kPictureSignatureBytes));
}

} // namespace zvrd
