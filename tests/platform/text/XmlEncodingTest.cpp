// The one decoding of XML files before their parser: the filter loader and the filter list read a
// document declared in a Windows code page alike.
#include "platform/text/XmlEncoding.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(XmlEncoding, DeclaredCodePagesAreDecodedOthersLeftToTheParser)
{
    const QByteArray body("<filter name=\"Relev\xE9 \x80\"/>");
    const struct
    {
        const char *name;
        QByteArray data;
        bool recoded;
        QString text; // the document as UTF-8, when recoded
    } cases[] = {
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body, true,
         u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><filter name=\"Relevé €\"/>"_qs},
        {"name in capitals, single quotes, leading blank", " <?xml version='1.0' encoding='Windows-1252'?>" + body, true,
         u" <?xml version='1.0' encoding='Windows-1252'?><filter name=\"Relevé €\"/>"_qs},
        {"cp1252 alias", "<?xml version=\"1.0\" encoding=\"cp1252\"?>" + body, true,
         u"<?xml version=\"1.0\" encoding=\"cp1252\"?><filter name=\"Relevé €\"/>"_qs},
        // what the parser reads by itself stays as it is
        {"UTF-8", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><f n=\"Relev\xC3\xA9\"/>"), false, {}},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, false, {}},
        {"no declaration", body, false, {}},
        {"declaration without encoding", "<?xml version=\"1.0\"?>" + body, false, {}},
        {"unknown code page", "<?xml version=\"1.0\" encoding=\"x-nowhere-42\"?>" + body, false, {}},
        {"encoding named after the declaration", "<f/><?xml version=\"1.0\" encoding=\"windows-1252\"?>", false, {}},
    };
    for (const auto &c : cases) {
        bool recoded = !c.recoded;
        const QByteArray out = DecodeXmlDeclaredEncoding(c.data, recoded);
        EXPECT_EQ(recoded, c.recoded) << c.name;
        if (c.recoded)
            EXPECT_EQ(QString::fromUtf8(out), c.text) << c.name;
        else
            EXPECT_EQ(out, c.data) << c.name;
    }
}

} // namespace
