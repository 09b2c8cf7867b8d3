/*
 * Inflates zip entries under two limits and parses XML with document type declarations refused. A
 * Stream checks its reads against the limit for one entry, while the archive keeps a running total
 * that read() adds to itself and streaming callers add to through countInflated(). Small parts go
 * whole to parseXmlPart, which builds a pugixml tree. Large ones are pushed in chunks to
 * StreamingXml::feed, inside which expat calls the static callbacks and these the virtual
 * handlers. Failures are thrown as WorkbookError. A Stream must be destroyed before the archive it
 * came from.
 */
#include "platform/workbook/ZipParts.h"

#include <QFile>

#include <expat.h>
#include <pugixml.hpp>
#include <zip.h>

namespace workbook::detail {

ZipArchive::ZipArchive(const QString &path, const OpenOptions &options) : m_path(path), m_options(options)
{
    int err = 0;
    // ZIP_CHECKCONS adds consistency checks, so an archive whose records contradict each other is
    // refused here. On failure there is no handle to ask for the reason, which is why the text is
    // built from err.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!m_zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        // Copied before zip_error_fini, which frees what the message may point to.
        const QString reason = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw WorkbookError(QStringLiteral("%1: not a readable workbook (broken zip archive: %2)").arg(path, reason));
    }
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool ZipArchive::contains(const QString &name) const
{
    return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0;
}

std::unique_ptr<ZipArchive::Stream> ZipArchive::open(const QString &name) const
{
    zip_file_t *f = zip_fopen(m_zip, name.toUtf8().constData(), 0);
    if (!f)
        throw WorkbookError(QStringLiteral("%1: part \"%2\" cannot be read (%3)")
                                .arg(m_path, name, QString::fromUtf8(zip_strerror(m_zip))));
    std::unique_ptr<Stream> s(new Stream);
    // From here the Stream owns f and closes it. The limit counts from zero for each Stream, so
    // opening an entry again starts afresh.
    s->m_file = f;
    s->m_name = name;
    s->m_archive = m_path;
    s->m_limit = m_options.maxEntryBytes;
    return s;
}

ZipArchive::Stream::~Stream()
{
    if (m_file)
        zip_fclose(m_file);
}

qint64 ZipArchive::Stream::read(char *buffer, qint64 size)
{
    // Ask for one byte more than the limit allows, so an entry that goes past it is seen.
    const qint64 room = m_limit - m_done + 1;
    // With a limit of 100 and 100 bytes done, room is 1: a return of 0 means the entry ends
    // exactly at the limit, while one more byte makes 101 and throws.
    const zip_int64_t n = zip_fread(m_file, buffer, zip_uint64_t(std::min(size, room)));
    if (n < 0)
        throw WorkbookError(QStringLiteral("%1: part \"%2\" is corrupt (%3)")
                                .arg(m_archive, m_name, QString::fromUtf8(zip_error_strerror(zip_file_get_error(m_file)))));
    m_done += n;
    if (m_done > m_limit)
        throw WorkbookError(QStringLiteral("%1: part \"%2\" inflates beyond %3 bytes; the file is refused")
                                .arg(m_archive, m_name).arg(m_limit));
    return n;
}

QByteArray ZipArchive::read(const QString &name)
{
    auto s = open(name);
    QByteArray out;
    char buf[65536];
    for (;;) {
        const qint64 n = s->read(buf, sizeof buf);
        if (n == 0)
            break;
        // Counted before the append, so out does not grow past the archive's total. Reading the
        // same part twice counts twice.
        countInflated(n);
        out.append(buf, n);
    }
    return out;
}

void ZipArchive::countInflated(qint64 bytes)
{
    m_total += bytes;
    if (m_total > m_options.maxTotalBytes)
        throw WorkbookError(QStringLiteral("%1: the archive inflates beyond %2 bytes; the file is refused")
                                .arg(m_path).arg(m_options.maxTotalBytes));
}

void parseXmlPart(pugi::xml_document &doc, const QByteArray &data, const QString &what)
{
    // pugixml drops a DOCTYPE unless parse_doctype is given. With the flag it becomes a top-level
    // node, which the loop below can find and refuse.
    const pugi::xml_parse_result r =
        doc.load_buffer(data.constData(), size_t(data.size()), pugi::parse_default | pugi::parse_doctype);
    if (!r)
        throw WorkbookError(QStringLiteral("%1: malformed XML (%2 at offset %3)")
                                .arg(what, QString::fromUtf8(r.description()))
                                .arg(qint64(r.offset)));
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            throw WorkbookError(QStringLiteral("%1: document type declarations are refused").arg(what));
}

StreamingXml::StreamingXml(const QString &what) : m_what(what)
{
    // Created without namespace handling, so expat reports names with their prefix and the
    // handlers call localName() on them.
    m_parser = XML_ParserCreate(nullptr);
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &StreamingXml::onStart, &StreamingXml::onEnd);
    XML_SetCharacterDataHandler(m_parser, &StreamingXml::onText);
    XML_SetStartDoctypeDeclHandler(m_parser, &StreamingXml::onDoctype);
    XML_SetEntityDeclHandler(m_parser, &StreamingXml::onEntity);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

StreamingXml::~StreamingXml()
{
    XML_ParserFree(m_parser);
}

void StreamingXml::feed(const char *data, int size, bool last)
{
    if (m_stopped)
        return;
    if (XML_Parse(m_parser, data, size, last ? 1 : 0) == XML_STATUS_ERROR) {
        // Tested before m_stopped, because a refusal also stops the parser and gives
        // XML_ERROR_ABORTED; in the other order a refused document would look like a normal early
        // stop.
        if (m_refused)
            throw WorkbookError(QStringLiteral("%1: document type declarations are refused").arg(m_what));
        if (m_stopped && XML_GetErrorCode(m_parser) == XML_ERROR_ABORTED)
            return;
        throw WorkbookError(QStringLiteral("%1: malformed XML (%2 at line %3)")
                                .arg(m_what, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))))
                                .arg(qulonglong(XML_GetCurrentLineNumber(m_parser))));
    }
}

void StreamingXml::stop()
{
    if (!m_stopped) {
        m_stopped = true;
        // XML_FALSE makes the stop final, so expat reports it to feed() as an error. Expat may
        // still deliver a few events afterwards, which is why the callbacks test m_stopped first.
        XML_StopParser(m_parser, XML_FALSE);
    }
}

const char *StreamingXml::attr(const char **attrs, const char *name)
{
    // expat passes names and values in turn, closed by a null pointer.
    for (int i = 0; attrs[i]; i += 2)
        if (std::strcmp(attrs[i], name) == 0)
            return attrs[i + 1];
    return nullptr;
}

const char *StreamingXml::localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

void StreamingXml::onStart(void *self, const char *name, const char **attrs)
{
    auto *p = static_cast<StreamingXml *>(self);
    if (!p->m_stopped)
        p->startElement(name, attrs);
}

void StreamingXml::onEnd(void *self, const char *name)
{
    auto *p = static_cast<StreamingXml *>(self);
    if (!p->m_stopped)
        p->endElement(name);
}

void StreamingXml::onText(void *self, const char *text, int len)
{
    auto *p = static_cast<StreamingXml *>(self);
    if (!p->m_stopped)
        p->characters(text, len);
}

void StreamingXml::onDoctype(void *self, const char *, const char *, const char *, int)
{
    // Entity declarations can only come with a DOCTYPE: refusing it leaves no expansion to attack.
    auto *p = static_cast<StreamingXml *>(self);
    p->m_refused = true;
    p->stop();
}

void StreamingXml::onEntity(void *self, const char *, int, const char *, int, const char *, const char *,
                            const char *, const char *)
{
    auto *p = static_cast<StreamingXml *>(self);
    p->m_refused = true;
    p->stop();
}

}  // namespace workbook::detail
