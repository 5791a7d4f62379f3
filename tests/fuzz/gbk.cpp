// GBK decoding of a page: any bytes decode; what they decode to (without replacement
// characters) encodes to bytes that decode to it again, and valid GBK comes back byte for byte.
// GBK encoding of any text (a search word, a chapter exported as GBK): each character GBK has
// comes back, each one it lacks comes back as one "?".
#include "FuzzSupport.h"
#include "net/WebFetch.h"

namespace {

void checkEncoding(const QString& typed) {
    const QList<uint> before = typed.toUcs4();
    const QList<uint> after = zvrd::decodeGbk(zvrd::encodeGbk(typed)).toUcs4();
    FUZZ_CHECK(after.size() == before.size(), "one character back for each one encoded");
    for (qsizetype i = 0; i < before.size(); ++i)
        FUZZ_CHECK(after[i] == before[i] || after[i] == '?', "each character back or a \"?\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = zvrd::fuzz::bytes(data, size);
    checkEncoding(QString::fromUtf8(input));
    const QString text = zvrd::decodeGbk(input);
    if (text.contains(QChar(0xFFFD)) || text.contains(QLatin1Char('?')))
        return 0; // a replaced byte cannot come back
    const QByteArray encoded = zvrd::encodeGbk(text);
    FUZZ_CHECK(zvrd::decodeGbk(encoded) == text, "decoded text round-trips");
    FUZZ_CHECK(encoded == input, "valid GBK comes back byte for byte");
    return 0;
}
