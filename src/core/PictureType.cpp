/*
 * Tells a picture type from its leading signature bytes, and maps each type to an extension and a
 * MIME type through one table. A file's type comes from reading at most its first
 * kPictureSignatureBytes bytes. None means the bytes were not recognized, and both name lookups
 * give empty strings for it.
 */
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
    // The size test keeps mid(8, 4) within the buffer; bytes 8 to 11 must read WEBP after the
    // leading RIFF.
    if (firstBytes.size() >= 12 && firstBytes.startsWith("RIFF") && firstBytes.mid(8, 4) == "WEBP")
        return PictureType::Webp;
    return PictureType::None;
}

namespace {

struct Named {
    PictureType type;
    const char* extension;
    const char* mimeType;
};
constexpr Named kNames[] = {{PictureType::Png, "png", "image/png"},
                            {PictureType::Jpeg, "jpg", "image/jpeg"},
                            {PictureType::Gif, "gif", "image/gif"},
                            {PictureType::Webp, "webp", "image/webp"}};

// Linear scan; None has no row in kNames, so it yields nullptr.
const Named* named(PictureType type) {
    for (const Named& n : kNames) {
        if (n.type == type)
            return &n;
    }
    return nullptr;
}

} // namespace

QString pictureExtension(PictureType type) {
    const Named* n = named(type);
    return n ? QLatin1String(n->extension) : QString();
}

QString pictureMimeType(PictureType type) {
    const Named* n = named(type);
    return n ? QLatin1String(n->mimeType) : QString();
}

PictureType pictureTypeOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PictureType::None;
    return pictureType(file.read(kPictureSignatureBytes));
}

} // namespace zvrd
