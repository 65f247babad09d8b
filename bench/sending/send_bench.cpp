// A mailing at size over loopback (prepared from its recipient rows, merged, sent, with
// all bookkeeping) beside a bare libcurl loop on one connection sending the same bytes
// to the same discarding SMTP server (aiosmtpd). The two alternate, five runs each;
// min and median are reported, with the machine's load before and after and the CPU
// one mail costs to compose.
// Usage: bench_send [recipients] [runs] (default 10000 and 5)
#include "common/runfigures.h"
#include "core/database.h"
#include "platform/mailsender.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "sending/merge.h"
#include "sending/sendqueue.h"
#include "sending/unsubdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace sending;

namespace {

struct Payload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readPayload(char *buffer, size_t size, size_t count, void *p)
{
    auto *payload = static_cast<Payload *>(p);
    const size_t n = std::min(size * count, size_t(payload->data.size() - payload->offset));
    std::memcpy(buffer, payload->data.constData() + payload->offset, n);
    payload->offset += qsizetype(n);
    return n;
}

// The reference: one easy handle, one connection, nothing but the SMTP dialogue.
double curlLoop(int port, const QList<QByteArray> &messages, const QStringList &rcpts)
{
    CURL *c = curl_easy_init();
    const std::string url = "smtp://127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<news@acme.com>");
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readPayload);
    Payload payload;
    curl_easy_setopt(c, CURLOPT_READDATA, &payload);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < messages.size(); ++i) {
        payload.data = messages[i];
        payload.offset = 0;
        const QByteArray rcpt = '<' + rcpts[i].toUtf8() + '>';
        curl_slist *list = curl_slist_append(nullptr, rcpt.constData());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, list);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(payload.data.size()));
        if (curl_easy_perform(c) != CURLE_OK)
            std::printf("  curl loop: mail %d failed\n", i);
        curl_slist_free_all(list);
    }
    const double s = t.nsecsElapsed() / 1e9;
    curl_easy_cleanup(c);
    return s;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir home;
    QTemporaryDir sink;
    qputenv("LUMENQUILL_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    platform::ProgramFolder::ensureLaidOut();
    core::open_database();
    const QSqlDatabase db = core::db_conn();

    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LQ_PEERS_DIR "/smtp_server.py"), QStringLiteral("--dir"), sink.path(),
                  QStringLiteral("--discard")});
    if (!server.waitForReadyRead(20000)) {
        std::printf("the SMTP server did not start\n");
        return 1;
    }
    const int port = QString::fromUtf8(server.readLine()).section(QLatin1Char(' '), 1).trimmed().toInt();

    platform::MailClientConfig config;
    config.smtpHost = QStringLiteral("127.0.0.1");
    config.smtpPort = port;
    config.fromAddress = QStringLiteral("News <news@acme.com>");

    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Our offer this month.\r\nBest regards.\r\n\r\nTo stop these mails reply with the "
                               "subject Keyword Entry no:");
    spec.account = QStringLiteral("sales");
    QStringList addresses;
    for (int i = 0; i < n; ++i) {
        addresses << QStringLiteral("user%1@example.com").arg(i);
        spec.rows.append({addresses.last(),
                          merged_piece(QStringLiteral("Offer for"), QStringLiteral("Leeds"), QStringLiteral("today")),
                          merged_piece(QStringLiteral("Dear"), QStringLiteral("customer"), QStringLiteral(","))});
    }
    assign_entry_numbers(db, addresses);
    std::printf("bench_send: %d recipients, %d alternating runs, aiosmtpd on 127.0.0.1:%d (discarding)\n", n, runs,
                port);

    std::printf("  load average before: %s\n", loadAverage().constData());

    // From Send: the queue made from the recipient rows, then the run.
    RunFigures preparing;
    auto mailing = [&] {
        QElapsedTimer t;
        t.start();
        const qint64 id = prepare_mailing(db, spec, config.fromAddress);
        preparing.add(t.nsecsElapsed() / 1e9);
        RunReport report;
        {
            platform::SmtpSender sender(config);
            report = run_mailing(db, id, sender);
        }
        const double s = t.nsecsElapsed() / 1e9;
        if (report.end != RunReport::Finished || report.sentNow != n)
            std::printf("  mailing did not finish: %d sent\n", report.sentNow);
        return s;
    };

    // A first mailing, not counted, warms the server and gives the bytes for the loop.
    mailing();
    QList<QByteArray> messages;
    QStringList rcpts;
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT lqx_body, lqx_subject, lqx_to FROM sentitems_tbl ORDER BY sentid"));
        while (q.next()) {
            platform::OutgoingMail m;
            m.to = {q.value(2).toString()};
            m.subject = q.value(1).toString();
            m.textBody = q.value(0).toString();
            messages << platform::composeMessage(m, config);
            rcpts << m.to.first();
        }
    }

    // The composing alone, on this thread: what the composing thread of a mailing spends.
    double composeCpu = 0;
    {
        platform::MessageComposer composer(config);
        const double start = threadCpuSeconds();
        qsizetype bytes = 0;
        for (int i = 0; i < messages.size(); ++i) {
            platform::OutgoingMail m;
            m.to = {rcpts[i]};
            m.subject = spec.rows[i].subject;
            m.textBody = spec.body;
            bytes += composer.prepare(m).data.size();
        }
        composeCpu = (threadCpuSeconds() - start) / std::max<qsizetype>(messages.size(), 1);
        if (bytes == 0)
            std::printf("  nothing composed\n");
    }

    RunFigures ours, loop;
    for (int r = 0; r < runs; ++r) {
        ours.add(mailing());
        loop.add(curlLoop(port, messages, rcpts));
        std::printf("  run %d: mailing %.3f s, libcurl loop %.3f s\n", r + 1, ours.times.back(), loop.times.back());
    }
    auto report = [&](const char *what, const RunFigures &f) {
        std::printf("  %-36s min %7.3f s (%6.0f mails/s)  median %7.3f s (%6.0f mails/s)\n", what, f.min(), n / f.min(),
                    f.median(), n / f.median());
    };
    report("mailing (queue, send, log; one conn.)", ours);
    report("bare libcurl loop (same bytes)", loop);
    std::printf("  %-36s min %5.2fx  median %5.2fx\n", "mailing / loop", ours.min() / loop.min(),
                ours.median() / loop.median());
    // Each run's two halves ran side by side: their ratio drifts less with the load.
    RunFigures pairs;
    for (size_t r = 0; r < ours.times.size(); ++r)
        pairs.add(ours.times[r] / loop.times[r]);
    std::printf("  %-36s min %5.2fx  median %5.2fx\n", "mailing / loop, run by run", pairs.min(), pairs.median());
    std::printf("  of the mailing, the queue made from the rows: median %.3f s\n", preparing.median());
    std::printf("  composing one mail: %.1f us of CPU\n", composeCpu * 1e6);
    std::printf("  load average after: %s\n", loadAverage().constData());

    server.closeWriteChannel();
    server.waitForFinished(5000);
    return 0;
}
