/*
 * Text becomes UTF-16LE bytes, then whole AES blocks, then Base64; deciphering takes the same
 * steps backwards. EncipherText and DecipherText only fetch the installation's pass phrase and
 * hand over to the variants that take one. Failures travel as ECipherError, which
 * IsStoredCipherForm and DecipherStoredText turn into a plain answer for their callers. Nothing is
 * kept between calls.
 */
#include "foundation/Cipher.h"

#include "foundation/InstallSettings.h"

#include <openssl/evp.h>

#include <memory>

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Low byte first whatever the machine's byte order, so "A" gives 41 00 and stored values can move
// between machines.
QByteArray utf16le(const QString &text)
{
    QByteArray b;
    b.reserve(text.size() * 2);
    for (const QChar c : text) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

QByteArray base64(const QByteArray &in)
{
    QByteArray out;
    out.reserve((in.size() + 2) / 3 * 4);
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData());
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n; i += 3) {
        // Absent bytes count as zero: a lone 0x41 gives v = 0x410000, hence indexes 16 and 16 and
        // the text "QQ==".
        const unsigned v = unsigned(p[i]) << 16 | (i + 1 < n ? unsigned(p[i + 1]) << 8 : 0u)
                           | (i + 2 < n ? unsigned(p[i + 2]) : 0u);
        out.append(alphabet[(v >> 18) & 63]);
        out.append(alphabet[(v >> 12) & 63]);
        out.append(i + 1 < n ? alphabet[(v >> 6) & 63] : '=');
        out.append(i + 2 < n ? alphabet[v & 63] : '=');
    }
    return out;
}

QByteArray unbase64(const QString &text)
{
    QByteArray out;
    unsigned acc = 0;
    int bits = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Tested on the full 16-bit unit, before the cast to char below: U+0141 would otherwise be
        // cut to 0x41 and pass as "A". Line breaks and spaces are refused here too.
        if (c < u'+' || c > u'z')
            throw ECipherError(QStringLiteral("Invalid Base64 Character"));
        if (c == u'=')
            break; // padding ends the data
        const char *pos = std::char_traits<char>::find(alphabet, 64, char(c));
        if (!pos)
            throw ECipherError(QStringLiteral("Invalid Base64 Character"));
        // Bits already written stay in acc and are shifted out at the top; the mask below hides
        // them. Bits left at the end are dropped: "QQ" brings 12, giving one byte and 4 spare.
        acc = (acc << 6) | unsigned(pos - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

struct CtxFree { void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); } };

// The key is passed without its length, so it must hold 16 bytes, as CipherKey's result does. With
// padding off, input that is not a whole number of blocks makes the final step fail.
QByteArray aesEcb(const QByteArray &key, const QByteArray &in, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                                  reinterpret_cast<const unsigned char *>(key.constData()), nullptr,
                                  encrypt ? 1 : 0) != 1)
        throw ECipherError(QStringLiteral("Cipher initialisation failed"));
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0); // the block layout carries its own count
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int len1 = 0, len2 = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len1, reinterpret_cast<const unsigned char *>(in.constData()),
                         int(in.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + len1, &len2) != 1)
        throw ECipherError(QStringLiteral("Cipher failure"));
    out.resize(len1 + len2);
    return out;
}

QString passPhrase()
{
    const QString p = InstallSetting(QStringLiteral("cipher/passphrase"));
    if (p.isEmpty())
        throw ECipherError(QStringLiteral(
            "The pass phrase of the stored-password cipher is missing (tarsel.ini, [cipher] passphrase)"));
    return p;
}

} // namespace

QByteArray CipherKey(const QString &passPhrase)
{
    const QByteArray data = utf16le(passPhrase);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), md, &len, EVP_md5(), nullptr) != 1 || len != 16)
        throw ECipherError(QStringLiteral("MD5 digest failed"));
    return QByteArray(reinterpret_cast<const char *>(md), 16);
}

QString EncipherTextWith(const QString &text, const QString &phrase)
{
    QByteArray plain = utf16le(text);
    const int rest = int(plain.size() % 16);
    // The text "AB" is 4 bytes, so they move into this block and its last byte becomes 4. Eight
    // characters fill a block exactly: rest is 0 and a further block with count 0 follows. As rest
    // is even and at most 14, the count byte overwrites no text.
    QByteArray last(16, '\0');
    last.replace(0, rest, plain.right(rest));
    last[15] = char(rest);
    plain.chop(rest);
    plain += last;
    return QString::fromLatin1(base64(aesEcb(CipherKey(phrase), plain, true)));
}

QString DecipherTextWith(const QString &stored, const QString &phrase)
{
    const QByteArray cipher = unbase64(stored);
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        throw ECipherError(QStringLiteral("Invalid file format"));
    QByteArray plain = aesEcb(CipherKey(phrase), cipher, false);
    const int count = static_cast<unsigned char>(plain.at(plain.size() - 1));
    if (count > 15)
        throw ECipherError(QStringLiteral("Invalid file format"));
    // Drops the final block except its counted bytes: 32 bytes with count 4 leave 20, or 10
    // characters.
    plain.resize(plain.size() - 16 + count);
    QString text;
    text.reserve(plain.size() / 2);
    for (qsizetype i = 0; i + 1 < plain.size(); i += 2)
        text.append(QChar(char16_t(static_cast<unsigned char>(plain[i])
                                   | static_cast<unsigned char>(plain[i + 1]) << 8)));
    return text;
}

bool IsStoredCipherForm(const QString &stored)
{
    // Only the shape is tested, without a pass phrase; an empty text yields no bytes and so
    // returns false.
    try {
        const QByteArray cipher = unbase64(stored);
        return !cipher.isEmpty() && cipher.size() % 16 == 0;
    } catch (const ECipherError &) {
        return false; // not Base64: a clear text
    }
}

QString EncipherText(const QString &text)
{
    return EncipherTextWith(text, passPhrase());
}

QString DecipherText(const QString &stored)
{
    return DecipherTextWith(stored, passPhrase());
}

QString DecipherStoredText(const QString &stored, bool *ok)
{
    // A missing pass phrase also ends in the catch, since passPhrase throws the same type.
    try {
        const QString plain = DecipherText(stored);
        if (ok)
            *ok = true;
        return plain;
    } catch (const ECipherError &) {
        if (ok)
            *ok = false;
        return stored;
    }
}

QByteArray BytesToBase64(const QByteArray &bytes)
{
    const QByteArray b = base64(bytes);
    QByteArray out;
    out.reserve(b.size() + b.size() / 76 * 2);
    // The break goes before each line but the first, so the result does not end with one: 136
    // characters become 76, CR LF and 60.
    for (qsizetype i = 0; i < b.size(); i += 76) {
        if (i)
            out += "\r\n";
        out += b.mid(i, 76);
    }
    return out;
}
