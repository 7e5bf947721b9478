/*
 * Converts stored name bytes to and from QString. decodeText reads valid UTF-8 as UTF-8 and
 * otherwise takes each byte as one Windows-1252 character, while encodeText always writes UTF-8.
 */
#include "TextCodec.h"

#include "catalog/TextFormat.h"

namespace ocat {

namespace {
// Windows-1252 0x80-0x9F; the undefined slots map to the C1 controls like Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        // A high byte for which characterLength reports a length of 1 starts no sequence, so the
        // whole text counts as invalid.
        std::size_t n = characterLength(s.substr(i));
        if (n == 1)
            return false;
        i += n;
    }
    return true;
}
} // namespace

QString decodeText(std::string_view bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // Only 0x80-0x9F go through the table; every other byte is its own code point, so 0xE9
        // becomes U+00E9 and 0x41 stays 'A'.
        if (b >= 0x80 && b < 0xA0)
            out.append(QChar(kCp1252High[b - 0x80]));
        else
            out.append(QChar(static_cast<char16_t>(b)));
    }
    return out;
}

std::string encodeText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace ocat
