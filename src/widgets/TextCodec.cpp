/*
 * Turns the core's raw name bytes into display text and back: valid UTF-8 is decoded as UTF-8,
 * anything else byte by byte through the Windows-1252 table, and edited text is always returned as
 * UTF-8.
 */
#include "TextCodec.h"

#include "catalog/TextFormat.h"

namespace ocat {

QString decodeText(std::string_view bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    // Each byte becomes exactly one UTF-16 unit, so the result has as many characters as there are
    // bytes.
    for (char c : bytes)
        out.append(QChar(static_cast<char16_t>(cp1252CodePoint(static_cast<unsigned char>(c)))));
    return out;
}

std::string encodeText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace ocat
