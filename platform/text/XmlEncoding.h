#pragma once
// The one decoding of XML files before their parser (import filters, their list at start-up).
//
// XML parsers read UTF-8, UTF-16, UTF-32 and Latin-1 by themselves, but not the Windows code pages
// that files written on Windows workstations declare (encoding="windows-1252"). Such a document is
// decoded here and comes back as UTF-8, with recoded set; the caller then tells its parser the text
// is UTF-8 (its declaration still names the code page). Any other document (no declaration, a
// Unicode or Latin-1 one, a code page this system does not know) comes back unchanged, recoded
// false, for the parser to read by its own rules.

#include <QByteArray>

QByteArray DecodeXmlDeclaredEncoding(const QByteArray &data, bool &recoded);
