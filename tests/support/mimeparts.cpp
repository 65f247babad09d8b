/*
 * Parses raw mail bytes with GMime and flattens them into their leaf parts, each with its type,
 * charset and decoded text. A memory stream feeds a parser that builds the message, and a part
 * iterator then walks the tree. Each leaf's decoded content is written into a fresh memory stream
 * and read back. The parser and stream are released on every path, and the message and iterator
 * are released when a message was built.
 */
#include "mimeparts.h"

#include "platform/gmimesupport.h"

#include <gmime/gmime.h>

QList<MimePart> mime_parts(const QByteArray &data, QByteArray *topType)
{
    // GMime has to be set up before any stream or parser is made.
    platform::ensureGMime();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    QList<MimePart> parts;
    if (message) {
        GMimeContentType *top = g_mime_object_get_content_type(message->mime_part);
        *topType = QByteArray(g_mime_content_type_get_mime_type(top));
        GMimePartIter *it = g_mime_part_iter_new(GMIME_OBJECT(message));
        // do-while because a new iterator already stands on its first object; multipart containers
        // are skipped, so only leaves are kept.
        do {
            GMimeObject *obj = g_mime_part_iter_get_current(it);
            if (!obj || !GMIME_IS_PART(obj))
                continue;
            GMimeContentType *ct = g_mime_object_get_content_type(obj);
            char *mime = g_mime_content_type_get_mime_type(ct);
            MimePart p;
            p.type = QByteArray(mime);
            g_free(mime);
            p.charset = QByteArray(g_mime_object_get_content_type_parameter(obj, "charset"));
            GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(obj));
            GMimeStream *out = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(content, out);
            GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
            // The bytes are read as UTF-8 whatever the charset says; the charset is kept beside
            // them for the test to check.
            p.text = QString::fromUtf8(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
            g_object_unref(out);
            parts.append(p);
        } while (g_mime_part_iter_next(it));
        g_mime_part_iter_free(it);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
    return parts;
}
