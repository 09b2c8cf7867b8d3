#pragma once
// Stored-password cipher: every secret the configuration stores (web-platform and mail passwords,
// the issue-tracker token) is kept as Base64 of AES-128-ECB blocks, the key being the MD5 digest of
// the installation's pass phrase (tarsel.ini, [cipher] passphrase) in UTF-16LE. The plain bytes are
// the text in UTF-16LE; a final block always follows, holding the remaining bytes, zero filled, its
// last byte the count of those bytes. The layout is fixed: earlier installations' stored values
// must stay readable.

#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>

class ECipherError : public tarsel::Error
{
public:
    using Error::Error;
};

// The stored form of text. Throws ECipherError when the installation has no pass phrase (a known
// empty key would leave the secrets readable by anyone).
QString EncipherText(const QString &text);
// The plain text of a stored form. Throws ECipherError "Invalid Base64 Character" or
// "Invalid file format" for a text that is not a stored form.
QString DecipherText(const QString &stored);
// For readers that use a value that does not decipher as it is: the plain text, or stored unchanged
// with *ok false (so the caller can tell the user the stored secret could not be read).
QString DecipherStoredText(const QString &stored, bool *ok = nullptr);

// True when stored has the stored form (Base64 of whole 16-byte blocks), whatever pass phrase made
// it: a value that does not decipher but has this form belongs to another installation and is kept;
// any other value is a legacy clear text.
bool IsStoredCipherForm(const QString &stored);

// The same with an explicit pass phrase.
QString EncipherTextWith(const QString &text, const QString &passPhrase);
QString DecipherTextWith(const QString &stored, const QString &passPhrase);

// The AES key of a pass phrase: MD5 of its UTF-16LE code units.
QByteArray CipherKey(const QString &passPhrase);

// Standard Base64 with CR LF after every 76 characters (issue-ticket attachments).
QByteArray BytesToBase64(const QByteArray &bytes);
