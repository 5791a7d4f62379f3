// core: what a picture is, told by its first bytes only. A site's address or Content-Type says
// nothing: a "picture" that is a page or a script must never be kept where pages can load it.
#pragma once

#include <QByteArray>
#include <QString>

namespace zvrd {

// The picture types the reader keeps; anything else is refused.
enum class PictureType { None, Png, Jpeg, Gif, Webp };

// The bytes needed to tell the type.
constexpr int kPictureSignatureBytes = 16;

PictureType pictureType(const QByteArray& firstBytes);
// "png", "jpg", "gif", "webp"; empty for None.
QString pictureExtension(PictureType type);
// "image/png", ...; empty for None.
QString pictureMimeType(PictureType type);
// The type of a file's first bytes; None when it cannot be read.
PictureType pictureTypeOfFile(const QString& path);

} // namespace zvrd
