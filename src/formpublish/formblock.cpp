/*
 * Builds the HTML <form> block that generate_form_page and the own-page path insert into a page.
 * Both entry points fill a Look with the state's colour and fonts and call block. block reads the
 * account's mail address and the design tables' field rows, then writes one table row per field.
 * Each field kind gets its own numbered name and hidden descriptor inputs, and the counts of each
 * kind are recorded for the processing script. The own-page look leaves out the grey table, the
 * row colours and the fixed label width. It always ends with Submit/Reset, whereas the template
 * look shows a Close button when the page is only a preview.
 */
#include "formpublish/formblock.h"

#include "core/database.h"
#include "core/settings.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/htmltext.h"
#include "formpublish/snapshot.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

namespace formpublish {

using formdesign::FieldRow;

namespace {

// Used as the `tocheck` value while the form_recognition setting is empty.
const QString kDefaultRecognition = QStringLiteral("LumenquillForm");

// Holds the presentation values for block. F, S, S0 and K arrive already attribute-escaped by the
// generate_* callers, and font() joins them as they are. C is escaped inside block.
struct Look {
    bool own = false;
    QString C;  // row colour (template page)
    QString F;  // quoted font face
    QString S;  // quoted font size
    QString S0; // font size of the check-box head
    QString K;  // quoted colour (own page)

    // Produces the opening <font> tag for labels and options; the colour attribute is added only
    // on the own-page look.
    QString font() const
    {
        return QStringLiteral("<font face=") + F + QStringLiteral(" size=") + S +
               (own ? QStringLiteral(" color=") + K : QString()) + QStringLiteral(">");
    }
};

QString validationCode(const FieldRow &f)
{
    static const char *letters[] = {"N", "E", "D", "O", "Z"};
    const QString type = QString::fromLatin1(f.fvtype >= 0 && f.fvtype <= 4 ? letters[f.fvtype] : "O");
    return (f.Fnull ? type : QStringLiteral("R")) + type;
}

QString yesNoWord(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

QString hidden(const QString &name, const QString &value)
{
    // Only the value is escaped. Names are built from fixed prefixes, kind strings and numbers.
    return QStringLiteral("<input type=hidden name=") + name + QStringLiteral(" value=") + html_attr(value) +
           QStringLiteral(">");
}

// Writes the hidden descriptor inputs for the n-th field of a kind, named like "desc_h_text1". The
// valid_h_ input is added only when withValid is true, which block passes for text boxes and text
// areas.
QString describe(const FieldRow &f, const QString &kind, int n, bool withValid)
{
    const QString num = QString::number(n);
    QString out = hidden(QStringLiteral("desc_h_") + kind + num, f.fdesc) +
                  hidden(QStringLiteral("code_h_") + kind + num, yesNoWord(f.fcode)) +
                  hidden(QStringLiteral("label_h_") + kind + num, yesNoWord(f.flabel)) +
                  hidden(QStringLiteral("email_h_") + kind + num, f.fdtype);
    if (withValid)
        out += hidden(QStringLiteral("valid_h_") + kind + num, validationCode(f));
    return out;
}

// Converts the stored query id to a number and looks up the account's address. It throws LqError
// when the id is blank or not a number, or when the lookup returns no value.
QString accountAddress(const QString &queryId)
{
    bool ok = false;
    const qint64 id = queryId.trimmed().toLongLong(&ok);
    if (queryId.trimmed().isEmpty() || !ok)
        throw platform::LqError(platform::errnum::Invalid,
                                QStringLiteral("The form has no account. Please choose the account it mails to."));
    const QVariant email =
        platform::sql::scalar(core::db_conn(), QStringLiteral("SELECT email FROM email_tbl WHERE id = ?"), {id});
    if (!email.isValid())
        throw platform::LqError(platform::errnum::Invalid,
                                QStringLiteral("The account of this form no longer exists. Please choose another."));
    return email.toString();
}

QString block(const Look &look, bool save)
{
    auto &st = formdesign::state();
    // The address is read before any markup is built, so a missing account throws before any work
    // is done on the page.
    const QString address = accountAddress(st.form_query_id);
    const QString url = core::setting(QStringLiteral("url"));
    const QString C = html_attr(look.C);
    // Each field kind has its own counter starting at 1, and a field takes the current value
    // before the counter is incremented.
    int tc = 1, tac = 1, cc = 1, rc = 1, mc = 1, lc = 1;

    QString out =
        // A page kept in another encoding would have the browser post in it, and
        // send each character it lacks as "&#N;": the form asks for UTF-8.
        QStringLiteral("<form name=cvform  action=cvprocess.asp method=post accept-charset='UTF-8'>"
                       "<!--redirpage--><!--mailsubject-->");
    out +=
        QStringLiteral("<input type=hidden name=tocheck value=") + html_attr(recognition_text()) + QStringLiteral(">");
    out += QStringLiteral("<input type=hidden name=url value=") + html_attr(url) + QStringLiteral(">");
    out += QStringLiteral("<input type=hidden name=email value=") + html_attr(address) + QStringLiteral(">");
    out += QStringLiteral("<input type=hidden name=query value=") + html_attr(st.form_query_id) + QStringLiteral(">");
    out += look.own ? QStringLiteral("<table width=99% cols=2 border=0  cellspacing=0 cellpadding=2>")
                    : QStringLiteral("<table width=99% cols=2 border=0 bgcolor=#b2b2b2 cellspacing=0 cellpadding=2>");

    // Fields are written in the order read_fields returns them. A field type that matches none of
    // the six kinds, compared in upper case, produces no output.
    for (const FieldRow &f : formdesign::read_fields()) {
        const QString kind = f.fftype.toUpper();
        const QString D = html_text(f.fdesc);
        if (kind == QLatin1String("TEXTBOX")) {
            // The validation code is part of the input's name, so the script can read the rule
            // from the posted field. For example, the second optional text box with fvtype 0 is
            // named "text2_NN".
            const QString name = QStringLiteral("text%1_%2").arg(tc).arg(validationCode(f));
            out += look.own ? QStringLiteral(" <tr><td >") + look.font()
                            : QStringLiteral(" <tr bgcolor=") + C + QStringLiteral("><td width=200>") + look.font();
            out += D + QStringLiteral("</td><td><input type=text name=") + name + QStringLiteral("></font></td></tr>");
            out += describe(f, QStringLiteral("text"), tc, true);
            ++tc;
        } else if (kind == QLatin1String("TEXTAREA")) {
            const QString name = QStringLiteral("textarea%1_%2").arg(tac).arg(validationCode(f));
            QString B;
            // The length check script is added only for a positive Fini, so 0 or a negative value
            // allows text of any length.
            if (f.Fini > 0) {
                const QString max = QString::number(f.Fini);
                B = (look.own ? QStringLiteral("onblur=\"") : QStringLiteral("onblur= \"")) +
                    QStringLiteral("if (this.value.length>") + max +
                    QStringLiteral(") {alert('Length cannot be greater than ") + max +
                    QStringLiteral("');document.cvform.") + name + QStringLiteral(".focus();document.cvform.") + name +
                    QStringLiteral(".select()}\"");
            }
            out += look.own ? QStringLiteral(" <tr valign=top ><td width=200>")
                            : QStringLiteral(" <tr valign=top bgcolor=") + C + QStringLiteral("><td width=200>");
            out += look.font() + D + QStringLiteral("</td><td><textarea name=") + name + QStringLiteral(" ") + B +
                   QStringLiteral(" ></textarea></font></td></tr>");
            out += describe(f, QStringLiteral("texta"), tac, true);
            ++tac;
        } else if (kind == QLatin1String("CHECKBOX")) {
            if (look.own)
                out += QStringLiteral(" <tr valign=top><td >") + look.font();
            else
                out += QStringLiteral(" <tr valign=top bgcolor=") + C + QStringLiteral("><td width=200><font face=") +
                       look.F + QStringLiteral(" size=") + look.S0 + QStringLiteral(">");
            out += D + QStringLiteral("</font></td><td><table width=99% border=0 cols=2>");
            // Every option becomes its own checkbox, and all options of one field share the name
            // checkbox<n>, so the post carries each ticked value under that name.
            for (const QString &v : formdesign::read_options(f.fdesc))
                out += QStringLiteral("<tr><td colspan=2>") + look.font() +
                       QStringLiteral("<input type=checkbox value=") + html_attr(v) + QStringLiteral(" name=checkbox") +
                       QString::number(cc) + QStringLiteral(">") + html_text(v) + QStringLiteral("</font></td></tr>");
            out += QStringLiteral("</table></td></tr>");
            out += describe(f, QStringLiteral("check"), cc, false);
            ++cc;
        } else if (kind == QLatin1String("RADIOBUTTON")) {
            out += look.own ? QStringLiteral(" <tr valign=top><td  >")
                            : QStringLiteral(" <tr valign=top bgcolor=") + C + QStringLiteral("><td width=200 >");
            out += look.font() + D + QStringLiteral("</font></td><td><table width=99% border=0 cols=2>");
            for (const QString &v : formdesign::read_options(f.fdesc))
                out += QStringLiteral("<tr><td colspan=2><input type=RADIO value=") + html_attr(v) +
                       QStringLiteral(" name=radio") + QString::number(rc) + QStringLiteral(">") + look.font() +
                       html_text(v) + QStringLiteral("</font></td></tr>");
            out += QStringLiteral("</table></td></tr> ");
            out += describe(f, QStringLiteral("radio"), rc, false);
            ++rc;
        } else if (kind == QLatin1String("MENU")) {
            out += look.own ? QStringLiteral(" <tr valign=top><td >")
                            : QStringLiteral(" <tr valign=top bgcolor=") + C + QStringLiteral("><td width=200>");
            out += look.font() + D + QStringLiteral("</font></td><td><select  name=menu") + QString::number(mc) +
                   QStringLiteral(">");
            for (const QString &v : formdesign::read_options(f.fdesc))
                out += QStringLiteral("<option value=") + html_attr(v) + QStringLiteral(">") + html_text(v) +
                       QStringLiteral("</option>");
            out += QStringLiteral("</select></td></tr> ");
            out += describe(f, QStringLiteral("menu"), mc, false);
            ++mc;
        } else if (kind == QLatin1String("LIST")) {
            out += look.own ? QStringLiteral(" <tr  valign=top><td >")
                            : QStringLiteral(" <tr  valign=top bgcolor=") + C + QStringLiteral("><td width=200>");
            out += look.font() + D;
            // A list is always four rows tall. Fmul only adds the multiple attribute.
            if (f.Fmul)
                out += look.own ? QStringLiteral("</font></td><td><select size=4 multiple name=list")
                                : QStringLiteral("</font></td><td><select size=4  multiple name=list");
            else
                out += QStringLiteral("</font></td><td><select size=4 name=list");
            out += QString::number(lc) + QStringLiteral(">");
            int i = 0;
            // Fini here is the zero-based index of the preselected option. An index beyond the
            // last option, or a negative one, preselects nothing.
            for (const QString &v : formdesign::read_options(f.fdesc)) {
                out += QStringLiteral("<option value=") + html_attr(v) +
                       (i == f.Fini ? QStringLiteral(" selected>") : QStringLiteral(">")) + html_text(v) +
                       QStringLiteral("</option>");
                ++i;
            }
            out += QStringLiteral("</select></td></tr> ");
            out += describe(f, QStringLiteral("list"), lc, false);
            ++lc;
        }
    }

    // Each count is one more than the number of fields of that kind, because the counters start at
    // 1. For example, two text boxes give tcount=3, and a form with no menus gives mcount=1.
    out += QStringLiteral("<input type=hidden name=tcount value=%1><input type=hidden name=tacount value=%2>"
                          "<input type=hidden name=ccount value=%3><input type=hidden name=rcount value=%4>"
                          "<input type=hidden name=mcount value=%5><input type=hidden name=lcount value=%6>")
               .arg(tc)
               .arg(tac)
               .arg(cc)
               .arg(rc)
               .arg(mc)
               .arg(lc);
    const QString submit = QStringLiteral("<td colspan=2 align=center><input type=submit value=Submit onclick='return "
                                          "btnClick()'>&nbsp;&nbsp;&nbsp;<input type=reset value=Reset></td></tr>");
    // The own look always gets Submit and ignores save. The template look shows Submit only when
    // saving, and a Close button for a preview.
    if (look.own)
        out += QStringLiteral("<tr>") + submit;
    else if (save)
        out += QStringLiteral("<tr bgcolor=") + C + QStringLiteral(">") + submit;
    else
        out += QStringLiteral("<tr bgcolor=") + C +
               QStringLiteral("><td colspan=2 align=center><input type=button value=Close "
                              "onclick='window.close()'></td></tr>");
    out += QStringLiteral("</table>");
    out += look.own ? QStringLiteral("</form>") : QStringLiteral("</form><!-- EndVeviduvirevodo -->");
    return out;
}

} // namespace

// Falls back to kDefaultRecognition while the form_recognition setting is empty.
QString recognition_text()
{
    const QString value = core::setting(QStringLiteral("form_recognition"));
    return value.isEmpty() ? kDefaultRecognition : value;
}

// generate_form_page sets form_bgcolor and the text font name and size in the state before calling
// this function. Those values are read here, and S0 is given the same size as S.
QString generate_form_code(bool save)
{
    const auto &st = formdesign::state();
    Look look;
    look.C = st.form_bgcolor;
    look.F = html_attr(st.form_text_font_name);
    look.S = html_attr(st.form_text_font_size);
    look.S0 = html_attr(st.form_text_font_size);
    return block(look, save);
}

// The block is built before partial_snapshot is called, so a missing account throws first.
// Template-only fields such as the row colour stay empty in this Look.
QString generate_template_form_code()
{
    const auto &st = formdesign::state();
    Look look;
    look.own = true;
    look.F = html_attr(st.own_form_font_name);
    look.S = html_attr(st.own_form_font_size);
    look.K = html_attr(st.own_form_font_color);
    const QString formBlock = block(look, true);
    return partial_snapshot() + formBlock;
}

} // namespace formpublish
