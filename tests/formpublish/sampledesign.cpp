/*
 * Implements the shared fixture for the form-publishing tests. SetUp resets the designer state and
 * records in openedUrls every URL the publisher asks to open. TearDown swaps in an opener that
 * does nothing and resets the state again before the home is torn down. loadSampleDesign writes
 * account 3, the site setting, the stored page parts, five fields, one link, keywords and a logo
 * file. fixture and readHome return an empty string when a file cannot be opened, so a missing
 * file shows up as a failed comparison.
 */
#include "sampledesign.h"

#include "core/settings.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/formpage.h"

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace formdesign;

void SampleDesignTest::SetUp()
{
    TestHome::SetUp();
    reset_state();
    // The opener captures this, so it must be replaced before the fixture goes away.
    formpublish::set_url_opener([this](const QUrl &url) { openedUrls << url.toString(); });
}

void SampleDesignTest::TearDown()
{
    // Replaced first, so no later open can reach the capturing lambda of a destroyed fixture.
    formpublish::set_url_opener([](const QUrl &) {});
    reset_state();
    TestHome::TearDown();
}

void SampleDesignTest::loadSampleDesign()
{
    sql(QStringLiteral("INSERT INTO email_tbl (id, query, email, table_name) VALUES (3, 'Sales', 'sales@acme.com', "
                       "'Sales')"));
    core::save_setting(QStringLiteral("url"), QStringLiteral("acme.com"));
    auto &st = state();
    st.form_redirect_url = QStringLiteral("@@");
    st.form_template_name = QStringLiteral("Template1");
    st.form_query_name = QStringLiteral("Sales");
    st.form_query_id = QStringLiteral("3");
    st.form_page_title = QStringLiteral("Contact Acme");
    st.form_topbar_color = QStringLiteral("#336699");

    store_htmlfile(QStringLiteral("contact"));
    store_logo(QStringLiteral("logo.gif"), QStringLiteral("Acme's logo"));
    store_colours(QStringLiteral("#FFFFCC"), QStringLiteral("#000080"));
    store_heading(QStringLiteral("Arial"), QStringLiteral("Ask us"), QStringLiteral("5"), true, false,
                  QStringLiteral("Verdana"), QStringLiteral("2"));

    // Every field belongs to query 3, matching the inserted account id 3 and form_query_id "3".
    auto field = [](const char *name, const char *kind, int position, int fvtype, bool mayBeEmpty) {
        FieldRow f;
        f.fdesc = QString::fromUtf8(name);
        f.fftype = QString::fromUtf8(kind);
        f.fposition = position;
        f.fvtype = fvtype;
        f.Fnull = mayBeEmpty;
        f.fquery = 3;
        return f;
    };
    save_field(field("First Name", "Textbox", 0, 3, false));
    FieldRow mail = field("E-mail", "Textbox", 1, 1, false);
    // Only the E-mail field gets fdtype "yes"; the others keep their default.
    mail.fdtype = QStringLiteral("yes");
    save_field(mail);
    FieldRow enquiry = field("Enquiry", "TextArea", 2, 3, true);
    enquiry.Fini = 500;
    save_field(enquiry);
    // The option values include an apostrophe and an ampersand, so the page and snapshot escaping
    // get exercised.
    save_field(field("Colour", "Menu", 3, 3, true), QStringList{QStringLiteral("Red"), QStringLiteral("Don't know")});
    save_field(field("Extras", "Checkbox", 4, 3, true), QStringList{QStringLiteral("A & B"), QStringLiteral("C")});
    save_links({LinkRow{QStringLiteral("Home"), QStringLiteral("http://www.acme.com")}});
    write_data(QStringLiteral("keywords"), QStringLiteral("widgets, gadgets"));

    // The logo holds only a GIF header, enough for it to exist, be listed and be uploaded as
    // logo.gif.
    QDir(home()).mkpath(QStringLiteral("logos"));
    QFile logo(homeFile(QStringLiteral("logos/logo.gif")));
    if (logo.open(QIODevice::WriteOnly))
        logo.write("GIF89a");
}

QString SampleDesignTest::fixture(const QString &name)
{
    // LQ_FIXTURES_DIR is a string literal joined at compile time with the subfolder, so name is
    // read from tests/fixtures/formpublish.
    QFile f(QStringLiteral(LQ_FIXTURES_DIR "/formpublish/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString SampleDesignTest::readHome(const QString &relative) const
{
    QFile f(homeFile(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
