// Times what a click in the shown own page costs: the caret looked up in the
// page's source and the place checked, on pages of about 200 KB, 2 MB and 8 MB
// with character references in every paragraph, beside a bare parse of the same
// text by the parser (the least any lookup through it can cost). Runs alternate;
// min and median of each. Usage: bench_pageplace [runs]   (default 9)
#include "formpublish/pageplace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <gumbo.h>

namespace {

// paragraphs of text with references, the clicked one in the middle.
QString makePage(int paragraphs)
{
    QString page = QStringLiteral("<!DOCTYPE html>\r\n<html><head><title>Bench &amp; more</title></head>\r\n<body>\r\n"
                                  "<table width=\"100%\"><tr><td>\r\n");
    const QString filler = QString(1900, QLatin1Char('x'));
    for (int i = 0; i < paragraphs; ++i)
        page += QStringLiteral("<p>Caf&eacute; &amp; cr&#233;pes %1 %2</p>\r\n").arg(i).arg(filler);
    page += QStringLiteral("</td></tr></table>\r\n</body>\r\n</html>\r\n");
    return page;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    std::printf("%-10s %12s %12s %12s %12s\n", "page", "click min", "click med", "parse min", "parse med");
    for (int paragraphs : {100, 1000, 4000}) {
        const QString page = makePage(paragraphs);
        const QByteArray utf8 = page.toUtf8();
        formpublish::PageCaret caret;
        // body > table > tbody > tr > td > the middle paragraph (slots: text, p, text, p ...) > its text
        caret.path = {1, 0, 0, 0, 1 + 2 * (paragraphs / 2), 0};
        caret.inText = true;
        caret.offset = 10; // after the é of "crépes"
        caret.textBefore = QStringLiteral("Café & cré");
        QList<double> click;
        QList<double> parse;
        int offset = -1;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            const formpublish::FormPlace place = formpublish::locate_form_place(page, caret);
            offset = place.offset;
            click << t.nsecsElapsed() / 1e6;
            if (place.check.verdict != formpublish::PlaceVerdict::InCell)
                std::fprintf(stderr, "unexpected verdict\n");
            t.restart();
            GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
            gumbo_destroy_output(&kGumboDefaultOptions, out);
            parse << t.nsecsElapsed() / 1e6;
        }
        if (offset < 0 || !page.mid(offset - 8, 8).endsWith(QLatin1String("cr&#233;")))
            std::fprintf(stderr, "the caret was not found where it should be\n");
        std::printf("%7.1f KB %9.1f ms %9.1f ms %9.1f ms %9.1f ms\n", utf8.size() / 1024.0,
                    *std::min_element(click.begin(), click.end()), median(click),
                    *std::min_element(parse.begin(), parse.end()), median(parse));
    }
    return 0;
}
