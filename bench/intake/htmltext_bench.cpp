// Turning HTML-only mail bodies into text: tables nested N deep, the same N tables side by
// side, N paragraphs, and a table whose first row spans 256 columns followed by N empty rows,
// each timed. The work should grow with the markup's size alone,
// so the time per megabyte stays flat as N grows, however deeply the markup nests.
// Usage: bench_htmltext [N...]   (default 10000 50000 100000)
#include "benchsizes.h"
#include "platform/htmltext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    QList<int> sizes = benchSizes(argc, argv);
    if (argc < 2)
        sizes = {10000, 50000, 100000};
    const struct {
        const char *name;
        QByteArray (*markup)(int);
    } shapes[] = {
        {"nested tables",
         [](int n) {
             return QByteArray("<table><tr><td>").repeated(n) + "Name: Deep" +
                    QByteArray("</td></tr></table>").repeated(n);
         }},
        {"tables side by side",
         [](int n) { return QByteArray("<table><tr><td>Name: Ann</td></tr></table>").repeated(n); }},
        {"paragraphs", [](int n) { return QByteArray("<p>Name: Ann &amp; Bob<br>City: Leeds</p>\n").repeated(n); }},
        // Every empty row is filled out to the first row's 256 columns, so the text grows far
        // past the markup until the bound cuts it.
        {"wide row, empty rows",
         [](int n) {
             return "<table><tr><td colspan=256>Name: Wide</td></tr>" + QByteArray("<tr></tr>").repeated(n) +
                    "</table>";
         }},
    };
    for (const auto &shape : shapes) {
        for (const int n : sizes) {
            const QString html = QString::fromUtf8(shape.markup(n));
            QElapsedTimer clock;
            clock.start();
            const platform::HtmlText text = platform::htmlToText(html, 8 * 1024 * 1024);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            const double mb = double(html.size()) / (1024 * 1024);
            std::printf("%-20s N=%7d  %7.2f MB markup  %9.1f ms  %7.1f ms/MB  %lld characters of text%s\n", shape.name,
                        n, mb, ms, ms / mb, static_cast<long long>(text.text.size()), text.complete ? "" : " (cut)");
        }
    }
    return 0;
}
