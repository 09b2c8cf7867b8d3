/*
 * Looks for an encoding name in the XML declaration and converts the bytes to UTF-8 when it names
 * neither a Unicode form nor Latin-1 nor ASCII.
 */
#include "platform/text/XmlEncoding.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

QByteArray DecodeXmlDeclaredEncoding(const QByteArray &data, bool &recoded)
{
    recoded = false;
    static const QRegularExpression decl(
        QStringLiteral("^\\s*<\\?xml[^>]*\\bencoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    // Latin-1 maps each byte to one character, so the search cannot fail on undecoded data; a
    // declaration must close its encoding value within 256 bytes.
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(data.left(256)));
    if (!m.hasMatch())
        return data;
    const QString name = m.captured(1).toLower(); // ASCII by the pattern
    if (name.startsWith(QLatin1String("utf")) || name == u"iso-8859-1" || name == u"latin1"
        || name == u"iso_8859-1" || name == u"us-ascii" || name == u"ascii")
        return data;
    QStringDecoder decoder(name.toLatin1().constData());
    // An encoding unknown to Qt leaves the data untouched and recoded false.
    if (!decoder.isValid())
        return data;
    const QString text = decoder.decode(data);
    recoded = true;
    return text.toUtf8();
}
