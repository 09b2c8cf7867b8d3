#pragma once
// Internal to the workbook readers: bounded reading of zip entries and a streaming XML parser that
// refuses document type declarations.

#include "platform/workbook/Workbook.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct zip;
struct zip_file;
struct XML_ParserStruct;

namespace pugi {
class xml_document;
}

namespace workbook::detail {

class ZipArchive {
public:
    ZipArchive(const QString &path, const OpenOptions &options);   // throws WorkbookError
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool contains(const QString &name) const;
    // Whole entry, inflated at most up to the entry limit and the archive's running total.
    QByteArray read(const QString &name);
    const QString &path() const { return m_path; }
    const OpenOptions &options() const { return m_options; }

    class Stream {
    public:
        ~Stream();
        // Up to size bytes; 0 at the end. Throws WorkbookError past the entry limit or on a read error.
        qint64 read(char *buffer, qint64 size);

    private:
        friend class ZipArchive;
        Stream() = default;
        zip_file *m_file = nullptr;
        QString m_name;
        QString m_archive;
        qint64 m_limit = 0;
        qint64 m_done = 0;
    };
    std::unique_ptr<Stream> open(const QString &name) const;   // throws when missing
    // Adds bytes inflated through a Stream of the opening pass to the running total; throws past it.
    void countInflated(qint64 bytes);

private:
    zip *m_zip = nullptr;
    QString m_path;
    OpenOptions m_options;
    qint64 m_total = 0;
};

// Parses a small XML part with pugixml after refusing any document type declaration.
void parseXmlPart(pugi::xml_document &doc, const QByteArray &data, const QString &what);

// Push parser over expat: element names reach the handlers without their namespace prefix
// ("x:row" gives "row"), attributes as name/value pairs (prefix kept, for ODS).
class StreamingXml {
public:
    explicit StreamingXml(const QString &what);
    virtual ~StreamingXml();

    // Feeds bytes; throws WorkbookError on malformed XML or a document type declaration.
    void feed(const char *data, int size, bool last);
    // Stop after the current event: feed() returns and done() is true.
    void stop();
    bool done() const { return m_stopped; }

protected:
    virtual void startElement(const char *name, const char **attrs) = 0;
    virtual void endElement(const char *name) = 0;
    virtual void characters(const char *text, int len) = 0;
    static const char *attr(const char **attrs, const char *name);   // by full name, nullptr when absent
    static const char *localName(const char *name);

private:
    static void onStart(void *self, const char *name, const char **attrs);
    static void onEnd(void *self, const char *name);
    static void onText(void *self, const char *text, int len);
    static void onDoctype(void *self, const char *, const char *, const char *, int);
    static void onEntity(void *self, const char *, int, const char *, int, const char *, const char *,
                         const char *, const char *);

    XML_ParserStruct *m_parser;
    QString m_what;
    bool m_stopped = false;
    bool m_refused = false;
};

}  // namespace workbook::detail
