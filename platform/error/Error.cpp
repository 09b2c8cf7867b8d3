/*
 * Stores an error's text as both QString and UTF-8, and flattens a caught exception into one
 * string, using a runtime type check to find details.
 */
#include "platform/error/Error.h"

namespace tarsel {

Error::Error(const QString &message) : m_message(message), m_what(message.toUtf8())
{
}

QStringList Error::details() const
{
    return {};
}

QString errorText(const std::exception &e)
{
    const auto *error = dynamic_cast<const Error *>(&e);
    if (!error)
        return QString::fromUtf8(e.what());
    QString text = error->message();
    for (const QString &line : error->details())
        text += u'\n' + line;
    return text;
}

} // namespace tarsel
