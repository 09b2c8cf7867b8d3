#pragma once
// The root of the program's errors. Every error class derives from Error, so one catch takes them all
// and one function, errorText, turns any exception into the text a user or a log sees. Units whose
// callers must tell failures apart derive their own class; a class with more to say than its message
// (a server error's detail and hint) gives it through details().

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace tarsel {

class Error : public std::exception
{
public:
    explicit Error(const QString &message);

    const QString &message() const { return m_message; }
    // The message in UTF-8, kept with the error so the pointer stays valid as long as the error does.
    const char *what() const noexcept override { return m_what.constData(); }

    // Lines shown after the message by errorText; none unless a class has them.
    virtual QStringList details() const;

private:
    QString m_message;
    QByteArray m_what;
};

// The text of any exception: an Error's message followed by its details, one per line; for any other
// std::exception, its what() read as UTF-8.
QString errorText(const std::exception &e);

} // namespace tarsel
